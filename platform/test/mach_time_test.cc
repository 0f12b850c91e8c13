#include <mach/mach_time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace {

uint64_t to_ns(uint64_t ticks) {
  mach_timebase_info_data_t tb{};
  mach_timebase_info(&tb);
  return ticks * tb.numer / tb.denom;
}

TEST(MachTime, TimebaseIsAppleSilicon) {
  mach_timebase_info_data_t tb{};
  ASSERT_EQ(mach_timebase_info(&tb), KERN_SUCCESS);
  EXPECT_EQ(tb.numer, 125u);
  EXPECT_EQ(tb.denom, 3u);
  EXPECT_EQ(mach_timebase_info(nullptr), KERN_INVALID_ARGUMENT);
}

TEST(MachTime, TicksConvertToMonotonicNanoseconds) {
  // 24 ticks are exactly one microsecond through 125/3.
  EXPECT_EQ(to_ns(24), 1000u);
  EXPECT_EQ(to_ns(24'000'000), 1'000'000'000u);

  timespec before{}, after{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  uint64_t ticks = mach_absolute_time();
  clock_gettime(CLOCK_MONOTONIC, &after);
  auto ns = [](const timespec& t) { return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec); };
  // One tick is ~41.7 ns, so the conversion may land up to one tick below the clock.
  EXPECT_GE(to_ns(ticks) + 42, ns(before));
  EXPECT_LE(to_ns(ticks), ns(after));
}

TEST(MachTime, WaitUntilNeverReturnsEarly) {
  for (uint64_t delay_ticks : {1ull, 24'000ull, 240'000ull}) {
    uint64_t deadline = mach_absolute_time() + delay_ticks;
    mach_wait_until(deadline);
    EXPECT_GE(mach_absolute_time(), deadline) << delay_ticks;
  }
}

TEST(MachTime, ContinuousTimeIsNotBehindAbsoluteTime) {
  EXPECT_GE(mach_continuous_time() + 24, mach_absolute_time());
}

}  // namespace
