#include "timer.h"

#include <pthread/pthread.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "clock.h"

namespace qrb::dispatch {
namespace {

class TimerThread {
 public:
  void Schedule(dispatch_time_t when, Queue* queue, Work work) {
    Retain(queue);
    std::lock_guard lock(mutex_);
    bool earliest = pending_.empty() || Key{when, 0} < pending_.begin()->first;
    pending_.emplace(Key{when, next_sequence_++}, Entry{queue, std::move(work)});
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    } else if (earliest) {
      wake_.notify_one();
    }
  }

  void ClockAdvanced() {
    std::lock_guard lock(mutex_);
    wake_.notify_one();
  }

 private:
  using Key = std::pair<dispatch_time_t, uint64_t>;  // deadline, then submission order
  struct Entry {
    Queue* queue;
    Work work;
  };

  void Run() {
    pthread_setname_np("qrb-dispatch-timer");
    std::unique_lock lock(mutex_);
    for (;;) {
      if (pending_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto first = pending_.begin();
      dispatch_time_t when = first->first.first;
      if (when > TimerNow()) {
        uint64_t offset = TimerClockOffset();
        wake_.wait_until(lock, SteadyDeadline(when > offset ? when - offset : 0));
        continue;
      }
      Entry entry = std::move(first->second);
      pending_.erase(first);
      lock.unlock();
      entry.queue->Async(std::move(entry.work));
      Release(entry.queue);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Key, Entry> pending_;
  uint64_t next_sequence_ = 0;
  bool started_ = false;
};

TimerThread& timer_thread() {
  static TimerThread* t = new TimerThread;  // outlives static destruction at exit
  return *t;
}

}  // namespace

void ScheduleDelayed(dispatch_time_t when, Queue* queue, Work work) {
  timer_thread().Schedule(when, queue, std::move(work));
}

void TimerThreadClockAdvanced() { timer_thread().ClockAdvanced(); }

}  // namespace qrb::dispatch
