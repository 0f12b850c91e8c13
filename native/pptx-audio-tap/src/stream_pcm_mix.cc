#include "stream_pcm_mix.h"

#include <CoreAudio/AudioHardwareTapping.h>
#include <audio_properties.h>
#include <sample_conversion.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app_tap.h"
#include "audio_objects.h"

namespace qrb::app_tap {

uint32_t StreamMixRing::Read(uint32_t maxFrames, float* out) {
  uint64_t r = readFrames_.load(std::memory_order_relaxed);
  const uint64_t w = writeFrames_.load(std::memory_order_acquire);
  if (w - r > kStreamRingFrames) {
    // The writer lapped the reader: the oldest frames are gone.
    droppedFrames_.fetch_add(w - kStreamRingFrames - r);
    r = w - kStreamRingFrames;
  }
  uint32_t n = uint32_t(std::min<uint64_t>(w - r, maxFrames));
  for (uint32_t k = 0; k < n; ++k) {
    const size_t slot = size_t((r + k) % kStreamRingFrames) * 2;
    out[2 * k] = samples_[slot].load(std::memory_order_relaxed);
    out[2 * k + 1] = samples_[slot + 1].load(std::memory_order_relaxed);
  }
  // Frames below claim - capacity may have been overwritten during the copy.
  std::atomic_thread_fence(std::memory_order_acquire);
  const uint64_t claim = claimFrames_.load(std::memory_order_relaxed);
  if (claim > r + kStreamRingFrames) {
    const uint32_t lost = uint32_t(std::min<uint64_t>(n, claim - kStreamRingFrames - r));
    std::memmove(out, out + 2 * size_t(lost), sizeof(float) * 2 * size_t(n - lost));
    droppedFrames_.fetch_add(lost);
    r += lost;
    n -= lost;
  }
  readFrames_.store(r + n, std::memory_order_release);
  return n;
}

void StreamMixRing::Reset() {
  writeFrames_.store(0);
  claimFrames_.store(0);
  readFrames_.store(0);
  droppedFrames_.store(0);
}

namespace {

struct SampleReader {
  AudioFormatFlags flags;
  UInt32 bytes;     // bytes per sample as the format says
  bool filter;      // the stream build's value filter

  float At(const AudioBuffer& b, size_t index) const {
    const size_t size = std::max<UInt32>(1, bytes);
    if (!b.mData || (index + 1) * size > b.mDataByteSize) return 0;
    const float v = audio::ConvertSample(static_cast<const uint8_t*>(b.mData) + index * size, flags, bytes,
                                         audio::OtherFloatWidths::kAsInteger);
    if (filter && (!std::isfinite(v) || std::fabs(v) > 16.0f)) return 0;
    return v;
  }
};

void WriteInterleaved(StreamMixRing& ring, const AudioBuffer& b, const AudioStreamBasicDescription& f,
                      const SampleReader& read, Build build) {
  const UInt32 frameSize = std::max<UInt32>(1, f.mBytesPerFrame);
  if (b.mDataByteSize < frameSize) return;
  const UInt32 channels = build == Build::kStream ? f.mChannelsPerFrame : b.mNumberChannels;
  const size_t stride = std::max<UInt32>(1, channels);
  const bool stereo = channels > 1;
  ring.Write(b.mDataByteSize / frameSize, [&](uint32_t i, float& left, float& right) {
    left = read.At(b, i * stride);
    right = stereo ? read.At(b, i * stride + 1) : left;
  });
}

void WritePlanar(StreamMixRing& ring, const AudioBuffer& l, const AudioBuffer& r, const SampleReader& read,
                 Build build) {
  if (!l.mData || !r.mData) return;
  const UInt32 sampleSize = std::max<UInt32>(1, read.bytes);
  const UInt32 frames = std::min(l.mDataByteSize, r.mDataByteSize) / sampleSize;
  if (frames < 1) return;
  const size_t strideL = build == Build::kStream ? 1 : std::max<UInt32>(1, l.mNumberChannels);
  const size_t strideR = build == Build::kStream ? 1 : std::max<UInt32>(1, r.mNumberChannels);
  ring.Write(frames, [&](uint32_t i, float& left, float& right) {
    left = read.At(l, i * strideL);
    right = read.At(r, i * strideR);
  });
}

}  // namespace

void WriteStreamBuffers(StreamMixRing& ring, const AudioBufferList* input, const AudioStreamBasicDescription& format,
                        Build build) {
  if (!input || input->mNumberBuffers == 0) return;
  const SampleReader read{format.mFormatFlags, format.mBitsPerChannel / 8, build == Build::kStream};
  if (input->mNumberBuffers == 1)
    WriteInterleaved(ring, input->mBuffers[0], format, read, build);
  else
    WritePlanar(ring, input->mBuffers[0], input->mBuffers[1], read, build);
}

OSStatus StreamPcmMix::IOProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                              const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*, void* clientData) {
  auto* mix = static_cast<StreamPcmMix*>(clientData);
  if (!input || !mix || !mix->running_.load(std::memory_order_acquire)) return 0;
  if (mix->format_.mFormatID != kAudioFormatLinearPCM) return 0;
  WriteStreamBuffers(mix->ring_, input, mix->format_, mix->build_);
  return 0;
}

