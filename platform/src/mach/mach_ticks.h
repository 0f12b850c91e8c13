// Conversions between Mach ticks and nanoseconds at the platform's fixed
// timebase (125/3 nanoseconds a tick), for the layer's own code; clients go
// through mach_timebase_info as they do on the target machines.
#pragma once
#include <cstdint>

namespace qrb::mach {

inline constexpr uint32_t kTimebaseNumer = 125;
inline constexpr uint32_t kTimebaseDenom = 3;
inline constexpr double kTicksPerSecond = 1e9 * kTimebaseDenom / kTimebaseNumer;

// Whole nanoseconds in `ticks` (rounded down).
constexpr uint64_t TicksToNanoseconds(uint64_t ticks) {
  return (ticks / kTimebaseDenom) * kTimebaseNumer + (ticks % kTimebaseDenom) * kTimebaseNumer / kTimebaseDenom;
}
// Nanoseconds of `ticks` rounded up; UINT64_MAX when they do not fit.
constexpr uint64_t TicksToNanosecondsRoundedUp(uint64_t ticks) {
  const unsigned __int128 ns =
      (static_cast<unsigned __int128>(ticks) * kTimebaseNumer + kTimebaseDenom - 1) / kTimebaseDenom;
  return ns > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(ns);
}
// Whole ticks in `ns` (rounded down).
constexpr uint64_t NanosecondsToTicks(uint64_t ns) {
  return (ns / kTimebaseNumer) * kTimebaseDenom + (ns % kTimebaseNumer) * kTimebaseDenom / kTimebaseNumer;
}
// Ticks of `ns` rounded up.
constexpr uint64_t NanosecondsToTicksRoundedUp(uint64_t ns) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(ns) * kTimebaseDenom + kTimebaseNumer - 1) /
                               kTimebaseNumer);
}

// The Mach clock now, in nanoseconds and in seconds.
uint64_t NowNanoseconds();
double NowSeconds();

}  // namespace qrb::mach
