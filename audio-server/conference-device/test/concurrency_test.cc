// The ring shared by the output and input paths on separate IO threads, and
// the loop through a real-time IO cycle that follows the device clock.
#include <atomic>
#include <thread>

#include "device_fixture.h"

namespace conference_test {
namespace {

constexpr UInt32 kRing = 65536;

using ConcurrencyTest = DeviceTest;

// A writer thread writes frames that name themselves (left n, right -n) far
// ahead through several laps of the ring while a reader thread reads input at
// lags that land both on fresh frames and on positions being rewritten. Every
// frame read must be silence or exactly the frame written 1024 frames before.
TEST_F(ConcurrencyTest, EveryFrameReadIsSilenceOrExactlyTheFrameWritten) {
  constexpr UInt32 kWriter = 31, kReader = 32, kBlock = 512;
  constexpr UInt64 kFirstFrame = 1024, kFrames = 48ull * kRing;
  ASSERT_EQ(host().StartIO(kWriter), kAudioHardwareNoError);
  ASSERT_EQ(host().StartIO(kReader), kAudioHardwareNoError);

  std::atomic<UInt64> writtenUpTo{kFirstFrame};
  std::atomic<bool> writerFailed{false};
  std::thread writer([&] {
    std::vector<float> block(2 * kBlock);
    for (UInt64 n = kFirstFrame; n < kFirstFrame + kFrames; n += kBlock) {
      for (UInt32 i = 0; i < kBlock; ++i) {
        block[2 * i] = static_cast<float>(n + i);
        block[2 * i + 1] = -static_cast<float>(n + i);
      }
      if (host().WriteMix(kWriter, static_cast<Float64>(n), block.data(), kBlock) != kAudioHardwareNoError)
        writerFailed = true;
      writtenUpTo.store(n + kBlock, std::memory_order_release);
    }
  });

  UInt64 matched = 0, silent = 0, wrong = 0, reads = 0, checked = 0;
  std::vector<float> block(2 * kBlock);
  // Lags from the writer's position, in frames: fresh frames, frames about to
  // be overwritten and frames already overwritten.
  const UInt64 lags[] = {0, 4096, kRing - 512, kRing - 256, kRing - 256, kRing - 128, kRing, kRing + 100};
  // Reads go on while the writer runs, and at least a few hundred times.
  while (writtenUpTo.load(std::memory_order_acquire) < kFirstFrame + kFrames || checked < 300) {
    UInt64 front = writtenUpTo.load(std::memory_order_acquire);
    UInt64 lag = lags[reads++ % std::size(lags)];
    if (front < kFirstFrame + lag + kBlock) continue;
    UInt64 first = front - lag - kBlock / 2;  // the frame number the read starts at
    if (host().ReadInput(kReader, static_cast<Float64>(first + 1024), block.data(), kBlock) != kAudioHardwareNoError) {
      ADD_FAILURE() << "ReadInput failed";
      break;
    }
    ++checked;
    for (UInt32 i = 0; i < kBlock; ++i) {
      float left = block[2 * i], right = block[2 * i + 1];
      float expected = static_cast<float>(first + i);
      if (left == 0.0f && right == 0.0f)
        ++silent;
      else if (left == expected && right == -expected)
        ++matched;
      else
        ++wrong;
    }
  }
  writer.join();
  EXPECT_FALSE(writerFailed);
  EXPECT_EQ(wrong, 0u);
  // Both outcomes happened, so the reader really met the writer.
  EXPECT_GT(matched, 0u);
  EXPECT_GT(silent, 0u);
  EXPECT_EQ(host().StopIO(kWriter), kAudioHardwareNoError);
  EXPECT_EQ(host().StopIO(kReader), kAudioHardwareNoError);
}

// The host's IO thread writes the mix two buffers ahead and reads the input
// for the period just passed, timed by the driver's zero time stamps. What is
// played comes back on the input exactly 1024 frames after it was written.
TEST_F(ConcurrencyTest, RealTimeCycleLoopsPlayedFramesBackToTheInput) {
  constexpr UInt32 kClient = 41, kFrames = 4800;
  ASSERT_EQ(host().StartRealTimeIO(kClient, 512), kAudioHardwareNoError);
  auto ramp = Ramp(kFrames, 1.0f);
  for (float& sample : ramp) sample /= 8192.0f;  // keep the ramp within the usual range
  host().Play(ramp);

  Float64 end = 0;
  ASSERT_TRUE(host().WaitUntilPlayed(std::chrono::seconds(20), &end));
  const Float64 start = end - kFrames;
  ASSERT_TRUE(host().WaitForInput(end + 1024, std::chrono::seconds(20)));
  std::vector<uint8_t> running;
  ASSERT_EQ(host().GetProperty(kDevice, Address(kAudioDevicePropertyDeviceIsRunning), &running), kAudioHardwareNoError);
  EXPECT_EQ(running, (std::vector<uint8_t>{1, 0, 0, 0}));
  ASSERT_EQ(host().StopRealTimeIO(), kAudioHardwareNoError);

  // The output got the ramp at [start, end), silence around it.
  sim::AudioRecording written = host().Written();
  ASSERT_LE(written.firstSampleTime, start);
  size_t offset = static_cast<size_t>(start - written.firstSampleTime);
  ASSERT_GE(written.samples.size(), 2 * (offset + kFrames));
  EXPECT_EQ(std::vector<float>(written.samples.begin() + 2 * offset, written.samples.begin() + 2 * (offset + kFrames)),
            ramp);

  // The input has it 1024 frames later and nothing anywhere else.
  sim::AudioRecording read = host().Read();
  size_t mismatches = 0, echoed = 0;
  for (size_t frame = 0; frame < read.samples.size() / 2; ++frame) {
    Float64 time = read.firstSampleTime + static_cast<Float64>(frame);
    float left = read.samples[2 * frame], right = read.samples[2 * frame + 1];
    if (time >= start + 1024 && time < end + 1024) {
      size_t index = static_cast<size_t>(time - 1024 - start);
      mismatches += left != ramp[2 * index] || right != ramp[2 * index + 1];
      ++echoed;
    } else {
      mismatches += left != 0.0f || right != 0.0f;
    }
  }
  EXPECT_EQ(echoed, kFrames);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(host().propertiesChangedCount(), 0u);
}

}  // namespace
}  // namespace conference_test
