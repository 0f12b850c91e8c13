// Test signals (silence, tones, WAV files), what a tap hears of them, and the
// encoding of float frames into a stream format's buffers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "server.h"

namespace qrb::coreaudio {
namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

float DecodeWavSample(const uint8_t* p, unsigned bits, bool isFloat) {
  if (isFloat && bits == 32) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  if (isFloat && bits == 64) {
    double v;
    std::memcpy(&v, p, 8);
    return static_cast<float>(v);
  }
  if (bits == 16) return static_cast<float>(static_cast<int16_t>(Le16(p)) / 32768.0);
  if (bits == 24) return static_cast<float>((static_cast<int32_t>(Le32(p) << 8) >> 8) / 8388608.0);
  if (bits == 32) return static_cast<float>(static_cast<int32_t>(Le32(p)) / 2147483648.0);
  if (bits == 8) return static_cast<float>((p[0] - 128) / 128.0);
  return 0;
}

// Stereo interleaved frames of a RIFF WAVE file (mono is duplicated).
std::vector<float> ReadWav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("WAV signal " + path + ": cannot be read");
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) || std::memcmp(d.data() + 8, "WAVE", 4))
    throw std::runtime_error("WAV signal " + path + ": not a RIFF WAVE file");
  unsigned channels = 0, bits = 0;
  bool isFloat = false;
  for (size_t pos = 12; pos + 8 <= d.size();) {
    uint32_t size = Le32(&d[pos + 4]);
    const uint8_t* body = &d[pos + 8];
    size_t avail = std::min<size_t>(size, d.size() - pos - 8);
    if (!std::memcmp(&d[pos], "fmt ", 4) && avail >= 16) {
      uint16_t tag = Le16(body);
      channels = Le16(body + 2);
      bits = Le16(body + 14);
      if (tag == 0xFFFE && avail >= 26) tag = Le16(body + 24);  // the sub-format's first two bytes
      isFloat = tag == 3;
      if (tag != 1 && tag != 3) throw std::runtime_error("WAV signal " + path + ": not PCM");
    } else if (!std::memcmp(&d[pos], "data", 4)) {
      if (channels < 1 || channels > 2 || bits % 8 || bits == 0)
        throw std::runtime_error("WAV signal " + path + ": unsupported format");
      size_t frameBytes = channels * bits / 8, frames = avail / frameBytes;
      std::vector<float> out(frames * 2);
      for (size_t i = 0; i < frames; ++i) {
        const uint8_t* f = body + i * frameBytes;
        out[2 * i] = DecodeWavSample(f, bits, isFloat);
        out[2 * i + 1] = channels == 2 ? DecodeWavSample(f + bits / 8, bits, isFloat) : out[2 * i];
      }
      return out;
    }
    pos += 8 + size + (size & 1);
  }
  throw std::runtime_error("WAV signal " + path + ": no data");
}

void PutSample(uint8_t* p, float v, const AudioStreamBasicDescription& f) {
  UInt32 bytes = SampleBytes(f);
  if (f.mFormatFlags & kAudioFormatFlagIsFloat) {
    if (bytes == 8) {
      double d = v;
      std::memcpy(p, &d, 8);
    } else if (bytes == 4) {
      std::memcpy(p, &v, 4);
    }
    return;
  }
  // Integers: round to nearest, saturating (NaN becomes 0).
  double scaled = std::isnan(v) ? 0 : static_cast<double>(v) * std::ldexp(1.0, int(f.mBitsPerChannel) - 1);
  double lo = -std::ldexp(1.0, int(f.mBitsPerChannel) - 1), hi = -lo - 1;
  int64_t n = static_cast<int64_t>(std::nearbyint(std::clamp(scaled, lo, hi)));
  for (UInt32 b = 0; b < bytes; ++b) p[b] = static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * b));
}

}  // namespace

SignalSource LoadSignal(const Signal& signal) {
  SignalSource source{.signal = signal};
  if (signal.kind == Signal::Kind::kWav)
    source.frames = std::make_shared<const std::vector<float>>(ReadWav(signal.wavPath));
  return source;
}

void SignalSource::Sample(uint64_t index, double rate, float* left, float* right) const {
  *left = *right = 0;
  switch (signal.kind) {
    case Signal::Kind::kSilence:
      return;
    case Signal::Kind::kTone: {
      double phase = std::fmod(static_cast<double>(index) * signal.frequency / rate, 1.0);
      *left = *right = static_cast<float>(signal.amplitude * std::sin(2 * M_PI * phase));
      return;
    }
    case Signal::Kind::kWav: {
      uint64_t count = frames ? frames->size() / 2 : 0;
      if (count == 0) return;
      if (signal.loop) index %= count;
      if (index >= count) return;
      *left = (*frames)[2 * index];
      *right = (*frames)[2 * index + 1];
      return;
    }
  }
}

bool IsInterleaved(const AudioStreamBasicDescription& f) { return !(f.mFormatFlags & kAudioFormatFlagIsNonInterleaved); }

void EncodeFrames(const float* source, UInt32 sourceChannels, UInt32 frames, const AudioStreamBasicDescription& f,
                  std::vector<std::vector<uint8_t>>* buffers) {
  UInt32 channels = std::max<UInt32>(f.mChannelsPerFrame, 1), bytes = SampleBytes(f);
  bool interleaved = IsInterleaved(f);
  buffers->resize(interleaved ? 1 : channels);
  for (auto& b : *buffers) b.assign(size_t(frames) * bytes * (interleaved ? channels : 1), 0);
  for (UInt32 i = 0; i < frames; ++i)
    for (UInt32 c = 0; c < channels; ++c) {
      const float* frame = source + size_t(i) * sourceChannels;
      float v = channels == 1 && sourceChannels == 2 ? (frame[0] + frame[1]) / 2 : c < sourceChannels ? frame[c] : 0.0f;
      uint8_t* p = interleaved ? (*buffers)[0].data() + (size_t(i) * channels + c) * bytes
                               : (*buffers)[c].data() + size_t(i) * bytes;
      PutSample(p, v, f);
    }
}

Tap::~Tap() {
  if (description) description->release();
}

bool Tap::Hears(const ProcessObject& process) const {
  const auto& ids = description->processes();
  const auto& bundles = description->bundleIDs();
  bool listed = std::find(ids.begin(), ids.end(), process.id) != ids.end() ||
                (!process.bundleId.empty() && std::find(bundles.begin(), bundles.end(), process.bundleId) != bundles.end());
  return description->isExclusive() ? !listed : listed;
}

unsigned RenderTap(Tap& tap, const std::map<AudioObjectID, ProcessObject>& processes, UInt32 frames, float* stereo) {
  std::fill(stereo, stereo + size_t(frames) * 2, 0.0f);
  unsigned heard = 0;
  for (const auto& [id, process] : processes) {
    if (!process.running || !tap.Hears(process)) continue;
    ++heard;
    uint64_t& cursor = tap.cursor[id];
    for (UInt32 i = 0; i < frames; ++i) {
      float l, r;
      process.source.Sample(cursor + i, tap.format.mSampleRate, &l, &r);
      stereo[2 * i] += l;
      stereo[2 * i + 1] += r;
    }
    cursor += frames;
  }
  return heard;
}

}  // namespace qrb::coreaudio
