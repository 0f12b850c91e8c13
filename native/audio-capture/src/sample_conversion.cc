#include "sample_conversion.h"

#include <algorithm>

namespace qrb::audio {
namespace {

// The sample at byte offset in a buffer; 0 when it has no data or the sample
// would end beyond it.
float SampleAt(const AudioBuffer& buffer, size_t offset, const CaptureFormat& f, UInt32 sampleBytes) {
  if (!buffer.mData || sampleBytes == 0 || offset + sampleBytes > buffer.mDataByteSize) return 0;
  return ConvertSample(static_cast<const uint8_t*>(buffer.mData) + offset, f.flags, sampleBytes);
}

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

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
  for (UInt32 i = 0; i < frames; ++i) {
    float left, right;
    if (interleaved) {
      size_t at = i * stride;
      left = SampleAt(first, at, f, sampleBytes);
      right = f.channelsPerFrame >= 2 ? SampleAt(first, at + sampleBytes, f, sampleBytes) : left;
    } else {
      left = SampleAt(first, size_t(i) * sampleBytes, f, sampleBytes);
      right = SampleAt(second, size_t(i) * sampleBytes, f, sampleBytes);
    }
    ring.WriteFrame([&](float* slot) {
      slot[0] = Finite(left);
      slot[1] = Finite(right);
    });
  }
}

}  // namespace qrb::audio