StreamMixStart StreamPcmMix::Start(const std::vector<AudioObjectID>& processObjects, bool mute,
                                   const std::string& name) {
  Destroy();
  StreamMixStart result;
  result.processes = unsigned(processObjects.size());
  if (processObjects.empty()) return result;
  CA::TapDescription* description = CA::TapDescription::alloc()->initStereoMixdownOfProcesses(processObjects);
  description->setName("Ostrel Stream PCM");
  description->setPrivate(false);
  description->setMuteBehavior(mute ? CA::TapMuteBehaviorMutedWhenTapped : CA::TapMuteBehaviorUnmuted);
  result.status = AudioHardwareCreateProcessTap(description, &tap_);
  description->release();
  if (result.status != kAudioHardwareNoError) {
    tap_ = 0;
    result.outcome = StreamMixStart::Outcome::kTapCreateFailed;
    return result;
  }
  AudioObjectPropertyAddress formatAddress = audio::GlobalAddress(kAudioTapPropertyFormat);
  UInt32 size = sizeof(format_);
  if (AudioObjectGetPropertyData(tap_, &formatAddress, 0, nullptr, &size, &format_) != kAudioHardwareNoError ||
      format_.mFormatID != kAudioFormatLinearPCM) {
    Destroy();
    result.outcome = StreamMixStart::Outcome::kFormatFailed;
    return result;
  }
  CFStringRef tapUID = nullptr;
  if (ReadTapUID(tap_, &tapUID) != kAudioHardwareNoError) {
    Destroy();
    result.outcome = StreamMixStart::Outcome::kUIDFailed;
    return result;
  }
  result.outcome = StreamMixStart::Outcome::kStarted;
  const std::string uid = StreamMixAggregateUID(build_, name);
  if (build_ == Build::kPresentation) DestroyAggregateWithUID(uid);
  CFDictionaryRef aggregateDescription = NewAggregateDescription("Ostrel Stream PCM", uid, true, tapUID);
  CFRelease(tapUID);
  result.status = AudioHardwareCreateAggregateDevice(aggregateDescription, &aggregate_);
  CFRelease(aggregateDescription);
  if (result.status == kAudioHardwareNoError) {
    aggregateUID_ = uid;
    audio::ReadScalar(aggregate_, kAudioDevicePropertyNominalSampleRate, &sampleRate_);
    if (format_.mSampleRate > 0) sampleRate_ = format_.mSampleRate;
    result.status = AudioDeviceCreateIOProcID(aggregate_, &StreamPcmMix::IOProc, this, &ioProcId_);
  } else {
    aggregate_ = 0;
  }
  if (result.status == kAudioHardwareNoError) {
    running_.store(true, std::memory_order_release);
    result.status = AudioDeviceStart(aggregate_, ioProcId_);
  } else {
    ioProcId_ = nullptr;
  }
  if (result.status != kAudioHardwareNoError) Destroy();
  result.sampleRate = sampleRate_;
  result.format = format_;
  return result;
}

void StreamPcmMix::Destroy() {
  running_.store(false, std::memory_order_release);
  if (aggregate_ && ioProcId_) {
    AudioDeviceStop(aggregate_, ioProcId_);
    AudioDeviceDestroyIOProcID(aggregate_, ioProcId_);
  }
  ioProcId_ = nullptr;
  if (aggregate_) AudioHardwareDestroyAggregateDevice(aggregate_);
  if (tap_) AudioHardwareDestroyProcessTap(tap_);
  aggregate_ = tap_ = 0;
  aggregateUID_.clear();
  ring_.Reset();
  format_ = AudioStreamBasicDescription{};
}

void StreamPcmMix::Forget(const std::vector<AudioObjectID>& destroyed) {
  const auto gone = [&](AudioObjectID id) {
    return id != 0 && std::find(destroyed.begin(), destroyed.end(), id) != destroyed.end();
  };
  const bool lostTap = gone(tap_), lostAggregate = gone(aggregate_);
  if (!lostTap && !lostAggregate) return;
  // A mix without its tap or device delivers nothing: stop what is left, and
  // never destroy the ids the audio server has taken back.
  if (lostTap) tap_ = 0;
  if (lostAggregate) {
    running_.store(false, std::memory_order_release);
    aggregate_ = 0;
    ioProcId_ = nullptr;
  }
  Destroy();
}

StreamMixRead StreamPcmMix::Read(uint32_t maxFrames, float* out) {
  StreamMixRead r;
  r.frames = ring_.Read(maxFrames, out);
  r.sampleRate = sampleRate_;
  r.droppedFrames = ring_.droppedFrames();
  return r;
}

}  // namespace qrb::app_tap
