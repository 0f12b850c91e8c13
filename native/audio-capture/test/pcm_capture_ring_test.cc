#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "pcm_capture_ring.h"
#include "sample_conversion.h"

namespace qrb::audio {
namespace {

std::unique_ptr<StereoCaptureRing> NewStereoRing() { return std::make_unique<StereoCaptureRing>(); }

void WriteRamp(StereoCaptureRing& ring, uint64_t from, uint64_t count) {
  for (uint64_t i = from; i < from + count; ++i) {
    float frame[2] = {float(i), -float(i)};
    ring.Write(frame);
  }
}

TEST(PcmCaptureRing, EmptyRingReadsNothingAtPositionZero) {
  auto ring = NewStereoRing();
  std::vector<float> out(16);
  RingRead r = ring->Read(out.data(), 8);
  EXPECT_EQ(r.frames, 0u);
  EXPECT_EQ(r.position, 0.0);
}

TEST(PcmCaptureRing, FullRingKeepsOldestFramesAndGapEqualsDrops) {
  auto ring = NewStereoRing();
  WriteRamp(*ring, 0, StereoSlots::kCapacity + 100);
  EXPECT_EQ(ring->droppedFrames(), 100u);
  std::vector<float> out(2 * kMaxStereoReadFrames);
  uint64_t expected = 0;
  for (RingRead r; (r = ring->Read(out.data(), kMaxStereoReadFrames)).frames;) {
    ASSERT_EQ(r.position, double(expected));
    for (uint32_t i = 0; i < r.frames; ++i) ASSERT_EQ(out[2 * i], float(expected + i));
    expected += r.frames;
  }
  EXPECT_EQ(expected, StereoSlots::kCapacity);
  // The frames after the drops come back at their own position.
  WriteRamp(*ring, StereoSlots::kCapacity + 100, 10);
  RingRead r = ring->Read(out.data(), 100);
  EXPECT_EQ(r.frames, 10u);
  EXPECT_EQ(r.position, double(StereoSlots::kCapacity + 100));
  EXPECT_EQ(out[0], float(StereoSlots::kCapacity + 100));
}

TEST(PcmCaptureRing, ReadStopsAtAGapInTheStamps) {
  auto ring = NewStereoRing();
  WriteRamp(*ring, 0, StereoSlots::kCapacity);  // full
  WriteRamp(*ring, 0, 5);                       // 5 dropped
  std::vector<float> out(2 * 100);
  ring->Read(out.data(), 100);                  // makes room for 100
  WriteRamp(*ring, 0, 3);
  // Drain up to the gap: the old frames end before the new run starts.
  std::vector<float> big(2 * kMaxStereoReadFrames);
  uint64_t total = 0;
  RingRead r;
  while ((r = ring->Read(big.data(), kMaxStereoReadFrames)).frames && r.position < StereoSlots::kCapacity)
    total += r.frames;
  EXPECT_EQ(total, StereoSlots::kCapacity - 100);
  EXPECT_EQ(r.frames, 3u);
  EXPECT_EQ(r.position, double(StereoSlots::kCapacity + 5));
}

TEST(PcmCaptureRing, ReadSizesAreClamped) {
  EXPECT_EQ(ClampReadFrames(0), 1u);
  EXPECT_EQ(ClampReadFrames(100000), 8192u);
  EXPECT_EQ(ClampReadFrames(512), 512u);
}

TEST(PcmCaptureRing, MultichannelRingWrapsByMaskWhileRead) {
  MultichannelCaptureRing ring(3);
  std::vector<float> out(3 * 1024);
  uint64_t next = 0, expected = 0;
  for (int round = 0; round < 80; ++round) {
    for (int i = 0; i < 1000; ++i, ++next) {
      float frame[3] = {float(next), float(next) + 0.5f, -1};
      ASSERT_TRUE(ring.Write(frame));
    }
    for (RingRead r; (r = ring.Read(out.data(), 1024)).frames;) {
      ASSERT_EQ(r.position, double(expected));
      ASSERT_EQ(out[3 * (r.frames - 1) + 1], float(expected + r.frames - 1) + 0.5f);
      expected += r.frames;
    }
  }
  EXPECT_EQ(expected, next);
  EXPECT_EQ(ring.droppedFrames(), 0u);
}

TEST(PcmCaptureRing, ConcurrentWriterAndReaderSeeEveryStampOnce) {
  auto ring = NewStereoRing();
  constexpr uint64_t kFrames = 300000;
  std::thread writer([&] { WriteRamp(*ring, 0, kFrames); });
  std::vector<float> out(2 * 512);
  uint64_t seen = 0, lastEnd = 0;
  while (seen + ring->droppedFrames() < kFrames || ring->writtenFrames() > seen) {
    RingRead r = ring->Read(out.data(), 512);
    if (!r.frames) continue;
    ASSERT_GE(r.position, double(lastEnd));
    for (uint32_t i = 0; i < r.frames; ++i) ASSERT_EQ(out[2 * i], float(uint64_t(r.position) + i));
    lastEnd = uint64_t(r.position) + r.frames;
    seen += r.frames;
  }
  writer.join();
  EXPECT_EQ(seen + ring->droppedFrames(), kFrames);
}

TEST(SampleConversion, FollowsTheOneRule) {
  int16_t i16 = -32768;
  int32_t i32 = 2147483647;
  double f64 = 0.25;
  float f32 = -0.5f;
  uint8_t odd[3] = {1, 2, 3};
  EXPECT_EQ(ConvertSample(reinterpret_cast<uint8_t*>(&i16), kAudioFormatFlagIsSignedInteger, 2), -1.0f);
  EXPECT_EQ(ConvertSample(reinterpret_cast<uint8_t*>(&i32), kAudioFormatFlagIsSignedInteger, 4), 1.0f);
  EXPECT_EQ(ConvertSample(reinterpret_cast<uint8_t*>(&f64), kAudioFormatFlagIsFloat, 8), 0.25f);
  EXPECT_EQ(ConvertSample(reinterpret_cast<uint8_t*>(&f32), kAudioFormatFlagIsFloat, 4), -0.5f);
  EXPECT_EQ(ConvertSample(odd, kAudioFormatFlagIsSignedInteger, 3), 0.0f);
  EXPECT_EQ(ConvertSample(odd, 0, 2), 0.0f);
}

TEST(SampleConversion, FloatFlaggedSamplesOfOtherWidthsAreZeroOrReadAsIntegers) {
  int16_t i16 = -32768;
  int32_t i32 = 1073741824;
  const AudioFormatFlags floatSigned = kAudioFormatFlagIsFloat | kAudioFormatFlagIsSignedInteger;
  struct Case {
    const char* name;
    const void* sample;
    AudioFormatFlags flags;
    UInt32 bytes;
    float zero, asInteger;  // by each rule
  } cases[] = {
      {"16 bits, float and signed", &i16, floatSigned, 2, 0.0f, -1.0f},
      {"16 bits, float only", &i16, kAudioFormatFlagIsFloat, 2, 0.0f, 0.0f},
      {"3 bytes, float and signed", &i32, floatSigned, 3, 0.0f, 0.0f},
      {"32 bits stay a float", &i32, floatSigned, 4, 2.0f, 2.0f},
  };
  for (const Case& c : cases) {
    const auto* p = static_cast<const uint8_t*>(c.sample);
    EXPECT_EQ(ConvertSample(p, c.flags, c.bytes), c.zero) << c.name;
    EXPECT_EQ(ConvertSample(p, c.flags, c.bytes, OtherFloatWidths::kAsInteger), c.asInteger) << c.name;
  }
}

AudioBufferList* ListOf(std::vector<uint8_t>& storage, std::vector<AudioBuffer> buffers) {
  storage.assign(offsetof(AudioBufferList, mBuffers) + buffers.size() * sizeof(AudioBuffer), 0);
  auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
  list->mNumberBuffers = static_cast<UInt32>(buffers.size());
  for (size_t i = 0; i < buffers.size(); ++i) list->mBuffers[i] = buffers[i];
  return list;
}

TEST(StereoCaptureWriter, MonoIsDuplicatedAndNonFiniteBecomesZero) {
  auto ring = NewStereoRing();
  float mono[4] = {0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.25f};
  std::vector<uint8_t> storage;
  AudioBufferList* list = ListOf(storage, {{1, sizeof mono, mono}});
  WriteStereoCapture(*ring, list, {.flags = kAudioFormatFlagIsFloat, .bytesPerFrame = 4, .channelsPerFrame = 1, .bitsPerChannel = 32});
  std::vector<float> out(8);
  ASSERT_EQ(ring->Read(out.data(), 4).frames, 4u);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, 0, 0, 0, 0, -0.25f, -0.25f}));
}

