// The stereo capture ring: the IO procedure's writer per 512-frame call
// (float32 and int16 taps) against a memcpy of the same input bytes, and the
// host's 8192-frame read against a memcpy of the bytes it returns.
#include <pcm_capture_ring.h>
#include <sample_conversion.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace qrb::audio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kCallFrames = 512;
constexpr int kCallsPerBatch = 64;  // 32768 frames: the ring never fills
constexpr int kBatches = 400;

volatile uint8_t sink;

double Nanoseconds(Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }

// Best of several runs of `batch` (which does kCallsPerBatch calls), per call.
template <class Batch, class Between>
double PerCall(Batch&& batch, Between&& between) {
  double best = 1e300;
  for (int run = 0; run < 9; ++run) {
    Clock::duration total{};
    for (int b = 0; b < kBatches; ++b) {
      auto start = Clock::now();
      batch();
      total += Clock::now() - start;
      between();
    }
    best = std::min(best, Nanoseconds(total) / (double(kBatches) * kCallsPerBatch));
  }
  return best;
}

template <class Sample>
double WriterNs(StereoCaptureRing& ring, const CaptureFormat& format) {
  std::vector<Sample> samples(kCallFrames * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<Sample>(std::sin(double(i)) * 1000);
  AudioBufferList list{1, {{2, static_cast<UInt32>(samples.size() * sizeof(Sample)), samples.data()}}};
  std::vector<float> out(2 * kMaxStereoReadFrames);
  return PerCall([&] { for (int c = 0; c < kCallsPerBatch; ++c) WriteStereoCapture(ring, &list, format); },
                 [&] { while (ring.Read(out.data(), kMaxStereoReadFrames).frames) {} });
}

double MemcpyNs(size_t bytes) {
  std::vector<uint8_t> from(bytes, 1), to(bytes * kCallsPerBatch);
  return PerCall([&] { for (int c = 0; c < kCallsPerBatch; ++c) std::memcpy(&to[c * bytes], from.data(), bytes); },
                 [&] { sink = to[bytes / 2]; });
}

}  // namespace

int main() {
  auto ring = std::make_unique<StereoCaptureRing>();
  const double copy = MemcpyNs(kCallFrames * 2 * sizeof(float));
  const double f32 = WriterNs<float>(*ring, {.flags = kAudioFormatFlagIsFloat, .bytesPerFrame = 8, .channelsPerFrame = 2, .bitsPerChannel = 32});
  const double i16 = WriterNs<int16_t>(*ring, {.flags = kAudioFormatFlagIsSignedInteger, .bytesPerFrame = 4, .channelsPerFrame = 2, .bitsPerChannel = 16});
  const double copy16 = MemcpyNs(kCallFrames * 2 * sizeof(int16_t));
  std::printf("ring writer, 512-frame IO call, float32 stereo: %.0f ns, memcpy of its 4096 bytes %.0f ns: %.2fx (goal <= 3x)\n",
              f32, copy, f32 / copy);
  std::printf("ring writer, 512-frame IO call, int16 stereo: %.0f ns, memcpy of its 2048 bytes %.0f ns: %.2fx\n", i16,
              copy16, i16 / copy16);

  // The reader: 8192 frames waiting, one read.
  std::vector<float> frame = {0.25f, -0.25f}, out(2 * kMaxStereoReadFrames);
  double best = 1e300, bestCopy = 1e300;
  std::vector<uint8_t> a(sizeof(float) * out.size(), 1), b(a.size());
  for (int run = 0; run < 200; ++run) {
    for (uint32_t i = 0; i < kMaxStereoReadFrames; ++i) ring->Write(frame.data());
    auto start = Clock::now();
    RingRead r = ring->Read(out.data(), kMaxStereoReadFrames);
    best = std::min(best, Nanoseconds(Clock::now() - start));
    if (r.frames != kMaxStereoReadFrames) return std::fprintf(stderr, "read %u frames\n", r.frames), 1;
    start = Clock::now();
    std::memcpy(b.data(), a.data(), a.size());
    bestCopy = std::min(bestCopy, Nanoseconds(Clock::now() - start));
    sink = b[run];
  }
  std::printf("ring reader, 8192-frame read: %.0f ns, memcpy of its 65536 bytes %.0f ns: %.2fx\n", best, bestCopy,
              best / bestCopy);
  return 0;
}
