// Output streams: physical formats that change some time after a client sets
// them, hog mode and mixing (all three shared with other processes by device
// UID), and the recording of what the IO procedures wrote.
#include <algorithm>
#include <cstring>
#include <thread>

#include "device_state.h"
#include "server.h"

namespace qrb::coreaudio {
namespace {

constexpr size_t kMaxRecording = 64u << 20;

// The state a device starts in, from its fixed description.
device_state::State Initial(const Device& d) {
  const auto& spec = d.spec;
  return {.hogOwner = -1, .mixing = true,
          .physicalFormat = spec.physicalFormat.mFormatID ? spec.physicalFormat : AvailableFormats(spec).front()};
}

// Applies a requested format once its delay has passed, unless a later request came.
void ApplyLater(std::weak_ptr<Device> weak, AudioStreamBasicDescription format, unsigned request, int delayMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  auto d = weak.lock();
  if (!d) return;
  Server& s = Server::Get();
  {
    std::lock_guard guard(s.mutex);
    if (d->formatRequests != request) return;
    d->physicalFormat = format;
  }
  device_state::Update(d->spec.uid, Initial(*d), [&](device_state::State& st) {
    st.physicalFormat = format;
    return true;
  });
  NotifyPropertyChanged(d->outputStream, kAudioStreamPropertyPhysicalFormat);
  NotifyPropertyChanged(d->outputStream, kAudioStreamPropertyVirtualFormat);
}

}  // namespace

AudioStreamBasicDescription VirtualFormat(const AudioStreamBasicDescription& physical) {
  if (physical.mFormatID != kAudioFormatLinearPCM) return physical;
  UInt32 channels = physical.mChannelsPerFrame;
  return {.mSampleRate = physical.mSampleRate, .mFormatID = kAudioFormatLinearPCM,
          .mFormatFlags = kAudioFormatFlagsNativeFloatPacked, .mBytesPerPacket = 4 * channels,
          .mFramesPerPacket = 1, .mBytesPerFrame = 4 * channels, .mChannelsPerFrame = channels,
          .mBitsPerChannel = 32, .mReserved = 0};
}

std::vector<AudioStreamBasicDescription> AvailableFormats(const sim::audio_server::DeviceSpec& spec) {
  if (!spec.outputFormats.empty()) return spec.outputFormats;
  return {sim::audio_server::PCMFormat(spec.sampleRate, spec.outputChannels, 32, true, true)};
}

bool SameFormat(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
  return a.mSampleRate == b.mSampleRate && a.mFormatID == b.mFormatID && a.mFormatFlags == b.mFormatFlags &&
         a.mBytesPerPacket == b.mBytesPerPacket && a.mFramesPerPacket == b.mFramesPerPacket &&
         a.mBytesPerFrame == b.mBytesPerFrame && a.mChannelsPerFrame == b.mChannelsPerFrame &&
         a.mBitsPerChannel == b.mBitsPerChannel;
}

void InitOutputStream(Server& server, Device& d) {
  if (d.spec.outputChannels == 0 && d.spec.outputFormats.empty()) return;
  d.outputStream = server.NewObjectID();
  for (UInt32 i = 0; i < d.spec.leadingInputStreams; ++i) d.leadingStreams.push_back(server.NewObjectID());
  // Another process may already have changed the device.
  d.physicalFormat = device_state::Get(d.spec.uid, Initial(d)).physicalFormat;
  if (d.physicalFormat.mSampleRate > 0) d.spec.sampleRate = d.physicalFormat.mSampleRate;
  d.spec.outputChannels = d.physicalFormat.mChannelsPerFrame;
}

bool DeviceStream(const Device& d, AudioObjectID stream, UInt32* direction) {
  if (stream == 0) return false;
  if (stream == d.outputStream) return *direction = 0, true;
  if (stream == d.inputStream ||
      std::find(d.leadingStreams.begin(), d.leadingStreams.end(), stream) != d.leadingStreams.end())
    return *direction = 1, true;
  return false;
}

OSStatus SetPhysicalFormat(const std::shared_ptr<Device>& d, UInt32 size, const void* data) {
  if (size != sizeof(AudioStreamBasicDescription) || !data) return kAudioHardwareBadPropertySizeError;
  AudioStreamBasicDescription format;
  std::memcpy(&format, data, sizeof format);
  std::vector<AudioStreamBasicDescription> available = AvailableFormats(d->spec);
  if (std::none_of(available.begin(), available.end(), [&](const auto& f) { return SameFormat(f, format); }))
    return kAudioDeviceUnsupportedFormatError;
  Server& s = Server::Get();
  unsigned request;
  {
    std::lock_guard guard(s.mutex);
    request = ++d->formatRequests;
  }
  int delay = d->spec.physicalFormatDelayMs;
  if (delay < 0) return kAudioHardwareNoError;  // the device never confirms
  std::thread(ApplyLater, std::weak_ptr<Device>(d), format, request, delay).detach();
  return kAudioHardwareNoError;
}

sim::audio_server::SharedDeviceState SharedStateOf(const Device& d) {
  device_state::State st = device_state::Get(d.spec.uid, Initial(d));
  return {.hogOwner = st.hogOwner, .mixing = st.mixing, .physicalFormat = st.physicalFormat};
}

pid_t HogOwner(const Device& d) { return device_state::Get(d.spec.uid, Initial(d)).hogOwner; }
bool Mixing(const Device& d) { return device_state::Get(d.spec.uid, Initial(d)).mixing; }

OSStatus SetHogMode(const Device& d, UInt32 size, const void* data) {
  if (size != sizeof(pid_t) || !data) return kAudioHardwareBadPropertySizeError;
  pid_t wanted;
  std::memcpy(&wanted, data, sizeof wanted);
  if (wanted != -1 && wanted != getpid()) return kAudioHardwareIllegalOperationError;
  OSStatus status = kAudioHardwareNoError;
  device_state::Update(d.spec.uid, Initial(d), [&](device_state::State& st) {
    // Only a free device can be taken, and only its owner hands it back.
    if (st.hogOwner != -1 && st.hogOwner != getpid()) {
      status = kAudioDevicePermissionsError;
      return false;
    }
    st.hogOwner = wanted;
    return true;
  });
  if (status == kAudioHardwareNoError) NotifyPropertyChanged(d.id, kAudioDevicePropertyHogMode);
  return status;
}

OSStatus SetMixing(const Device& d, UInt32 size, const void* data) {
  if (d.spec.mixing == sim::audio_server::DeviceSpec::Mixing::kAbsent) return kAudioHardwareUnknownPropertyError;
  if (d.spec.mixing == sim::audio_server::DeviceSpec::Mixing::kFixed) return kAudioHardwareIllegalOperationError;
  if (size != sizeof(UInt32) || !data) return kAudioHardwareBadPropertySizeError;
  UInt32 value;
  std::memcpy(&value, data, sizeof value);
  device_state::Update(d.spec.uid, Initial(d), [&](device_state::State& st) {
    st.mixing = value != 0;
    return true;
  });
  NotifyPropertyChanged(d.id, kAudioDevicePropertySupportsMixing);
  return kAudioHardwareNoError;
}

void RecordOutput(Device& d, const AudioBufferList& output) {
  if (!d.spec.recordOutput) return;
  std::lock_guard guard(d.recordMutex);
  for (UInt32 i = 0; i < output.mNumberBuffers; ++i) {
    const AudioBuffer& b = output.mBuffers[i];
    size_t n = std::min<size_t>(b.mDataByteSize, kMaxRecording - std::min(kMaxRecording, d.recorded.size()));
    const auto* bytes = static_cast<const uint8_t*>(b.mData);
    d.recorded.insert(d.recorded.end(), bytes, bytes + n);
  }
}

}  // namespace qrb::coreaudio
