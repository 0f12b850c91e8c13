// A serial queue: one block at a time, in submission order. Whoever "owns" the
// queue runs its blocks: a drain job on a worker, or a dispatch_sync caller
// whose turn came. Ownership holds a reference, so a queue with blocks to run
// outlives its creator's release.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "queue.h"

namespace qrb::dispatch {
namespace {

// A dispatch_sync caller waiting for its turn on the queue.
class SyncTurn {
 public:
  void Grant() {
    std::lock_guard lock(mutex_);
    granted_ = true;
    cv_.notify_one();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return granted_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool granted_ = false;
};

class SerialQueue final : public Queue {
 public:
  SerialQueue(const char* label, qos_class_t qos, int relative_priority)
      : Queue(label, qos, relative_priority, false) {}

  void Async(Work work) override {
    bool start;
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(Entry{std::move(work), nullptr});
      start = !owned_;
      owned_ = true;
    }
    if (start) {
      Retain(this);
      ScheduleDrain();
    }
  }

  void Sync(const Work& work) override {
    if (RunningOn::Includes(this)) SyncDeadlock(this);
    SyncTurn turn;
    bool wait;
    {
      std::lock_guard lock(mutex_);
      wait = owned_;
      if (wait) entries_.push_back(Entry{nullptr, &turn});
      owned_ = true;
    }
    if (wait) {
      turn.Wait();  // the drain handed its ownership (and reference) over
    } else {
      Retain(this);
    }
    struct GiveBack {
      SerialQueue* queue;
      ~GiveBack() { queue->EndOwnership(); }
    } give_back{this};
    RunningOn running(this);
    work();
  }

 private:
  struct Entry {
    Work work;
    SyncTurn* turn;  // set for a waiting dispatch_sync caller
  };

  void ScheduleDrain() {
    SubmitToWorkers(qos(), [this] { Drain(); });
  }

  void Drain() {
    AdoptQos();
    RunningOn running(this);
    for (;;) {
      Entry entry;
      {
        std::lock_guard lock(mutex_);
        if (entries_.empty()) {
          owned_ = false;
          break;
        }
        entry = std::move(entries_.front());
        entries_.pop_front();
      }
      if (entry.turn) {
        entry.turn->Grant();  // the caller may free the queue from here on
        return;
      }
      entry.work();
    }
    Release(this);
  }

  // A sync caller is done: pass the queue on to a drain, or let it go idle.
  void EndOwnership() {
    bool idle;
    {
      std::lock_guard lock(mutex_);
      idle = entries_.empty();
      if (idle) owned_ = false;
    }
    if (idle) {
      Release(this);
    } else {
      ScheduleDrain();
    }
  }

  std::mutex mutex_;
  std::deque<Entry> entries_;
  bool owned_ = false;
};

}  // namespace

Queue* NewSerialQueue(const char* label, qos_class_t qos, int relative_priority) {
  return new SerialQueue(label, qos, relative_priority);
}

}  // namespace qrb::dispatch
