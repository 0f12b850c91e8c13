#include "clock_sample.h"

#include <mach/mach_time.h>

#include <cmath>
#include <ctime>

namespace qrb::output_clock {

double TicksToMicroseconds(uint64_t ticks, uint32_t numer, uint32_t denom) {
  const unsigned __int128 ns = static_cast<unsigned __int128>(ticks) * numer / denom;
  return static_cast<double>(static_cast<uint64_t>(ns / 1000));
}

double WallMicroseconds(int64_t seconds, int64_t nanoseconds) {
  return std::fma(static_cast<double>(seconds), 1000000.0, static_cast<double>(nanoseconds / 1000));
}

std::optional<ClockSample> TakeClockSample(std::string* failure) {
  mach_timebase_info_data_t timebase{};
  if (mach_timebase_info(&timebase) != KERN_SUCCESS || timebase.denom == 0) {
    *failure = "OUTPUT_CLOCK_TIMEBASE_FAILED";
    return std::nullopt;
  }
  const uint64_t t0 = mach_absolute_time();
  timespec wall{};
  if (clock_gettime(CLOCK_REALTIME, &wall) != 0) {
    *failure = "OUTPUT_CLOCK_SAMPLE_FAILED";
    return std::nullopt;
  }
  const uint64_t t1 = mach_absolute_time();
  return ClockSample{
      .tickUs = TicksToMicroseconds(MiddleTick(t0, t1), timebase.numer, timebase.denom),
      .wallUs = WallMicroseconds(wall.tv_sec, wall.tv_nsec),
  };
}

}  // namespace qrb::output_clock
