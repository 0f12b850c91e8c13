// The loopback path: what the output is given comes back on the input 1024
// frames later, through the ring and across its wrap; everything else reads
// as silence.
#include <cmath>
#include <limits>

#include "device_fixture.h"

namespace conference_test {
namespace {

constexpr UInt32 kClient = 17;
constexpr UInt32 kRing = 65536;

class LoopbackTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_EQ(host().StartIO(kClient), kAudioHardwareNoError);
  }
  void TearDown() override { host().StopIO(kClient); }

  static bool Silent(const std::vector<float>& samples, size_t firstFrame, size_t frames) {
    for (size_t i = 2 * firstFrame; i < 2 * (firstFrame + frames); ++i)
      if (samples[i] != 0.0f) return false;
    return true;
  }
  UInt32 IsRunning() {
    std::vector<uint8_t> data;
    EXPECT_EQ(host().GetProperty(kDevice, Address(kAudioDevicePropertyDeviceIsRunning), &data), kAudioHardwareNoError);
    return data.size() == 4 ? data[0] : 99;
  }
};

TEST_F(LoopbackTest, InputIsSilentBeforeAnythingWasWritten) {
  for (Float64 time : {0.0, 1024.0, 5000.0, 70000.0}) {
    auto input = ReadInCycles(kClient, time, 2048);
    EXPECT_TRUE(Silent(input, 0, 2048)) << time;
  }
}

TEST_F(LoopbackTest, RampComesBackExactly1024FramesLaterAlsoAcrossTheWrap) {
  // Output start times: at the origin, straddling the ring's end, and several
  // laps on, straddling it again.
  for (Float64 start : {0.0, kRing - 1000.0, 5.0 * kRing - 300.0}) {
    SCOPED_TRACE(start);
    const UInt32 frames = 4096;
    auto ramp = Ramp(frames, 1.0f + static_cast<float>(start));
    WriteInCycles(kClient, start, ramp);

    // Read from 512 frames before the echo starts to 512 after it ends.
    auto input = ReadInCycles(kClient, start + 1024 - 512, frames + 1024);
    EXPECT_TRUE(Silent(input, 0, 512));
    EXPECT_EQ(std::vector<float>(input.begin() + 2 * 512, input.begin() + 2 * (512 + frames)), ramp);
    EXPECT_TRUE(Silent(input, 512 + frames, 512));

    // Read at the same times as written, the frames 1024 earlier are not there.
    auto early = ReadInCycles(kClient, start, 1024);
    if (start > 0) {
      EXPECT_TRUE(Silent(early, 0, 1024));
    }
  }
}

TEST_F(LoopbackTest, FramesOlderThanTheRingReadAsSilence) {
  auto first = Ramp(1024, 100.0f);
  WriteInCycles(kClient, 2048, first);
  // A lap later the same ring positions hold newer frames.
  auto second = Ramp(1024, 5000.0f);
  WriteInCycles(kClient, 2048 + kRing, second);
  auto stale = ReadInCycles(kClient, 2048 + 1024, 1024);
  EXPECT_TRUE(Silent(stale, 0, 1024));
  auto fresh = ReadInCycles(kClient, 2048 + kRing + 1024, 1024);
  EXPECT_EQ(fresh, second);
}

TEST_F(LoopbackTest, NonFiniteSamplesComeBackAsZero) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> samples = {std::nanf(""), 0.25f, inf, -inf, 0.5f, -std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min()};
  ASSERT_EQ(host().WriteMix(kClient, 300, samples.data(), 4), kAudioHardwareNoError);
  std::vector<float> input(8, 7.0f);
  ASSERT_EQ(host().ReadInput(kClient, 1324, input.data(), 4), kAudioHardwareNoError);
  EXPECT_EQ(input, (std::vector<float>{0.0f, 0.25f, 0.0f, 0.0f, 0.5f, 0.0f, std::numeric_limits<float>::max(),
                                       std::numeric_limits<float>::denorm_min()}));
}

