// A concurrent queue: each block is its own job on the workers of the
// queue's class, so blocks run in parallel. Every queued block holds a
// reference to the queue.
#include "queue.h"

namespace qrb::dispatch {
namespace {

class ConcurrentQueue final : public Queue {
 public:
  ConcurrentQueue(const char* label, qos_class_t qos, int relative_priority, bool immortal)
      : Queue(label, qos, relative_priority, immortal) {}

  void Async(Work work) override {
    Retain(this);
    SubmitToWorkers(qos(), [this, work = std::move(work)] {
      AdoptQos();
      {
        RunningOn running(this);
        work();
      }
      Release(this);
    });
  }

  void Sync(const Work& work) override {
    RunningOn running(this);
    work();
  }
};

}  // namespace

Queue* NewConcurrentQueue(const char* label, qos_class_t qos, int relative_priority, bool immortal) {
  return new ConcurrentQueue(label, qos, relative_priority, immortal);
}

}  // namespace qrb::dispatch
