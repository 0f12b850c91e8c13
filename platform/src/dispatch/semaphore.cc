#include <dispatch/semaphore.h>

#include "wait.h"

namespace qrb::dispatch {
namespace {

class Semaphore final : public dispatch_semaphore_s {
 public:
  explicit Semaphore(intptr_t value) : value_(value) {}

  intptr_t Wait(dispatch_time_t timeout) {
    std::unique_lock lock(mutex_);
    ++waiters_;
    bool got = WaitUntil(cv_, lock, timeout, [this] { return value_ > 0; });
    --waiters_;
    if (!got) return 1;
    --value_;
    return 0;
  }

  intptr_t Signal() {
    std::lock_guard lock(mutex_);
    ++value_;
    if (waiters_ == 0) return 0;
    cv_.notify_one();
    return 1;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  intptr_t value_;
  intptr_t waiters_ = 0;
};

Semaphore* as_semaphore(dispatch_semaphore_t s) { return static_cast<Semaphore*>(s); }

}  // namespace
}  // namespace qrb::dispatch

dispatch_semaphore_t dispatch_semaphore_create(intptr_t value) {
  return value < 0 ? nullptr : new qrb::dispatch::Semaphore(value);
}

intptr_t dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout) {
  return qrb::dispatch::as_semaphore(semaphore)->Wait(timeout);
}

intptr_t dispatch_semaphore_signal(dispatch_semaphore_t semaphore) {
  return qrb::dispatch::as_semaphore(semaphore)->Signal();
}