TEST_F(LoopbackTest, InputIsSilentAfterTheLastClientStopsAndAfterARestart) {
  constexpr UInt32 kOther = 18;
  auto ramp = Ramp(512, 1.0f);
  WriteInCycles(kClient, 4096, ramp);
  ASSERT_EQ(host().StartIO(kOther), kAudioHardwareNoError);
  EXPECT_EQ(IsRunning(), 1u);

  // One client left still hears the loop.
  ASSERT_EQ(host().StopIO(kClient), kAudioHardwareNoError);
  EXPECT_EQ(ReadInCycles(kOther, 4096 + 1024, 512), ramp);
  EXPECT_EQ(IsRunning(), 1u);

  // No client left: silence, although the frames are still in the ring.
  ASSERT_EQ(host().StopIO(kOther), kAudioHardwareNoError);
  EXPECT_EQ(IsRunning(), 0u);
  EXPECT_TRUE(Silent(ReadInCycles(kClient, 4096 + 1024, 512), 0, 512));

  // A new first client starts over an empty ring.
  ASSERT_EQ(host().StartIO(kClient), kAudioHardwareNoError);
  EXPECT_EQ(IsRunning(), 1u);
  EXPECT_TRUE(Silent(ReadInCycles(kClient, 4096 + 1024, 512), 0, 512));
}

