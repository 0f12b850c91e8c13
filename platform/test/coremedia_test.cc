// CMTime conversion and block buffer bounds.
#include <CoreMedia/CoreMedia.h>
#include <gtest/gtest.h>

namespace {

TEST(CMTimeTest, ConvertScaleRoundsAsAsked) {
  struct Case {
    int64_t value;
    int32_t scale, to;
    CMTimeRoundingMethod method;
    int64_t expected;
  } cases[] = {
      {1, 60, 1000000, kCMTimeRoundingMethod_RoundHalfAwayFromZero, 16667},
      {1, 30, 1000000, kCMTimeRoundingMethod_RoundHalfAwayFromZero, 33333},
      {1, 2000000, 1000000, kCMTimeRoundingMethod_RoundHalfAwayFromZero, 1},  // 0.5 away from zero
      {-1, 2000000, 1000000, kCMTimeRoundingMethod_RoundHalfAwayFromZero, -1},
      {2, 3, 1, kCMTimeRoundingMethod_RoundTowardZero, 0},
      {-2, 3, 1, kCMTimeRoundingMethod_RoundTowardNegativeInfinity, -1},
      {1, 3, 1, kCMTimeRoundingMethod_RoundTowardPositiveInfinity, 1},
      {INT64_MAX / 2, 1, 1000000000, kCMTimeRoundingMethod_Default, 0},  // overflows: infinity
  };
  for (const Case& c : cases) {
    CMTime t = CMTimeConvertScale(CMTimeMake(c.value, c.scale), c.to, c.method);
    if (c.expected == 0 && c.value > 1000) {
      EXPECT_TRUE(t.flags & kCMTimeFlags_PositiveInfinity);
      continue;
    }
    EXPECT_EQ(t.value, c.expected) << c.value << "/" << c.scale;
    EXPECT_EQ(t.timescale, c.to);
  }
  EXPECT_FALSE(CMTIME_IS_VALID(CMTimeConvertScale(kCMTimeInvalid, 1000, kCMTimeRoundingMethod_Default)));
  EXPECT_FALSE(CMTIME_IS_VALID(CMTimeMake(1, 0)));
  EXPECT_EQ(CMTimeCompare(CMTimeMake(1, 3), CMTimeMake(333333, 1000000)), 1);
  EXPECT_EQ(CMTimeCompare(CMTimeMake(2, 4), CMTimeMake(1, 2)), 0);
  EXPECT_EQ(CMTimeCompare(kCMTimeInvalid, kCMTimeZero), -1);
  EXPECT_EQ(CMTimeAdd(CMTimeMake(1, 2), CMTimeMake(1, 3)).value, 5);
}

TEST(CMBlockBufferTest, CopiesWithinItsBounds) {
  uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CMBlockBufferRef b = nullptr;
  ASSERT_EQ(CMBlockBufferCreateWithMemoryBlock(nullptr, block, 8, nullptr, nullptr, 2, 5, 0, &b), kCMBlockBufferNoErr);
  EXPECT_EQ(CMBlockBufferGetDataLength(b), 5u);
  uint8_t out[5] = {};
  EXPECT_EQ(CMBlockBufferCopyDataBytes(b, 1, 4, out), kCMBlockBufferNoErr);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[3], 7);
  EXPECT_EQ(CMBlockBufferCopyDataBytes(b, 2, 4, out), kCMBlockBufferBadLengthParameterErr);
  EXPECT_EQ(CMBlockBufferCopyDataBytes(b, 6, 0, out), kCMBlockBufferBadOffsetParameterErr);
  CFRelease(b);
  EXPECT_EQ(CMBlockBufferCreateWithMemoryBlock(nullptr, block, 8, nullptr, nullptr, 4, 5, 0, &b),
            kCMBlockBufferBadLengthParameterErr);
}

}  // namespace
