// Makes a process tap and an aggregate device over it, prints their ids and
// exits without destroying them, as a crashed client would.
#include <CoreAudio/AudioHardwareTapping.h>

#include <cstdio>

int main() {
  CA::TapDescription* description = CA::TapDescription::alloc()->initStereoMixdownOfProcesses({});
  description->setName("left behind");
  AudioObjectID tap = 0, aggregate = 0;
  if (AudioHardwareCreateProcessTap(description, &tap) != 0) return 1;
  CFStringRef keys[] = {CFSTR(kAudioAggregateDeviceUIDKey), CFSTR(kAudioAggregateDeviceNameKey)};
  CFStringRef uid = CFStringCreateWithCString(nullptr, description->UUID().c_str(), kCFStringEncodingUTF8);
  CFTypeRef values[] = {uid, CFSTR("left behind")};
  CFDictionaryRef dict = CFDictionaryCreate(nullptr, reinterpret_cast<const void**>(keys),
                                            reinterpret_cast<const void**>(values), 2, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks);
  if (AudioHardwareCreateAggregateDevice(dict, &aggregate) != 0) return 1;
  std::printf("%u %u\n", tap, aggregate);
  CFRelease(dict);
  CFRelease(uid);
  description->release();
  return 0;
}
