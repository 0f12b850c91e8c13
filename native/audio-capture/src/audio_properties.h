// Reading audio-server properties in the global scope, main element.
#pragma once
#include <CoreAudio/AudioHardware.h>

#include <optional>
#include <string>
#include <vector>

namespace qrb::audio {

inline AudioObjectPropertyAddress GlobalAddress(AudioObjectPropertySelector selector,
                                                AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  return {selector, scope, kAudioObjectPropertyElementMain};
}

// A list of 32-bit ids: size first, then the data; empty on any failure.
std::vector<AudioObjectID> ReadObjectList(AudioObjectID object, AudioObjectPropertySelector selector);

template <class T>
OSStatus ReadScalarStatus(AudioObjectID object, AudioObjectPropertySelector selector, T* value) {
  AudioObjectPropertyAddress address = GlobalAddress(selector);
  UInt32 size = sizeof(T);
  OSStatus status = AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, value);
  if (status == kAudioHardwareNoError && size != sizeof(T)) status = kAudioHardwareBadPropertySizeError;
  return status;
}

template <class T>
bool ReadScalar(AudioObjectID object, AudioObjectPropertySelector selector, T* value) {
  return ReadScalarStatus(object, selector, value) == kAudioHardwareNoError;
}

// A CFString property as UTF-8; nothing when unreadable or absent.
std::optional<std::string> ReadString(AudioObjectID object, AudioObjectPropertySelector selector,
                                      AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal);
std::string ToStdString(CFStringRef text);

}  // namespace qrb::audio

namespace qrb::audio {
// A freshly generated upper-case UUID text.
std::string NewUUIDText();
}  // namespace qrb::audio
