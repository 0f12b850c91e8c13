#include "sample_conversion.h"

#include <algorithm>
#include <type_traits>

namespace qrb::audio {
namespace {

// The sample at byte offset in a buffer; 0 when it has no data or the sample
// would end beyond it.
float SampleAt(const AudioBuffer& buffer, size_t offset, const CaptureFormat& f, UInt32 sampleBytes) {
  if (!buffer.mData || sampleBytes == 0 || offset + sampleBytes > buffer.mDataByteSize) return 0;
  return ConvertSample(static_cast<const uint8_t*>(buffer.mData) + offset, f.flags, sampleBytes);
}

// Branch-free, so that conversion loops vectorise: v - v is 0 only for finite v.
float Finite(float v) { return v - v == 0.0f ? v : 0.0f; }

}  // namespace

bool IsSupportedCaptureFormat(const AudioStreamBasicDescription& f) {
  if (f.mFormatID != kAudioFormatLinearPCM || f.mSampleRate < 8000 || f.mSampleRate > 192000) return false;
  if (f.mFormatFlags & kAudioFormatFlagIsBigEndian) return false;
  if (f.mFormatFlags & kAudioFormatFlagIsFloat) return f.mBitsPerChannel == 32 || f.mBitsPerChannel == 64;
  return (f.mFormatFlags & kAudioFormatFlagIsSignedInteger) && (f.mBitsPerChannel == 16 || f.mBitsPerChannel == 32);
}

bool CaptureFormatChanged(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
  return a.mSampleRate != b.mSampleRate || a.mFormatFlags != b.mFormatFlags || a.mBitsPerChannel != b.mBitsPerChannel ||
         a.mChannelsPerFrame != b.mChannelsPerFrame || a.mBytesPerFrame != b.mBytesPerFrame;
}

namespace {

// Loads one native little-endian sample of a known type as a float.
template <class T>
float Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::is_same_v<T, int16_t>) return static_cast<float>(v) * 3.0517578125e-05f;
  else if constexpr (std::is_same_v<T, int32_t>) return static_cast<float>(v) * 4.656612873077393e-10f;
  else return static_cast<float>(v);
}

// The frames whose samples all lie inside their buffers and have data: these
// take the fast path, the rest the checked one.
struct Layout {
  const AudioBuffer* left;
  const AudioBuffer* right;
  size_t leftStep, rightStep;  // bytes from one frame's sample to the next
  size_t rightOffset;          // of the right sample within its frame
};

uint32_t FramesInside(const Layout& l, uint32_t frames, UInt32 sampleBytes) {
  auto inside = [&](const AudioBuffer& b, size_t step, size_t offset) -> uint64_t {
    if (!b.mData || b.mDataByteSize < offset + sampleBytes) return 0;
    return (b.mDataByteSize - offset - sampleBytes) / step + 1;
  };
  uint64_t n = std::min(inside(*l.left, l.leftStep, 0), inside(*l.right, l.rightStep, l.rightOffset));
  return static_cast<uint32_t>(std::min<uint64_t>(n, frames));
}

template <class T>
QRB_VECTOR_CLONES void FillRun(float* __restrict slots, const uint8_t* __restrict left, const uint8_t* __restrict right, size_t leftStep,
             size_t rightStep, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    slots[2 * i] = Finite(Load<T>(left + i * leftStep));
    slots[2 * i + 1] = Finite(Load<T>(right + i * rightStep));
  }
}

// Interleaved stereo: the samples are the slots' values in the same order.
template <class T>
QRB_VECTOR_CLONES void FillStereoRun(float* __restrict slots, const uint8_t* __restrict samples, uint32_t count) {
  for (uint32_t j = 0; j < 2 * count; ++j) slots[j] = Finite(Load<T>(samples + j * sizeof(T)));
}

template <class T>
void WriteFast(StereoCaptureRing& ring, const Layout& l, uint32_t frames) {
  const uint8_t* left = static_cast<const uint8_t*>(l.left->mData);
  const uint8_t* right = static_cast<const uint8_t*>(l.right->mData) + l.rightOffset;
  if (l.left == l.right && l.leftStep == 2 * sizeof(T) && l.rightStep == l.leftStep && l.rightOffset == sizeof(T)) {
    ring.WriteRuns(frames, [&](float* slots, uint32_t first, uint32_t count) {
      FillStereoRun<T>(slots, left + first * l.leftStep, count);
    });
    return;
  }
  ring.WriteRuns(frames, [&](float* slots, uint32_t first, uint32_t count) {
    FillRun<T>(slots, left + first * l.leftStep, right + first * l.rightStep, l.leftStep, l.rightStep, count);
  });
}

}  // namespace

void WriteStereoCapture(StereoCaptureRing& ring, const AudioBufferList* input, const CaptureFormat& f) {
  if (!input || input->mNumberBuffers < 1) return;
  const UInt32 sampleBytes = f.bitsPerChannel / 8;
  const bool interleaved = !(f.flags & kAudioFormatFlagIsNonInterleaved);
  const UInt32 unit = interleaved ? f.bytesPerFrame : sampleBytes;
  if (unit == 0) return;
  const AudioBuffer& first = input->mBuffers[0];
  UInt32 frames = first.mDataByteSize / unit;
  const bool twoBuffers = input->mNumberBuffers > 1;
  if (!interleaved && twoBuffers && sampleBytes) frames = std::min(frames, input->mBuffers[1].mDataByteSize / sampleBytes);
  const AudioBuffer& second = twoBuffers ? input->mBuffers[1] : first;
  const size_t stride = size_t(sampleBytes) * std::max<UInt32>(f.channelsPerFrame, 1);
  const Layout layout = interleaved
      ? Layout{&first, &first, stride, stride, f.channelsPerFrame >= 2 ? size_t(sampleBytes) : 0}
      : Layout{&first, &second, sampleBytes, sampleBytes, 0};

  uint32_t fast = sampleBytes ? FramesInside(layout, frames, sampleBytes) : 0;
  const bool isFloat = f.flags & kAudioFormatFlagIsFloat, isInt = f.flags & kAudioFormatFlagIsSignedInteger;
  if (isFloat && sampleBytes == 4) WriteFast<float>(ring, layout, fast);
  else if (isFloat && sampleBytes == 8) WriteFast<double>(ring, layout, fast);
  else if (!isFloat && isInt && sampleBytes == 2) WriteFast<int16_t>(ring, layout, fast);
  else if (!isFloat && isInt && sampleBytes == 4) WriteFast<int32_t>(ring, layout, fast);
  else fast = 0;  // every sample of other formats is 0: the checked path gives that

  // The checked path: samples beyond a buffer or without data are 0.
  ring.WriteFrames(frames - fast, [&](float* slot, uint32_t k) {
    const uint32_t i = fast + k;
    float left = SampleAt(first, i * layout.leftStep, f, sampleBytes);
    float right = interleaved ? (f.channelsPerFrame >= 2 ? SampleAt(first, i * stride + sampleBytes, f, sampleBytes) : left)
                              : SampleAt(second, size_t(i) * sampleBytes, f, sampleBytes);
    slot[0] = Finite(left);
    slot[1] = Finite(right);
  });
}

}  // namespace qrb::audio
