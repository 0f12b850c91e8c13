// Host monotonic microseconds: mach absolute time through its timebase.
#pragma once
#include <mach/mach_time.h>

#include <cstdint>

namespace FrameRelay {

inline uint64_t NowMicros() {
  static const mach_timebase_info_data_t timebase = [] {
    mach_timebase_info_data_t info{};
    mach_timebase_info(&info);
    return info;
  }();
  unsigned __int128 ns = static_cast<unsigned __int128>(mach_absolute_time()) * timebase.numer / timebase.denom;
  return static_cast<uint64_t>(ns / 1000);
}

}  // namespace FrameRelay
