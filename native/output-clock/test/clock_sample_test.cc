// The clock sampler's arithmetic: ticks to microseconds through a timebase in
// 128 bits, wall microseconds with truncated nanoseconds, the middle tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "clock_sample.h"

namespace {

using namespace qrb::output_clock;

TEST(OutputClock, TicksToMicrosecondsThroughTheTimebase) {
  struct Case {
    uint64_t ticks;
    uint32_t numer, denom;
    double us;
  } cases[] = {
      {24000000, 125, 3, 1000000},  // 24 MHz ticks: one second
      {0, 125, 3, 0},
      {23, 125, 3, 0},   // 958.3 ns: truncated to 0 µs
      {24, 125, 3, 1},   // exactly 1000 ns
      {1000, 1, 1, 1},
      {1999, 1, 1, 1},
      // The product overflows 64 bits; formed in 128 it does not.
      {uint64_t(1) << 63, 125, 3, 384307168202282325.0},
      {UINT64_MAX, 125, 3, 768614336404564650.0},
      // A quotient beyond 64 bits keeps its low 64 bits: 2^60 * 1000 mod 2^64.
      {uint64_t(1) << 60, 1000000, 1, 9223372036854775808.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TicksToMicroseconds(c.ticks, c.numer, c.denom), c.us) << c.ticks << " ticks at " << c.numer << "/" << c.denom;
  }
}

TEST(OutputClock, WallMicrosecondsTruncateTheNanoseconds) {
  EXPECT_EQ(WallMicroseconds(1, 999999), 1000999.0);
  EXPECT_EQ(WallMicroseconds(0, 999), 0.0);
  EXPECT_EQ(WallMicroseconds(1700000000, 123456789), 1700000000123456.0);
}

TEST(OutputClock, MiddleTickIsUnsignedAndTruncated) {
  EXPECT_EQ(MiddleTick(10, 13), 11u);
  EXPECT_EQ(MiddleTick(UINT64_MAX - 1, UINT64_MAX), UINT64_MAX - 1);
  EXPECT_EQ(MiddleTick(7, 7), 7u);
}

TEST(OutputClock, SamplesAreTakenOnThePlatformClocks) {
  std::string failure;
  const auto first = TakeClockSample(&failure);
  const auto second = TakeClockSample(&failure);
  ASSERT_TRUE(first && second) << failure;
  EXPECT_LE(first->tickUs, second->tickUs);
  EXPECT_GT(first->wallUs, 1.6e15);  // after 2020
}

}  // namespace
