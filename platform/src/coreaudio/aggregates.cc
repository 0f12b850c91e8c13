// Aggregate devices over taps, made from a description dictionary.
#include <CoreFoundation/CoreFoundation.h>
#include <unistd.h>

#include "server.h"
#include "store.h"

namespace qrb::coreaudio {
namespace {

CFTypeRef Lookup(CFDictionaryRef dict, const char* key) {
  CFStringRef k = StdToCFString(key);
  CFTypeRef value = CFDictionaryGetValue(dict, k);
  CFRelease(k);
  return value;
}

std::string StringValue(CFDictionaryRef dict, const char* key) {
  CFTypeRef v = Lookup(dict, key);
  return v && CFGetTypeID(v) == CFStringGetTypeID() ? CFStringToStd(static_cast<CFStringRef>(v)) : std::string();
}

bool BoolValue(CFDictionaryRef dict, const char* key) {
  CFTypeRef v = Lookup(dict, key);
  if (!v) return false;
  if (CFGetTypeID(v) == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(v));
  int n = 0;
  if (CFGetTypeID(v) == CFNumberGetTypeID()) CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberIntType, &n);
  return n != 0;
}

std::vector<std::string> TapUIDs(CFDictionaryRef dict) {
  std::vector<std::string> uids;
  CFTypeRef v = Lookup(dict, kAudioAggregateDeviceTapListKey);
  if (!v || CFGetTypeID(v) != CFArrayGetTypeID()) return uids;
  auto list = static_cast<CFArrayRef>(v);
  for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
    CFTypeRef entry = CFArrayGetValueAtIndex(list, i);
    if (entry && CFGetTypeID(entry) == CFDictionaryGetTypeID()) {
      std::string uid = StringValue(static_cast<CFDictionaryRef>(entry), kAudioSubTapUIDKey);
      if (!uid.empty()) uids.push_back(uid);
    }
  }
  return uids;
}

}  // namespace
}  // namespace qrb::coreaudio

using namespace qrb::coreaudio;

extern "C" OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef description, AudioObjectID* outDevice) {
  Server& server = Server::Get();
  if (OSStatus s = server.Enter("AudioHardwareCreateAggregateDevice")) return s;
  if (!description || !outDevice || CFGetTypeID(description) != CFDictionaryGetTypeID())
    return kAudioHardwareIllegalOperationError;
  auto d = std::make_shared<Device>();
  d->aggregate = true;
  d->spec.uid = StringValue(description, kAudioAggregateDeviceUIDKey);
  d->spec.name = StringValue(description, kAudioAggregateDeviceNameKey);
  d->isPrivate = BoolValue(description, kAudioAggregateDeviceIsPrivateKey);
  d->tapUIDs = TapUIDs(description);
  if (d->spec.uid.empty()) return kAudioHardwareIllegalOperationError;
  for (const store::AggregateRecord& a : store::Aggregates())
    if (a.uid == d->spec.uid) return kAudioHardwareIllegalOperationError;
  d->id = server.NewObjectID();
  {
    std::lock_guard guard(server.mutex);
    for (auto& [id, other] : server.devices)
      if (other->spec.uid == d->spec.uid) return kAudioHardwareIllegalOperationError;
    for (auto& [id, tap] : server.taps)
      if (!d->tapUIDs.empty() && tap->uid == d->tapUIDs.front()) {
        d->spec.sampleRate = tap->format.mSampleRate;
        d->spec.inputChannels = tap->format.mChannelsPerFrame;
      }
    server.devices[d->id] = d;
  }
  store::PutAggregate({.id = d->id, .owner = getpid(), .uid = d->spec.uid, .name = d->spec.name,
                       .isPrivate = d->isPrivate, .tapUIDs = d->tapUIDs});
  *outDevice = d->id;
  NotifyPropertyChanged(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
  return kAudioHardwareNoError;
}

extern "C" OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID device) {
  Server& server = Server::Get();
  if (OSStatus s = server.Enter("AudioHardwareDestroyAggregateDevice")) return s;
  std::shared_ptr<Device> d = server.FindDevice(device);
  if (d && !d->aggregate) return kAudioHardwareBadDeviceError;
  if (d) {
    server.StopIO(d);  // its procedures stop being called
    std::lock_guard guard(server.mutex);
    server.devices.erase(device);
  }
  bool stored = store::RemoveAggregate(device);
  if (!d && !stored) return kAudioHardwareBadObjectError;
  NotifyPropertyChanged(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
  return kAudioHardwareNoError;
}
