#include "worker_pool.h"

#include <pthread/pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "../codecs/codec_library.h"

namespace qrb::dispatch {
namespace {

constexpr int kMaxThreadsPerPool = 64;
constexpr auto kIdleThreadLifetime = std::chrono::seconds(5);

class WorkerPool {
 public:
  explicit WorkerPool(qos_class_t qos) : qos_(qos) {}

  void Submit(Work job) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    if (jobs_.size() > idle_ && threads_ < kMaxThreadsPerPool) {
      ++threads_;
      // A block still running when the process exits may be the first to
      // need the codec library.
      codecs::GuardLoadsAgainstExit();
      std::thread([this] { Run(); }).detach();
    } else {
      wake_.notify_one();
    }
  }

 private:
  void Run() {
    pthread_setname_np("qrb-dispatch");
    pthread_set_qos_class_self_np(qos_, 0);
    std::unique_lock lock(mutex_);
    for (;;) {
      if (jobs_.empty()) {
        ++idle_;
        bool woke = wake_.wait_for(lock, kIdleThreadLifetime, [this] { return !jobs_.empty(); });
        --idle_;
        if (!woke) break;
      }
      Work job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
    --threads_;
  }

  const qos_class_t qos_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Work> jobs_;
  size_t idle_ = 0;
  int threads_ = 0;
};

WorkerPool& pool_for(qos_class_t qos) {
  // Never destroyed: workers may still run while the process exits.
  static WorkerPool* pools[] = {
      new WorkerPool(QOS_CLASS_USER_INTERACTIVE), new WorkerPool(QOS_CLASS_USER_INITIATED),
      new WorkerPool(QOS_CLASS_DEFAULT),          new WorkerPool(QOS_CLASS_UTILITY),
      new WorkerPool(QOS_CLASS_BACKGROUND),
  };
  switch (qos) {
    case QOS_CLASS_USER_INTERACTIVE: return *pools[0];
    case QOS_CLASS_USER_INITIATED: return *pools[1];
    case QOS_CLASS_UTILITY: return *pools[3];
    case QOS_CLASS_BACKGROUND: return *pools[4];
    default: return *pools[2];
  }
}

}  // namespace

void SubmitToWorkers(qos_class_t qos, Work job) { pool_for(qos).Submit(std::move(job)); }

}  // namespace qrb::dispatch