TEST_F(LoopbackTest, StartAndStopFollowTheClientList) {
  EXPECT_EQ(host().StartIO(kClient), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(host().StopIO(kClient + 1000), kAudioHardwareIllegalOperationError);
  ASSERT_EQ(host().StopIO(kClient), kAudioHardwareNoError);
  EXPECT_EQ(host().StopIO(kClient), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(host().StartIO(kClient), kAudioHardwareNoError);

  // 256 clients at most, this one included; a stopped one frees its place.
  for (UInt32 client = 1000; client < 1255; ++client) ASSERT_EQ(host().StartIO(client), kAudioHardwareNoError) << client;
  EXPECT_EQ(host().StartIO(2000), kAudioHardwareIllegalOperationError);
  ASSERT_EQ(host().StopIO(1100), kAudioHardwareNoError);
  EXPECT_EQ(host().StartIO(2000), kAudioHardwareNoError);
  EXPECT_EQ(host().StartIO(2001), kAudioHardwareIllegalOperationError);
  // Every client that started can stop, whatever the order.
  EXPECT_EQ(host().StopIO(2000), kAudioHardwareNoError);
  for (UInt32 client = 1254; client >= 1000; --client)
    if (client != 1100) {
      ASSERT_EQ(host().StopIO(client), kAudioHardwareNoError) << client;
    }
  EXPECT_EQ(IsRunning(), 1u);

  AudioServerPlugInDriverInterface* strangerTable = *driver();
  EXPECT_EQ(calls().StartIO(&strangerTable, kDevice, 5), kAudioHardwareBadObjectError);
  EXPECT_EQ(calls().StartIO(driver(), kInput, 5), kAudioHardwareBadObjectError);
  EXPECT_EQ(calls().StopIO(driver(), kPlugIn, kClient), kAudioHardwareBadObjectError);
}

TEST_F(LoopbackTest, IOOperationsCheckTheirArguments) {
  const UInt32 read = kAudioServerPlugInIOOperationReadInput, write = kAudioServerPlugInIOOperationWriteMix;
  const Float64 nan = std::nan(""), inf = std::numeric_limits<Float64>::infinity();
  std::vector<float> buffer(2 * size_t{kRing + 1}, 3.0f);
  AudioServerPlugInDriverInterface* strangerTable = *driver();
  auto cycleAt = [](Float64 input, Float64 output) {
    AudioServerPlugInIOCycleInfo cycle{};
    cycle.mInputTime.mSampleTime = input;
    cycle.mOutputTime.mSampleTime = output;
    return cycle;
  };
  struct Case {
    const char* name;
    AudioServerPlugInDriverRef driver;
    AudioObjectID device, stream;
    UInt32 operation, frames;
    bool withCycle, withBuffer;
    Float64 time;
    OSStatus status;
  } cases[] = {
      {"read", driver(), kDevice, kInput, read, 512, true, true, 0, kAudioHardwareNoError},
      {"write", driver(), kDevice, kOutput, write, 512, true, true, 0, kAudioHardwareNoError},
      {"whole ring", driver(), kDevice, kOutput, write, kRing, true, true, 0, kAudioHardwareNoError},
      {"wrong driver", &strangerTable, kDevice, kInput, read, 512, true, true, 0, kAudioHardwareBadObjectError},
      {"wrong device", driver(), kPlugIn, kInput, read, 512, true, true, 0, kAudioHardwareBadObjectError},
      {"wrong stream", driver(), kDevice, kDevice, read, 512, true, true, 0, kAudioHardwareBadObjectError},
      {"more than the ring", driver(), kDevice, kInput, read, kRing + 1, true, true, 0,
       kAudioHardwareIllegalOperationError},
      {"no cycle", driver(), kDevice, kInput, read, 512, false, true, 0, kAudioHardwareIllegalOperationError},
      {"no buffer", driver(), kDevice, kInput, read, 512, true, false, 0, kAudioHardwareIllegalOperationError},
      {"read from output", driver(), kDevice, kOutput, read, 512, true, true, 0, kAudioHardwareIllegalOperationError},
      {"write to input", driver(), kDevice, kInput, write, 512, true, true, 0, kAudioHardwareIllegalOperationError},
      {"other operation", driver(), kDevice, kInput, kAudioServerPlugInIOOperationMixOutput, 512, true, true, 0,
       kAudioHardwareNoError},
      {"NaN time", driver(), kDevice, kOutput, write, 512, true, true, nan, kAudioHardwareIllegalOperationError},
      {"infinite time", driver(), kDevice, kInput, read, 512, true, true, inf, kAudioHardwareIllegalOperationError},
      {"time too large", driver(), kDevice, kOutput, write, 512, true, true, 9.3e18, kAudioHardwareIllegalOperationError},
      {"largest time", driver(), kDevice, kOutput, write, kRing, true, true, 9.22337203685471e18, kAudioHardwareNoError},
      {"read of the origin's latency", driver(), kDevice, kInput, read, 512, true, true, 0.0, kAudioHardwareNoError},
      {"read before the origin", driver(), kDevice, kInput, read, 512, true, true, -1.0,
       kAudioHardwareIllegalOperationError},
      {"write before the origin", driver(), kDevice, kOutput, write, 512, true, true, -1024.0, kAudioHardwareNoError},
      {"write too early", driver(), kDevice, kOutput, write, 512, true, true, -1025.0,
       kAudioHardwareIllegalOperationError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The time is the cycle's input time for a read (which reads the frames
    // 1024 before it) and its output time for a write.
    auto cycle = cycleAt(c.time, c.time);
    EXPECT_EQ(calls().DoIOOperation(c.driver, c.device, c.stream, kClient, c.operation, c.frames,
                                    c.withCycle ? &cycle : nullptr, c.withBuffer ? buffer.data() : nullptr, nullptr),
              c.status);
  }
  // The operation the device does not take part in left the buffer alone.
  std::vector<float> untouched(2 * 16, 3.0f);
  auto cycle = cycleAt(1024, 0);
  ASSERT_EQ(calls().DoIOOperation(driver(), kDevice, kInput, kClient, kAudioServerPlugInIOOperationConvertInput, 16,
                                  &cycle, untouched.data(), nullptr),
            kAudioHardwareNoError);
  EXPECT_EQ(untouched, std::vector<float>(2 * 16, 3.0f));
}

TEST_F(LoopbackTest, WillDoOnlyReadInputAndWriteMixInPlace) {
  struct Case {
    UInt32 operation;
    bool willDo;
  } cases[] = {
      {kAudioServerPlugInIOOperationReadInput, true},      {kAudioServerPlugInIOOperationWriteMix, true},
      {kAudioServerPlugInIOOperationThread, false},        {kAudioServerPlugInIOOperationCycle, false},
      {kAudioServerPlugInIOOperationConvertInput, false},  {kAudioServerPlugInIOOperationProcessOutput, false},
      {kAudioServerPlugInIOOperationMixOutput, false},     {kAudioServerPlugInIOOperationConvertMix, false},
  };
  for (const Case& c : cases) {
    Boolean willDo = !c.willDo, inPlace = false;
    ASSERT_EQ(calls().WillDoIOOperation(driver(), kDevice, kClient, c.operation, &willDo, &inPlace), kAudioHardwareNoError);
    EXPECT_EQ(willDo, c.willDo) << FourCC(c.operation);
    EXPECT_TRUE(inPlace) << FourCC(c.operation);
  }
  Boolean willDo = false, inPlace = false;
  const UInt32 read = kAudioServerPlugInIOOperationReadInput;
  EXPECT_EQ(calls().WillDoIOOperation(driver(), kDevice, kClient, read, nullptr, &inPlace), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(calls().WillDoIOOperation(driver(), kDevice, kClient, read, &willDo, nullptr), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(calls().WillDoIOOperation(driver(), kOutput, kClient, read, &willDo, &inPlace), kAudioHardwareBadObjectError);
}

}  // namespace
}  // namespace conference_test
