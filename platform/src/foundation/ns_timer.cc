// Timers on the main run loop, fired through the main queue.
#include <Foundation/NSTimer.hpp>
#include <dispatch/dispatch.h>

#include <cmath>

namespace NS {
namespace {

int64_t Nanoseconds(TimeInterval seconds) {
  return std::isfinite(seconds) && seconds > 0 ? int64_t(seconds * 1e9) : 0;
}

void Schedule(Timer* timer, TimeInterval interval);

void Fire(Timer* timer, TimeInterval interval, bool repeats) {
  if (!timer->isValid()) return timer->release();
  timer->fire();
  if (repeats && timer->isValid()) return Schedule(timer, interval);
  timer->invalidate();
  timer->release();
}

}  // namespace

Timer* Timer::create(TimeInterval interval, bool repeats, std::function<void(Timer*)> block) {
  // As Foundation does, a non-positive interval becomes 0.1 ms.
  return new Timer(interval > 0 ? interval : 0.0001, repeats, std::move(block));
}

void Timer::fire() {
  if (block_) block_(this);
}

RunLoop* RunLoop::mainRunLoop() {
  static RunLoop loop;
  return &loop;
}

namespace {

void Schedule(Timer* timer, TimeInterval interval) {
  const bool repeats = true;
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, Nanoseconds(interval)), dispatch_get_main_queue(),
                 [timer, interval, repeats] { Fire(timer, interval, repeats); });
}

}  // namespace

void RunLoop::addTimer(Timer* timer, const char*) {
  if (!timer || !timer->isValid()) return;
  timer->retain();
  const TimeInterval interval = timer->interval_;
  const bool repeats = timer->repeats_;
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, Nanoseconds(interval)), dispatch_get_main_queue(),
                 [timer, interval, repeats] { Fire(timer, interval, repeats); });
}

}  // namespace NS
