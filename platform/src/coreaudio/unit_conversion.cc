#include "unit_conversion.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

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

bool Planar(const AudioStreamBasicDescription& f) { return f.mFormatFlags & kAudioFormatFlagIsNonInterleaved; }

AVSampleFormat SampleFormatOf(const AudioStreamBasicDescription& f) {
  AVSampleFormat packed = (f.mFormatFlags & kAudioFormatFlagIsFloat) ? AV_SAMPLE_FMT_FLT
                          : f.mBitsPerChannel == 16                  ? AV_SAMPLE_FMT_S16
                                                                     : AV_SAMPLE_FMT_S32;
  return Planar(f) ? av_get_planar_sample_fmt(packed) : packed;
}

}  // namespace

UnitConverter::~UnitConverter() { swr_free(&swr_); }

bool UnitConverter::Supports(const AudioStreamBasicDescription& f) {
  if (f.mFormatID != kAudioFormatLinearPCM) return f.mFormatID != 0 && f.mBytesPerFrame > 0;
  if (f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > 64 || (f.mFormatFlags & kAudioFormatFlagIsBigEndian)) return false;
  if (f.mFormatFlags & kAudioFormatFlagIsFloat) return f.mBitsPerChannel == 32;
  return (f.mFormatFlags & kAudioFormatFlagIsSignedInteger) && (f.mBitsPerChannel == 16 || f.mBitsPerChannel == 32);
}

void UnitConverter::Pull(const AudioStreamBasicDescription& uf, const AURenderCallbackStruct& callback,
                         const AudioTimeStamp* time, UInt32 frames) {
  const bool planar = Planar(uf);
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
}

void UnitConverter::Unpack(const AudioStreamBasicDescription& uf, UInt32 frames) {
  const bool planar = Planar(uf);
  const UInt32 bytes = uf.mBitsPerChannel / 8, channels = uf.mChannelsPerFrame;
  unitFloats_.resize(size_t(frames) * channels);
  for (UInt32 i = 0; i < frames; ++i)
    for (UInt32 c = 0; c < channels; ++c) {
      const uint8_t* p = planar ? planes_[c].data() + size_t(i) * bytes
                                : planes_[0].data() + size_t(i) * uf.mBytesPerFrame + size_t(c) * bytes;
      unitFloats_[size_t(i) * channels + c] = SampleAt(p, uf);
    }
}

bool UnitConverter::Configure(const AudioStreamBasicDescription& uf, const AURenderCallbackStruct& callback,
                              double deviceRate) {
  bool same = swr_ && !std::memcmp(&uf, &swrFormat_, sizeof uf) && deviceRate == swrDeviceRate_ &&
              callback.inputProc == swrCallback_.inputProc && callback.inputProcRefCon == swrCallback_.inputProcRefCon;
  if (same) return true;
  swr_free(&swr_);
  pending_.clear();
  AVChannelLayout layout;
  av_channel_layout_default(&layout, int(uf.mChannelsPerFrame));
  int ok = swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_FLT, int(deviceRate), &layout, SampleFormatOf(uf),
                               int(uf.mSampleRate), 0, nullptr);
  av_channel_layout_uninit(&layout);
  if (ok < 0 || swr_init(swr_) < 0) {
    swr_free(&swr_);
    return false;
  }
  swrFormat_ = uf;
  swrCallback_ = callback;
  swrDeviceRate_ = deviceRate;
  return true;
}

bool UnitConverter::Resample(const AudioStreamBasicDescription& uf, const AURenderCallbackStruct& callback,
                             double deviceRate, const AudioTimeStamp* time, UInt32 frames) {
  if (!Configure(uf, callback, deviceRate)) return false;
  const size_t channels = uf.mChannelsPerFrame;
  // The resampler's filter holds frames back at first; pull until the cycle is full.
  for (int pulls = 0; pending_.size() < frames * channels && pulls < 4; ++pulls) {
    int64_t missing = int64_t(frames) - int64_t(pending_.size() / channels);
    int in = int(av_rescale_rnd(missing, int64_t(uf.mSampleRate), int64_t(deviceRate), AV_ROUND_UP)) + 16;
    Pull(uf, callback, time, UInt32(in));
    const uint8_t* inPlanes[64];
    for (size_t i = 0; i < planes_.size(); ++i) inPlanes[i] = planes_[i].data();
    int capacity = swr_get_out_samples(swr_, in);
    size_t had = pending_.size();
    pending_.resize(had + size_t(std::max(capacity, 0)) * channels);
    uint8_t* outPlane = reinterpret_cast<uint8_t*>(pending_.data() + had);
    int got = swr_convert(swr_, &outPlane, capacity, inPlanes, in);
    pending_.resize(had + size_t(std::max(got, 0)) * channels);
  }
  size_t take = std::min(pending_.size(), frames * channels);
  unitFloats_.assign(frames * channels, 0.0f);
  std::copy(pending_.begin(), pending_.begin() + take, unitFloats_.begin());
  pending_.erase(pending_.begin(), pending_.begin() + take);
  return true;
}

OSStatus UnitConverter::Render(const AudioStreamBasicDescription& uf, const AURenderCallbackStruct& callback,
                               const AudioStreamBasicDescription& df, float volume, const AudioTimeStamp* time,
                               AudioBufferList* out) {
  AudioBuffer& target = out->mBuffers[0];
  if (!callback.inputProc || df.mBytesPerFrame == 0) return 0;
  const UInt32 frames = target.mDataByteSize / df.mBytesPerFrame;
  if (df.mFormatID != kAudioFormatLinearPCM) {  // compressed: the bytes as given
    if (uf.mSampleRate != df.mSampleRate) return 0;
    Pull(uf, callback, time, frames);
    std::memcpy(target.mData, planes_[0].data(), std::min<size_t>(planes_[0].size(), target.mDataByteSize));
    return 0;
  }
  if (uf.mSampleRate == df.mSampleRate) {
    Pull(uf, callback, time, frames);
    Unpack(uf, frames);
  } else if (!Resample(uf, callback, df.mSampleRate, time, frames)) {
    return 0;
  }
  auto* dst = static_cast<float*>(target.mData);
  const UInt32 channels = uf.mChannelsPerFrame, shared = std::min(channels, df.mChannelsPerFrame);
  for (UInt32 i = 0; i < frames; ++i)
    for (UInt32 c = 0; c < shared; ++c)
      dst[size_t(i) * df.mChannelsPerFrame + c] = unitFloats_[size_t(i) * channels + c] * volume;
  return 0;
}

}  // namespace qrb::coreaudio
