// The device clock: zero time stamps in whole periods of 512 frames, anchored
// at the first StartIO, through the 125/3 host timebase.
#include <mach/mach_time.h>

#include <cmath>
#include <thread>

#include "device_fixture.h"

namespace conference_test {
namespace {

constexpr UInt32 kClient = 23;
constexpr UInt64 kPeriod = 512;

using ClockTest = DeviceTest;

struct Stamp {
  Float64 sample = -1;
  UInt64 host = 0, seed = 0;
};

Stamp ZeroTimeStamp(sim::AudioServerDriverHost& host) {
  Stamp stamp;
  EXPECT_EQ(host.GetZeroTimeStamp(kClient, &stamp.sample, &stamp.host, &stamp.seed), kAudioHardwareNoError);
  return stamp;
}

TEST_F(ClockTest, ZeroTimeStampsAreWholePeriodsFromTheFirstStart) {
  mach_timebase_info_data_t timebase{};
  mach_timebase_info(&timebase);
  ASSERT_EQ(timebase.numer, 125u);
  ASSERT_EQ(timebase.denom, 3u);
  // 24 MHz ticks at 48 kHz: exactly 500 ticks per frame.
  const double ticksPerFrame = 1e9 * timebase.denom / timebase.numer / 48000.0;
  ASSERT_EQ(ticksPerFrame, 500.0);

  UInt64 beforeStart = mach_absolute_time();
  ASSERT_EQ(host().StartIO(kClient), kAudioHardwareNoError);
  UInt64 afterStart = mach_absolute_time();

  UInt64 anchor = 0;
  Float64 lastSample = 0;
  for (int i = 0; i < 4; ++i) {
    UInt64 before = mach_absolute_time();
    Stamp stamp = ZeroTimeStamp(host());
    UInt64 after = mach_absolute_time();

    EXPECT_EQ(std::fmod(stamp.sample, kPeriod), 0.0) << stamp.sample;
    EXPECT_GE(stamp.sample, lastSample);
    // The host time is the anchor plus whole frames of 500 ticks.
    UInt64 stampAnchor = stamp.host - static_cast<UInt64>(stamp.sample) * 500;
    if (i == 0) {
      anchor = stampAnchor;
      EXPECT_GE(anchor, beforeStart);
      EXPECT_LE(anchor, afterStart);
    }
    EXPECT_EQ(stampAnchor, anchor);
    // The sample time is the last whole period before the call returned, and
    // not before the last whole period before it was made.
    auto periodsAt = [&](UInt64 now) { return std::floor((now - anchor) / ticksPerFrame / kPeriod) * kPeriod; };
    EXPECT_GE(stamp.sample, periodsAt(before));
    EXPECT_LE(stamp.sample, periodsAt(after));
    EXPECT_LE(stamp.host, after);
    lastSample = stamp.sample;
    // At least 25 ms: two more periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_GE(lastSample, 3 * 2 * kPeriod);
  EXPECT_EQ(host().StopIO(kClient), kAudioHardwareNoError);
}

TEST_F(ClockTest, OnlyTheFirstClientStartsANewTimeLine) {
  ASSERT_EQ(host().StartIO(kClient), kAudioHardwareNoError);
  Stamp first = ZeroTimeStamp(host());
  std::this_thread::sleep_for(std::chrono::milliseconds(15));

  // A second client joins the running time line.
  ASSERT_EQ(host().StartIO(kClient + 1), kAudioHardwareNoError);
  Stamp joined = ZeroTimeStamp(host());
  EXPECT_EQ(joined.seed, first.seed);
  EXPECT_EQ(joined.host - static_cast<UInt64>(joined.sample) * 500, first.host - static_cast<UInt64>(first.sample) * 500);

  // Stopping keeps the clock anchored; the next first client moves the anchor
  // and the seed.
  ASSERT_EQ(host().StopIO(kClient), kAudioHardwareNoError);
  ASSERT_EQ(host().StopIO(kClient + 1), kAudioHardwareNoError);
  Stamp stopped = ZeroTimeStamp(host());
  EXPECT_EQ(stopped.seed, first.seed);
  UInt64 beforeRestart = mach_absolute_time();
  ASSERT_EQ(host().StartIO(kClient), kAudioHardwareNoError);
  Stamp restarted = ZeroTimeStamp(host());
  EXPECT_EQ(restarted.seed, first.seed + 1);
  EXPECT_GE(restarted.host - static_cast<UInt64>(restarted.sample) * 500, beforeRestart);
  EXPECT_EQ(host().StopIO(kClient), kAudioHardwareNoError);
}

TEST_F(ClockTest, ZeroTimeStampChecksItsArguments) {
  Float64 sample = 0;
  UInt64 hostTime = 0, seed = 0;
  AudioServerPlugInDriverInterface* strangerTable = *driver();
  EXPECT_EQ(calls().GetZeroTimeStamp(driver(), kInput, kClient, &sample, &hostTime, &seed), kAudioHardwareBadObjectError);
  EXPECT_EQ(calls().GetZeroTimeStamp(&strangerTable, kDevice, kClient, &sample, &hostTime, &seed),
            kAudioHardwareBadObjectError);
  EXPECT_EQ(calls().GetZeroTimeStamp(driver(), kDevice, kClient, nullptr, &hostTime, &seed),
            kAudioHardwareIllegalOperationError);
  EXPECT_EQ(calls().GetZeroTimeStamp(driver(), kDevice, kClient, &sample, nullptr, &seed),
            kAudioHardwareIllegalOperationError);
  EXPECT_EQ(calls().GetZeroTimeStamp(driver(), kDevice, kClient, &sample, &hostTime, nullptr),
            kAudioHardwareIllegalOperationError);
}

}  // namespace
}  // namespace conference_test
