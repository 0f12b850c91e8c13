#include "unit_conversion.h"

#include <algorithm>
#include <cstring>

namespace qrb::coreaudio {
namespace {

float SampleAt(const uint8_t* p, const AudioStreamBasicDescription& f) {
  if (f.mFormatFlags & kAudioFormatFlagIsFloat) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  if (f.mBitsPerChannel == 16) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return float(v) / 32768.0f;
  }
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return float(double(v) / 2147483648.0);
}

}  // namespace

bool UnitConverter::Supports(const AudioStreamBasicDescription& f) {
  if (f.mFormatID != kAudioFormatLinearPCM) return f.mFormatID != 0 && f.mBytesPerFrame > 0;
  if (f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > 64 || (f.mFormatFlags & kAudioFormatFlagIsBigEndian)) return false;
  if (f.mFormatFlags & kAudioFormatFlagIsFloat) return f.mBitsPerChannel == 32;
  return (f.mFormatFlags & kAudioFormatFlagIsSignedInteger) && (f.mBitsPerChannel == 16 || f.mBitsPerChannel == 32);
}

OSStatus UnitConverter::Render(const AudioStreamBasicDescription& uf, const AURenderCallbackStruct& callback,
                               const AudioStreamBasicDescription& df, float volume, const AudioTimeStamp* time,
                               AudioBufferList* out) {
  AudioBuffer& target = out->mBuffers[0];
  if (!callback.inputProc || df.mBytesPerFrame == 0 || uf.mSampleRate != df.mSampleRate) return 0;
  const UInt32 frames = target.mDataByteSize / df.mBytesPerFrame;
  const bool planar = uf.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
  const UInt32 bytes = uf.mBitsPerChannel / 8, channels = uf.mChannelsPerFrame;
  const size_t nPlanes = planar ? channels : 1;
  const size_t planeBytes = size_t(frames) * (planar ? bytes : uf.mBytesPerFrame);
  planes_.resize(nPlanes);
  listBytes_.assign(offsetof(AudioBufferList, mBuffers) + nPlanes * sizeof(AudioBuffer), 0);
  auto* list = reinterpret_cast<AudioBufferList*>(listBytes_.data());
  list->mNumberBuffers = UInt32(nPlanes);
  for (size_t i = 0; i < nPlanes; ++i) {
    planes_[i].assign(planeBytes, 0);
    list->mBuffers[i] = {planar ? 1 : channels, UInt32(planeBytes), planes_[i].data()};
  }
  AudioUnitRenderActionFlags flags = 0;
  callback.inputProc(callback.inputProcRefCon, &flags, time, 0, frames, list);
  if (df.mFormatID != kAudioFormatLinearPCM) {  // compressed: the bytes as given
    std::memcpy(target.mData, planes_[0].data(), std::min<size_t>(planeBytes, target.mDataByteSize));
    return 0;
  }
  auto* dst = static_cast<float*>(target.mData);
  const UInt32 shared = std::min(channels, df.mChannelsPerFrame);
  for (UInt32 i = 0; i < frames; ++i)
    for (UInt32 c = 0; c < shared; ++c) {
      const uint8_t* p = planar ? planes_[c].data() + size_t(i) * bytes
                                : planes_[0].data() + size_t(i) * uf.mBytesPerFrame + size_t(c) * bytes;
      dst[size_t(i) * df.mChannelsPerFrame + c] = SampleAt(p, uf) * volume;
    }
  return 0;
}

}  // namespace qrb::coreaudio
