#include "clock.h"

#include <mach/mach_time.h>
#include <sim/dispatch.h>

#include <atomic>
#include <limits>

#include "../mach/mach_ticks.h"
#include "main_queue.h"
#include "timer.h"

namespace qrb::dispatch {
namespace {

std::atomic<uint64_t> timer_offset_ticks{0};

}  // namespace

uint64_t WholeTicksInNanoseconds(uint64_t ns) { return qrb::mach::NanosecondsToTicks(ns); }

void AdvanceTimerClockOffset(uint64_t ticks) { timer_offset_ticks.fetch_add(ticks, std::memory_order_acq_rel); }

uint64_t TicksForNanoseconds(uint64_t ns) {
  const uint64_t ticks = qrb::mach::NanosecondsToTicksRoundedUp(ns);
  return ticks >= DISPATCH_TIME_FOREVER ? DISPATCH_TIME_FOREVER : ticks;
}

std::chrono::steady_clock::time_point SteadyDeadline(dispatch_time_t ticks) {
  const uint64_t ns = qrb::mach::TicksToNanosecondsRoundedUp(ticks);
  using Rep = std::chrono::steady_clock::rep;
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<Rep>::max());
  if (ticks == DISPATCH_TIME_FOREVER || ns > kMax) return std::chrono::steady_clock::time_point::max();
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(static_cast<Rep>(ns)));
}

dispatch_time_t TimerNow() { return mach_absolute_time() + TimerClockOffset(); }

uint64_t TimerClockOffset() { return timer_offset_ticks.load(std::memory_order_acquire); }

}  // namespace qrb::dispatch

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta_ns) {
  using namespace qrb::dispatch;
  if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
  uint64_t base = when == DISPATCH_TIME_NOW ? mach_absolute_time() : when;
  if (delta_ns >= 0) {
    uint64_t ticks = TicksForNanoseconds(static_cast<uint64_t>(delta_ns));
    return ticks >= DISPATCH_TIME_FOREVER - base ? DISPATCH_TIME_FOREVER : base + ticks;
  }
  // Earlier than `when`: step back by whole ticks only, so the result stays a ceiling.
  uint64_t ticks = WholeTicksInNanoseconds(static_cast<uint64_t>(-(delta_ns + 1)) + 1);
  return ticks >= base ? 1 : base - ticks;
}

namespace qrb::sim::dispatch {

void AdvanceTimerClock(uint64_t nanoseconds) {
  qrb::dispatch::AdvanceTimerClockOffset(qrb::dispatch::TicksForNanoseconds(nanoseconds));
  qrb::dispatch::TimerThreadClockAdvanced();
  qrb::dispatch::MainQueueClockAdvanced();
}

}  // namespace qrb::sim::dispatch
