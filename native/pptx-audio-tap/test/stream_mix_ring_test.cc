// The stream mix's ring: overwriting when full with the drops counted by the
// reader, chunks that always hold consecutive frames while the writer laps
// the reader, and the two builds' decoding of the tap's buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "app_tap.h"
#include "stream_pcm_mix.h"

namespace {

using qrb::app_tap::Build;
using qrb::app_tap::kMaxStreamReadFrames;
using qrb::app_tap::kStreamRingFrames;
using qrb::app_tap::StreamMixRing;

// Frame i carries (i, -i).
void WriteCounting(StreamMixRing& ring, uint64_t first, uint32_t n) {
  ring.Write(n, [&](uint32_t i, float& l, float& r) {
    l = float(first + i);
    r = -float(first + i);
  });
}

TEST(StreamMixRing, OverwritesWhenFullAndTheReaderSkipsTheDroppedFrames) {
  auto ring = std::make_unique<StreamMixRing>();
  for (uint64_t done = 0; done < 200000; done += 1000) WriteCounting(*ring, done, 1000);
  std::vector<float> out(2 * kMaxStreamReadFrames);
  ASSERT_EQ(ring->Read(4, out.data()), 4u);
  EXPECT_EQ(ring->droppedFrames(), 8000u);
  EXPECT_EQ(out[0], 8000.0f);
  EXPECT_EQ(out[1], -8000.0f);
  EXPECT_EQ(out[6], 8003.0f);
  // The rest of the ring reads on without further drops.
  uint64_t expected = 8004, total = 4;
  for (uint32_t n; (n = ring->Read(kMaxStreamReadFrames, out.data())) > 0; total += n)
    for (uint32_t k = 0; k < n; ++k, ++expected) ASSERT_EQ(out[2 * k], float(expected));
  EXPECT_EQ(total, kStreamRingFrames);
  EXPECT_EQ(ring->droppedFrames(), 8000u);
}

TEST(StreamMixRing, ResetEmptiesTheRingAndTheCounts) {
  auto ring = std::make_unique<StreamMixRing>();
  WriteCounting(*ring, 0, kStreamRingFrames + 10);
  std::vector<float> out(2 * kMaxStreamReadFrames);
  ring->Read(1, out.data());
  ring->Reset();
  EXPECT_EQ(ring->Read(kMaxStreamReadFrames, out.data()), 0u);
  EXPECT_EQ(ring->droppedFrames(), 0u);
}

// The writer runs far ahead of a slow reader: every chunk holds consecutive
// frames exactly as written (never a frame twice, never a newer frame in an
// older place), and what was skipped is exactly what was counted.
TEST(StreamMixRing, ChunksStayConsecutiveWhileTheWriterLapsTheReader) {
  auto ring = std::make_unique<StreamMixRing>();
  constexpr uint64_t kTotal = 12'000'000;  // below 2^24, exact as floats
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint64_t w = 0; w < kTotal; w += 480) WriteCounting(*ring, w, 480);
    done.store(true);
  });
  std::vector<float> out(2 * kMaxStreamReadFrames);
  uint64_t next = 0, chunks = 0, droppedAtLastChunk = 0, totalRead = 0;
  for (;;) {
    const bool finished = done.load();
    const uint32_t n = ring->Read(kMaxStreamReadFrames, out.data());
    if (n == 0) {
      if (finished) break;
      continue;
    }
    ++chunks;
    totalRead += n;
    // Whatever was skipped since the last chunk was counted as dropped.
    const uint64_t dropped = ring->droppedFrames();
    ASSERT_EQ(out[0], float(next + (dropped - droppedAtLastChunk))) << "chunk " << chunks;
    for (uint32_t k = 0; k < n; ++k) {
      ASSERT_EQ(out[2 * k], out[0] + float(k)) << "chunk " << chunks << " frame " << k;
      ASSERT_EQ(out[2 * k + 1], -out[2 * k]);
    }
    next = uint64_t(out[2 * (n - 1)]) + 1;
    droppedAtLastChunk = dropped;
    if (chunks % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  writer.join();
  EXPECT_EQ(next, kTotal);
  EXPECT_EQ(totalRead + ring->droppedFrames(), kTotal) << "every frame was read or counted as dropped";
  EXPECT_GT(ring->droppedFrames(), 0u);
}

// One IO cycle's buffers.
struct Cycle {
  std::vector<std::vector<uint8_t>> data;
  std::vector<UInt32> channels;
  std::unique_ptr<uint8_t[]> storage;
  AudioBufferList* list = nullptr;

  Cycle(std::vector<std::vector<uint8_t>> d, std::vector<UInt32> ch) : data(std::move(d)), channels(std::move(ch)) {
    storage.reset(new uint8_t[sizeof(AudioBufferList) + data.size() * sizeof(AudioBuffer)]());
    list = reinterpret_cast<AudioBufferList*>(storage.get());
    list->mNumberBuffers = UInt32(data.size());
    for (size_t i = 0; i < data.size(); ++i)
      list->mBuffers[i] = AudioBuffer{channels[i], UInt32(data[i].size()), data[i].data()};
  }
};

std::vector<uint8_t> Floats(std::initializer_list<float> values) {
  std::vector<uint8_t> out(values.size() * 4);
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

std::vector<uint8_t> Int16s(std::initializer_list<int16_t> values) {
  std::vector<uint8_t> out(values.size() * 2);
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

AudioStreamBasicDescription Format(UInt32 channels, UInt32 bits, bool isFloat, bool interleaved) {
  AudioStreamBasicDescription f{};
  f.mSampleRate = 48000;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = (isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger) |
                   (interleaved ? 0 : kAudioFormatFlagIsNonInterleaved);
  f.mBitsPerChannel = bits;
  f.mChannelsPerFrame = channels;
  f.mBytesPerFrame = bits / 8 * (interleaved ? channels : 1);
  f.mFramesPerPacket = 1;
  f.mBytesPerPacket = f.mBytesPerFrame;
  return f;
}

AudioStreamBasicDescription WithFlags(AudioStreamBasicDescription f, AudioFormatFlags more) {
  f.mFormatFlags |= more;
  return f;
}

std::vector<float> Decode(Cycle& cycle, const AudioStreamBasicDescription& format, Build build) {
  auto ring = std::make_unique<StreamMixRing>();
  qrb::app_tap::WriteStreamBuffers(*ring, cycle.list, format, build);
  std::vector<float> out(2 * kMaxStreamReadFrames);
  out.resize(2 * size_t(ring->Read(kMaxStreamReadFrames, out.data())));
  return out;
}

TEST(StreamBuffers, DecodeByFormatAndBuild) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> data;
    std::vector<UInt32> channels;
    AudioStreamBasicDescription format;
    std::vector<float> presentation, stream;
  };
  const Case cases[] = {
      {"mono fills both channels", {Floats({0.25f, -0.5f})}, {1}, Format(1, 32, true, true),
       {0.25f, 0.25f, -0.5f, -0.5f}, {0.25f, 0.25f, -0.5f, -0.5f}},
      {"stereo float with values out of range",
       {Floats({20.0f, 16.0f, inf, -16.0f})}, {2}, Format(2, 32, true, true),
       {20.0f, 16.0f, inf, -16.0f}, {0.0f, 16.0f, 0.0f, -16.0f}},
      {"planar 16-bit", {Int16s({16384, -32768}), Int16s({-16384, 0})}, {1, 1}, Format(2, 16, false, false),
       {0.5f, -0.5f, -1.0f, 0.0f}, {0.5f, -0.5f, -1.0f, 0.0f}},
      // The buffer says two channels, the format one: the presentation build
      // strides by the buffer, the stream build by the format.
      {"buffer and format disagree", {Floats({0.1f, 0.2f, 0.3f, 0.4f})}, {2}, Format(1, 32, true, true),
       {0.1f, 0.2f, 0.3f, 0.4f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0.4f, 0.4f}},
      {"a buffer smaller than a frame gives nothing", {{1, 2}}, {2}, Format(2, 32, true, true), {}, {}},
      {"float-flagged 16-bit signed samples are read as integers", {Int16s({16384, -32768})}, {2},
       WithFlags(Format(2, 16, true, true), kAudioFormatFlagIsSignedInteger), {0.5f, -1.0f}, {0.5f, -1.0f}},
      {"float-flagged 16-bit samples without the signed flag give 0", {Int16s({16384, -32768})}, {2},
       Format(2, 16, true, true), {0.0f, 0.0f}, {0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    Cycle cycle(c.data, c.channels);
    EXPECT_EQ(Decode(cycle, c.format, Build::kPresentation), c.presentation) << c.name;
    Cycle again(c.data, c.channels);
    EXPECT_EQ(Decode(again, c.format, Build::kStream), c.stream) << c.name;
  }
}

}  // namespace
