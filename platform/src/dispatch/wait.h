// Waiting on a condition variable until a dispatch deadline.
#pragma once
#include <dispatch/time.h>

#include <condition_variable>
#include <mutex>

#include "clock.h"

namespace qrb::dispatch {

// Waits until `ready()` or `timeout` (DISPATCH_TIME_NOW: no wait, FOREVER: no
// limit). Returns ready().
template <typename Ready>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, dispatch_time_t timeout, Ready ready) {
  if (timeout == DISPATCH_TIME_FOREVER) {
    cv.wait(lock, ready);
    return true;
  }
  if (timeout == DISPATCH_TIME_NOW) return ready();
  return cv.wait_until(lock, SteadyDeadline(timeout), ready);
}

}  // namespace qrb::dispatch
