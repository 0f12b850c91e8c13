// The main queue: blocks wait here until the host attached to it (the Node.js
// event loop, or a MainQueueRunner) drains them on the main thread, in order.
// Timed blocks stay here too, so the host can wait for them on its own loop.
#include "main_queue.h"

#include <dispatch/main_queue_host.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "../threads/thread_registry.h"
#include "clock.h"
#include "queue.h"

namespace qrb::dispatch {
namespace {

class MainQueue final : public Queue {
 public:
  MainQueue() : Queue("com.apple.main-thread", QOS_CLASS_USER_INTERACTIVE, 0, true) {}

  void Async(Work work) override {
    std::lock_guard lock(mutex_);
    if (state_ == State::kDetached) return;  // dropped; destroyed by the caller's frame
    ready_.push_back(std::move(work));
    pending_.fetch_add(1, std::memory_order_relaxed);
    WakeLocked();
  }

  void After(dispatch_time_t when, Work work) override {
    std::lock_guard lock(mutex_);
    if (state_ == State::kDetached) return;
    bool earliest = timed_.empty() || when < timed_.begin()->first.first;
    timed_.emplace(Key{when, next_sequence_++}, std::move(work));
    pending_.fetch_add(1, std::memory_order_relaxed);
    if (earliest) WakeLocked();
  }

  // Runs on the main thread; waits from any other thread. A block the queue
  // drops (its host went away) releases the waiter without running.
  void Sync(const Work& work) override {
    if (threads::IsMainThread()) SyncDeadlock(this);
    struct Done {
      std::mutex mutex;
      std::condition_variable cv;
      bool done = false;
    };
    struct SignalWhenGone {
      std::shared_ptr<Done> done;
      ~SignalWhenGone() {
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
      }
    };
    auto done = std::make_shared<Done>();
    auto signal = std::make_shared<SignalWhenGone>();
    signal->done = done;
    Async([&work, signal] { work(); });
    signal.reset();
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
  }

  bool Attach(const qrb_main_queue_host* host) {
    std::lock_guard lock(mutex_);
    if (state_ == State::kAttached) return false;
    host_ = host;
    state_ = State::kAttached;
    threads::MakeCurrentThreadMain();
    if (!ready_.empty() || !timed_.empty()) WakeLocked();
    return true;
  }

  bool HasHost() {
    std::lock_guard lock(mutex_);
    return state_ == State::kAttached;
  }

  void Detach(const qrb_main_queue_host* host) {
    std::deque<Work> dropped_ready;
    std::map<Key, Work> dropped_timed;
    {
      std::lock_guard lock(mutex_);
      if (state_ != State::kAttached || host_ != host) return;
      state_ = State::kDetached;
      host_ = nullptr;
      dropped_ready.swap(ready_);
      dropped_timed.swap(timed_);
      pending_.store(0, std::memory_order_relaxed);
    }
    // Dropped blocks are destroyed here, outside the lock: their captures may post again.
  }

  size_t DueCount() {
    std::lock_guard lock(mutex_);
    MoveDueLocked();
    return ready_.size();
  }

  bool RunNext() {
    Work work;
    {
      std::lock_guard lock(mutex_);
      MoveDueLocked();
      if (ready_.empty()) return false;
      work = std::move(ready_.front());
      ready_.pop_front();
      pending_.fetch_sub(1, std::memory_order_relaxed);
    }
    RunningOn running(this);
    work();
    return true;
  }

  dispatch_time_t NextDeadline() {
    std::lock_guard lock(mutex_);
    MoveDueLocked();
    if (!ready_.empty()) return 0;
    if (timed_.empty()) return DISPATCH_TIME_FOREVER;
    dispatch_time_t when = timed_.begin()->first.first;
    uint64_t offset = TimerClockOffset();
    return when > offset ? when - offset : 1;
  }

  size_t Pending() const { return pending_.load(std::memory_order_relaxed); }

  void ClockAdvanced() {
    std::lock_guard lock(mutex_);
    if (!timed_.empty()) WakeLocked();
  }

 private:
  using Key = std::pair<dispatch_time_t, uint64_t>;  // deadline, then submission order
  enum class State { kWaiting, kAttached, kDetached };

  void WakeLocked() {
    if (state_ == State::kAttached) host_->wake(host_->context);
  }

  void MoveDueLocked() {
    dispatch_time_t now = TimerNow();
    while (!timed_.empty() && timed_.begin()->first.first <= now) {
      ready_.push_back(std::move(timed_.begin()->second));
      timed_.erase(timed_.begin());
    }
  }

  std::mutex mutex_;
  State state_ = State::kWaiting;
  const qrb_main_queue_host* host_ = nullptr;
  std::deque<Work> ready_;
  std::map<Key, Work> timed_;
  uint64_t next_sequence_ = 0;
  std::atomic<size_t> pending_{0};
};

MainQueue& main_queue() {
  static MainQueue* q = new MainQueue;  // outlives static destruction at exit
  return *q;
}

}  // namespace

Queue* TheMainQueue() { return &main_queue(); }

void MainQueueClockAdvanced() { main_queue().ClockAdvanced(); }

struct MainQueueRunner::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool woken = false;
  qrb_main_queue_host host{};
};

MainQueueRunner::MainQueueRunner() : state_(new State) {
  state_->host.context = state_;
  state_->host.wake = [](void* context) {
    auto* state = static_cast<State*>(context);
    std::lock_guard lock(state->mutex);
    state->woken = true;
    state->cv.notify_all();
  };
  if (!qrb_main_queue_attach(&state_->host)) {
    fprintf(stderr, "dispatch: MainQueueRunner: another host owns the main queue\n");
    abort();
  }
}

MainQueueRunner::~MainQueueRunner() {
  qrb_main_queue_detach(&state_->host);
  delete state_;
}

bool MainQueueRunner::RunUntil(const std::function<bool()>& done, std::chrono::nanoseconds timeout) {
  // Re-checks done() at least this often, for conditions other threads change.
  constexpr auto kPoll = std::chrono::milliseconds(10);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      state_->woken = false;
    }
    while (qrb_main_queue_run_next()) {
      if (done()) return true;
    }
    if (done()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    auto until = std::min(deadline, now + kPoll);
    dispatch_time_t next = qrb_main_queue_next_deadline();
    if (next != DISPATCH_TIME_FOREVER) until = std::min(until, SteadyDeadline(next));
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_until(lock, until, [this] { return state_->woken; });
  }
}

}  // namespace qrb::dispatch

using qrb::dispatch::main_queue;

bool qrb_main_queue_attach(const qrb_main_queue_host* host) { return host && main_queue().Attach(host); }
bool qrb_main_queue_has_host(void) { return main_queue().HasHost(); }
void qrb_main_queue_detach(const qrb_main_queue_host* host) { main_queue().Detach(host); }
size_t qrb_main_queue_due_count(void) { return main_queue().DueCount(); }
bool qrb_main_queue_run_next(void) { return main_queue().RunNext(); }
dispatch_time_t qrb_main_queue_next_deadline(void) { return main_queue().NextDeadline(); }
size_t qrb_main_queue_pending(void) { return main_queue().Pending(); }
