#include "audio_properties.h"

namespace qrb::audio {

std::vector<AudioObjectID> ReadObjectList(AudioObjectID object, AudioObjectPropertySelector selector) {
  AudioObjectPropertyAddress address = GlobalAddress(selector);
  UInt32 size = 0;
  if (AudioObjectGetPropertyDataSize(object, &address, 0, nullptr, &size) != kAudioHardwareNoError ||
      size < sizeof(AudioObjectID))
    return {};
  std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), 0);
  size = static_cast<UInt32>(ids.size() * sizeof(AudioObjectID));
  if (AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, ids.data()) != kAudioHardwareNoError) return {};
  ids.resize(size / sizeof(AudioObjectID));
  return ids;
}

std::string ToStdString(CFStringRef text) {
  if (!text) return {};
  CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<size_t>(size), '\0');
  if (!CFStringGetCString(text, out.data(), size, kCFStringEncodingUTF8)) return {};
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::optional<std::string> ReadString(AudioObjectID object, AudioObjectPropertySelector selector,
                                      AudioObjectPropertyScope scope) {
  AudioObjectPropertyAddress address = GlobalAddress(selector, scope);
  CFStringRef text = nullptr;
  UInt32 size = sizeof text;
  if (AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, &text) != kAudioHardwareNoError || !text)
    return std::nullopt;
  std::string out = ToStdString(text);
  CFRelease(text);
  return out;
}

}  // namespace qrb::audio

namespace qrb::audio {

std::string NewUUIDText() {
  CFUUIDRef uuid = CFUUIDCreate(kCFAllocatorDefault);
  CFStringRef text = CFUUIDCreateString(kCFAllocatorDefault, uuid);
  std::string out = ToStdString(text);
  CFRelease(text);
  CFRelease(uuid);
  return out;
}

}  // namespace qrb::audio
