// One pair of clock readings taken as close together as possible: the host
// tick (Mach absolute time) at the middle of the reading, in microseconds,
// and the realtime clock in microseconds since 1970. A pair converts a time
// on one clock to the other.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qrb::output_clock {

struct ClockSample {
  double tickUs = 0;
  double wallUs = 0;
};

// The sample, or the failure's code ("OUTPUT_CLOCK_TIMEBASE_FAILED",
// "OUTPUT_CLOCK_SAMPLE_FAILED") in `failure`.
std::optional<ClockSample> TakeClockSample(std::string* failure);

// Whole microseconds of `ticks` on a timebase of numer/denom nanoseconds per
// tick: the product in 128 bits, both divisions truncated, the low 64 bits
// of the result as an unsigned number.
double TicksToMicroseconds(uint64_t ticks, uint32_t numer, uint32_t denom);

// Microseconds since 1970 of a realtime reading: the nanoseconds truncated
// to whole microseconds, then added to the seconds in one fused step.
double WallMicroseconds(int64_t seconds, int64_t nanoseconds);

// The middle of two tick readings, in unsigned arithmetic.
inline uint64_t MiddleTick(uint64_t t0, uint64_t t1) { return t0 + (t1 - t0) / 2; }

}  // namespace qrb::output_clock
