// Conversions between dispatch time (Mach ticks) and the monotonic clock, and
// the timer clock that delayed blocks are measured on.
#pragma once
#include <dispatch/time.h>

#include <chrono>

namespace qrb::dispatch {

// A deadline in ticks as a steady_clock time (the same monotonic clock),
// rounded up so a wait until it never ends early.
std::chrono::steady_clock::time_point SteadyDeadline(dispatch_time_t ticks);

// Ticks for a duration in nanoseconds, rounded up.
uint64_t TicksForNanoseconds(uint64_t ns);

// Whole ticks in a duration in nanoseconds (rounded down).
uint64_t WholeTicksInNanoseconds(uint64_t ns);

// Ticks on the clock delayed blocks use: Mach time plus what tests advanced.
dispatch_time_t TimerNow();
// How far tests advanced the timer clock, in ticks.
uint64_t TimerClockOffset();
void AdvanceTimerClockOffset(uint64_t ticks);

}  // namespace qrb::dispatch
