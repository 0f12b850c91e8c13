#include "stereo_capture_source.h"

#include "audio_properties.h"

namespace qrb::audio {
namespace {

const AudioObjectPropertyAddress kFormatAddress = GlobalAddress(kAudioTapPropertyFormat);

CFStringRef NewString(const std::string& text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

// {"name", "uid", "private": true, "taps": [{"uid": tap, "drift": true}]}
CFDictionaryRef NewAggregateDescription(const std::string& name, const std::string& uid, CFStringRef tapUID) {
  CFStringRef tapKeys[] = {CFSTR(kAudioSubTapUIDKey), CFSTR(kAudioSubTapDriftCompensationKey)};
  CFTypeRef tapValues[] = {tapUID, kCFBooleanTrue};
  CFDictionaryRef tap = CFDictionaryCreate(kCFAllocatorDefault, reinterpret_cast<const void**>(tapKeys),
                                           reinterpret_cast<const void**>(tapValues), 2,
                                           &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  const void* tapItems[] = {tap};
  CFArrayRef taps = CFArrayCreate(kCFAllocatorDefault, tapItems, 1, &kCFTypeArrayCallBacks);
  CFStringRef nameText = NewString(name), uidText = NewString(uid);
  CFStringRef keys[] = {CFSTR(kAudioAggregateDeviceNameKey), CFSTR(kAudioAggregateDeviceUIDKey),
                        CFSTR(kAudioAggregateDeviceIsPrivateKey), CFSTR(kAudioAggregateDeviceTapListKey)};
  CFTypeRef values[] = {nameText, uidText, kCFBooleanTrue, taps};
  CFDictionaryRef description = CFDictionaryCreate(
      kCFAllocatorDefault, reinterpret_cast<const void**>(keys), reinterpret_cast<const void**>(values), 4,
      &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFRelease(nameText);
  CFRelease(uidText);
  CFRelease(taps);
  CFRelease(tap);
  return description;
}

}  // namespace

StereoCaptureSource::~StereoCaptureSource() {
  if (tapDescription_) tapDescription_->release();
}

OSStatus StereoCaptureSource::ReadTapFormat(AudioStreamBasicDescription* format) const {
  return ReadScalarStatus(tapId_, kAudioTapPropertyFormat, format);
}

StartResult StereoCaptureSource::Fail(StartStep step, OSStatus status) {
  Teardown();
  return {step, status};
}

StartResult StereoCaptureSource::Start(CA::TapDescription* description, const std::string& aggregateName,
                                       const std::string& aggregateUID) {
  if (tapDescription_) tapDescription_->release();
  tapDescription_ = description->retain();
  if (OSStatus s = AudioHardwareCreateProcessTap(description, &tapId_)) {
    tapId_ = 0;
    return Fail(StartStep::kTap, s);
  }
  if (OSStatus s = ReadTapFormat(&format_)) return Fail(StartStep::kFormat, s);
  if (!IsSupportedCaptureFormat(format_)) return Fail(StartStep::kFormat, kAudioHardwareNoError);
  captureFormat_ = {.flags = format_.mFormatFlags, .bytesPerFrame = format_.mBytesPerFrame,
                    .channelsPerFrame = format_.mChannelsPerFrame, .bitsPerChannel = format_.mBitsPerChannel};

  CFStringRef tapUID = nullptr;
  AudioObjectPropertyAddress uidAddress = GlobalAddress(kAudioTapPropertyUID);
  UInt32 size = sizeof tapUID;
  OSStatus s = AudioObjectGetPropertyData(tapId_, &uidAddress, 0, nullptr, &size, &tapUID);
  if (s || !tapUID) return Fail(StartStep::kUID, s);

  CFDictionaryRef aggregate = NewAggregateDescription(aggregateName, aggregateUID, tapUID);
  s = AudioHardwareCreateAggregateDevice(aggregate, &aggregateId_);
  CFRelease(aggregate);
  CFRelease(tapUID);
  if (s) {
    aggregateId_ = 0;
    return Fail(StartStep::kStart, s);
  }
  if ((s = AudioDeviceCreateIOProcID(aggregateId_, Capture, this, &ioProc_))) {
    ioProc_ = nullptr;
    return Fail(StartStep::kStart, s);
  }
  running_.store(true, std::memory_order_release);
  if ((s = AudioDeviceStart(aggregateId_, ioProc_))) return Fail(StartStep::kStart, s);
  if ((s = AudioObjectAddPropertyListener(tapId_, &kFormatAddress, FormatListener, this)))
    return Fail(StartStep::kListener, s);
  listenerInstalled_ = true;
  return {};
}

OSStatus StereoCaptureSource::Teardown() {
  OSStatus first = kAudioHardwareNoError;
  auto note = [&](OSStatus s) {
    if (first == kAudioHardwareNoError) first = s;
    return s == kAudioHardwareNoError;
  };
  bool wasRunning = running_.exchange(false, std::memory_order_acq_rel);
  if (aggregateId_ && ioProc_) {
    if (wasRunning) note(AudioDeviceStop(aggregateId_, ioProc_));
    if (note(AudioDeviceDestroyIOProcID(aggregateId_, ioProc_))) ioProc_ = nullptr;
  }
  if (aggregateId_ && !ioProc_) {
    if (note(AudioHardwareDestroyAggregateDevice(aggregateId_))) aggregateId_ = 0;
  }
  if (tapId_ && !ioProc_ && !aggregateId_) {
    if (listenerInstalled_) {
      AudioObjectRemovePropertyListener(tapId_, &kFormatAddress, FormatListener, this);  // waits for a call in progress
      listenerInstalled_ = false;
    }
    if (note(AudioHardwareDestroyProcessTap(tapId_))) tapId_ = 0;
  }
  return first;
}

OSStatus StereoCaptureSource::ApplyTapDescription(CA::TapDescription* description) {
  AudioObjectPropertyAddress address = GlobalAddress(kAudioTapPropertyDescription);
  OSStatus s = AudioObjectSetPropertyData(tapId_, &address, 0, nullptr, sizeof description, &description);
  if (s) return s;
  if (description != tapDescription_) {
    description->retain();
    if (tapDescription_) tapDescription_->release();
    tapDescription_ = description;
  }
  return kAudioHardwareNoError;
}

OSStatus StereoCaptureSource::Capture(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                                      const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*, void* client) {
  auto* source = static_cast<StereoCaptureSource*>(client);
  if (!source || !source->running_.load(std::memory_order_acquire) ||
      source->formatChanged_.load(std::memory_order_acquire))
    return 0;
  WriteStereoCapture(source->ring_, input, source->captureFormat_);
  return 0;
}

OSStatus StereoCaptureSource::FormatListener(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* client) {
  auto* source = static_cast<StereoCaptureSource*>(client);
  AudioStreamBasicDescription now{};
  if (source->ReadTapFormat(&now) != kAudioHardwareNoError || CaptureFormatChanged(source->format_, now))
    source->formatChanged_.store(true, std::memory_order_release);
  return 0;
}

}  // namespace qrb::audio
