#include <mach/mach_time.h>

#include <cerrno>
#include <ctime>

#include "mach_ticks.h"

namespace {

using qrb::mach::kTimebaseDenom;
using qrb::mach::kTimebaseNumer;
using qrb::mach::NanosecondsToTicks;
using qrb::mach::TicksToNanoseconds;

uint64_t clock_ns(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

namespace qrb::mach {

uint64_t NowNanoseconds() { return TicksToNanoseconds(mach_absolute_time()); }

double NowSeconds() { return static_cast<double>(NowNanoseconds()) / 1e9; }

}  // namespace qrb::mach

extern "C" uint64_t mach_absolute_time(void) { return NanosecondsToTicks(clock_ns(CLOCK_MONOTONIC)); }

extern "C" uint64_t mach_continuous_time(void) { return NanosecondsToTicks(clock_ns(CLOCK_BOOTTIME)); }

extern "C" kern_return_t mach_timebase_info(mach_timebase_info_t info) {
  if (!info) return KERN_INVALID_ARGUMENT;
  info->numer = kTimebaseNumer;
  info->denom = kTimebaseDenom;
  return KERN_SUCCESS;
}

extern "C" kern_return_t mach_wait_until(uint64_t deadline) {
  // Round the deadline up to the next nanosecond so the wait never ends early.
  const uint64_t ns = qrb::mach::TicksToNanosecondsRoundedUp(deadline);
  timespec ts{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
  return KERN_SUCCESS;
}
