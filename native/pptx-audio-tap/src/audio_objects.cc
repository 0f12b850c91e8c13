#include "audio_objects.h"

#include <audio_properties.h>

#include "app_tap.h"

namespace qrb::app_tap {

namespace {

void SetText(CFMutableDictionaryRef d, const char* key, const std::string& text) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  CFStringRef v = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  CFDictionarySetValue(d, k, v);
  CFRelease(k);
  CFRelease(v);
}

void SetValue(CFMutableDictionaryRef d, const char* key, CFTypeRef value) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  CFDictionarySetValue(d, k, value);
  CFRelease(k);
}

CFMutableDictionaryRef NewDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

}  // namespace

CFDictionaryRef NewAggregateDescription(const std::string& name, const std::string& uid, bool isPrivate,
                                        CFStringRef tapUID) {
  CFMutableDictionaryRef subTap = NewDictionary();
  SetValue(subTap, kAudioSubTapUIDKey, tapUID);
  SetValue(subTap, kAudioSubTapDriftCompensationKey, kCFBooleanTrue);
  CFMutableArrayRef taps = CFArrayCreateMutable(nullptr, 1, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(taps, subTap);
  CFRelease(subTap);
  CFMutableDictionaryRef d = NewDictionary();
  SetText(d, kAudioAggregateDeviceNameKey, name);
  SetText(d, kAudioAggregateDeviceUIDKey, uid);
  SetValue(d, kAudioAggregateDeviceIsPrivateKey, isPrivate ? kCFBooleanTrue : kCFBooleanFalse);
  SetValue(d, kAudioAggregateDeviceTapListKey, taps);
  CFRelease(taps);
  return d;
}

OSStatus ReadTapUID(AudioObjectID tap, CFStringRef* uid) {
  *uid = nullptr;
  AudioObjectPropertyAddress address = audio::GlobalAddress(kAudioTapPropertyUID);
  UInt32 size = sizeof(CFStringRef);
  OSStatus status = AudioObjectGetPropertyData(tap, &address, 0, nullptr, &size, uid);
  if (status != kAudioHardwareNoError) return status;
  return *uid ? kAudioHardwareNoError : kBadObjectStatus;
}

}  // namespace qrb::app_tap
