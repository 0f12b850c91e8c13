#include <mach/mach_time.h>

#include <cerrno>
#include <ctime>

namespace {

constexpr uint32_t kNumer = 125;
constexpr uint32_t kDenom = 3;

uint64_t clock_ns(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// ns * 3 / 125 without overflow for any realistic uptime.
uint64_t ns_to_ticks(uint64_t ns) {
  return (ns / kNumer) * kDenom + (ns % kNumer) * kDenom / kNumer;
}

uint64_t ticks_to_ns(uint64_t ticks) {
  return (ticks / kDenom) * kNumer + (ticks % kDenom) * kNumer / kDenom;
}

}  // namespace

extern "C" uint64_t mach_absolute_time(void) { return ns_to_ticks(clock_ns(CLOCK_MONOTONIC)); }

extern "C" uint64_t mach_continuous_time(void) { return ns_to_ticks(clock_ns(CLOCK_BOOTTIME)); }

extern "C" kern_return_t mach_timebase_info(mach_timebase_info_t info) {
  if (!info) return KERN_INVALID_ARGUMENT;
  info->numer = kNumer;
  info->denom = kDenom;
  return KERN_SUCCESS;
}

extern "C" kern_return_t mach_wait_until(uint64_t deadline) {
  // Round the deadline up to the next nanosecond so the wait never ends early.
  uint64_t ns = ticks_to_ns(deadline);
  if (ticks_to_ns(deadline) * kDenom < deadline * kNumer) ns += 1;
  timespec ts{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
  return KERN_SUCCESS;
}