TEST(StereoCaptureWriter, NonInterleavedShorterSecondBufferLimitsFrames) {
  auto ring = NewStereoRing();
  int16_t left[4] = {16384, 16384, 16384, 16384}, right[2] = {-16384, -16384};
  std::vector<uint8_t> storage;
  AudioBufferList* list = ListOf(storage, {{1, sizeof left, left}, {1, sizeof right, right}});
  WriteStereoCapture(*ring, list,
                     {.flags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved, .bytesPerFrame = 2,
                      .channelsPerFrame = 2, .bitsPerChannel = 16});
  std::vector<float> out(8);
  ASSERT_EQ(ring->Read(out.data(), 4).frames, 2u);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], -0.5f);
}

TEST(StereoCaptureWriter, InterleavedExtraChannelsIgnoredAndMissingDataIsSilence) {
  auto ring = NewStereoRing();
  float frames[6] = {0.1f, 0.2f, 0.9f, 0.3f, 0.4f, 0.9f};  // three channels
  std::vector<uint8_t> storage;
  AudioBufferList* list = ListOf(storage, {{3, sizeof frames, frames}});
  CaptureFormat f{.flags = kAudioFormatFlagIsFloat, .bytesPerFrame = 12, .channelsPerFrame = 3, .bitsPerChannel = 32};
  WriteStereoCapture(*ring, list, f);
  list->mBuffers[0].mData = nullptr;
  WriteStereoCapture(*ring, list, f);
  std::vector<float> out(8);
  ASSERT_EQ(ring->Read(out.data(), 4).frames, 4u);
  EXPECT_EQ(out, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0, 0, 0, 0}));
}

TEST(StereoCaptureWriter, SupportedFormats) {
  auto fmt = [](double rate, AudioFormatFlags flags, UInt32 bits) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = flags;
    f.mBitsPerChannel = bits;
    return f;
  };
  EXPECT_TRUE(IsSupportedCaptureFormat(fmt(48000, kAudioFormatFlagIsFloat, 32)));
  EXPECT_TRUE(IsSupportedCaptureFormat(fmt(8000, kAudioFormatFlagIsFloat, 64)));
  EXPECT_TRUE(IsSupportedCaptureFormat(fmt(192000, kAudioFormatFlagIsSignedInteger, 16)));
  EXPECT_FALSE(IsSupportedCaptureFormat(fmt(7999, kAudioFormatFlagIsFloat, 32)));
  EXPECT_FALSE(IsSupportedCaptureFormat(fmt(48000, kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian, 32)));
  EXPECT_FALSE(IsSupportedCaptureFormat(fmt(48000, kAudioFormatFlagIsSignedInteger, 24)));
  EXPECT_FALSE(IsSupportedCaptureFormat(fmt(48000, kAudioFormatFlagIsFloat, 16)));
}

}  // namespace
}  // namespace qrb::audio
