// The external displays with the EDID identity and port of their I/O
// registry entry (found through the private display-information function),
// and the HDMI and DisplayPort audio outputs.
#include <CoreAudio/AudioHardware.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGDirectDisplay.h>
#include <IOKit/IOKitLib.h>
#include <sim/private_functions.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "output_view.h"

namespace OutputView {

namespace {

using DisplayCreateInfoDictionary = CFDictionaryRef (*)(uint32_t);

constexpr uint32_t kMaxDisplays = 32;

// Loaded once per process, whatever the outcome.
DisplayCreateInfoDictionary InfoFunction() {
  static std::once_flag once;
  static DisplayCreateInfoDictionary function = nullptr;
  std::call_once(once, [] {
    void* framework = qrb_private_dlopen("/System/Library/Frameworks/CoreDisplay.framework/CoreDisplay",
                                         RTLD_LAZY | RTLD_LOCAL);
    if (framework)
      function = reinterpret_cast<DisplayCreateInfoDictionary>(
          qrb_private_dlsym(framework, "CoreDisplay_DisplayCreateInfoDictionary"));
  });
  return function;
}

std::string StringOf(CFTypeRef value) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return {};
  const auto s = static_cast<CFStringRef>(value);
  const CFIndex max = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::string out(size_t(max), '\0');
  if (!CFStringGetCString(s, out.data(), max, kCFStringEncodingUTF8)) return {};
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The registry path of a display, empty when it cannot be told.
std::string DisplayLocation(CGDirectDisplayID id) {
  DisplayCreateInfoDictionary info = InfoFunction();
  if (!info) return {};
  CFDictionaryRef dict = info(id);
  if (!dict) return {};
  std::string path = StringOf(CFDictionaryGetValue(dict, CFSTR("IODisplayLocation")));
  CFRelease(dict);
  return path;
}

std::optional<NativeResult> ScreenEntry(CGDirectDisplayID id) {
  const std::string path = DisplayLocation(id);
  if (path.empty()) return std::nullopt;
  io_registry_entry_t entry = IORegistryEntryFromPath(kIOMainPortDefault, path.c_str());
  if (entry == IO_OBJECT_NULL) return std::nullopt;
  CFTypeRef edid = IORegistryEntryCreateCFProperty(entry, CFSTR("EDID UUID"), kCFAllocatorDefault, 0);
  CFTypeRef attributes = IORegistryEntryCreateCFProperty(entry, CFSTR("DisplayAttributes"), kCFAllocatorDefault, 0);
  IOObjectRelease(entry);
  std::optional<NativeResult> screen;
  const std::string edidText = StringOf(edid);
  if (!edidText.empty() && attributes && CFGetTypeID(attributes) == CFDictionaryGetTypeID()) {
    const void* port = CFDictionaryGetValue(static_cast<CFDictionaryRef>(attributes), CFSTR("PortID"));
    int64_t value = 0;
    if (port && CFGetTypeID(port) == CFNumberGetTypeID() &&
        CFNumberGetValue(static_cast<CFNumberRef>(port), kCFNumberSInt64Type, &value)) {
      NativeResult s;
      s.Add("displayId", id).Add("edid", edidText).Add("port", uint32_t(value));
      screen = std::move(s);
    }
  }
  if (edid) CFRelease(edid);
  if (attributes) CFRelease(attributes);
  return screen;
}

std::vector<NativeResult> Screens() {
  std::vector<NativeResult> screens;
  uint32_t count = 0;
  if (CGGetOnlineDisplayList(0, nullptr, &count) != kCGErrorSuccess || count == 0) return screens;
  CGDirectDisplayID ids[kMaxDisplays];
  count = std::min(count, kMaxDisplays);
  if (CGGetOnlineDisplayList(count, ids, &count) != kCGErrorSuccess) return screens;
  for (uint32_t i = 0; i < count; ++i) {
    if (CGDisplayIsBuiltin(ids[i])) continue;
    if (auto screen = ScreenEntry(ids[i])) screens.push_back(std::move(*screen));
  }
  return screens;
}

AudioObjectPropertyAddress Address(AudioObjectPropertySelector selector,
                                   AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  return AudioObjectPropertyAddress{selector, scope, kAudioObjectPropertyElementMain};
}

// Whether a device is an HDMI or DisplayPort device with output streams.
bool IsDisplayAudioOutput(AudioObjectID device) {
  UInt32 transport = 0, size = sizeof transport;
  const auto transportAddress = Address(kAudioDevicePropertyTransportType);
  if (AudioObjectGetPropertyData(device, &transportAddress, 0, nullptr, &size, &transport) != noErr) return false;
  if (transport != kAudioDeviceTransportTypeHDMI && transport != kAudioDeviceTransportTypeDisplayPort) return false;
  const auto streams = Address(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput);
  UInt32 streamBytes = 0;
  return AudioObjectGetPropertyDataSize(device, &streams, 0, nullptr, &streamBytes) == noErr && streamBytes != 0;
}

std::string DeviceUID(AudioObjectID device) {
  CFStringRef uid = nullptr;
  UInt32 size = sizeof uid;
  const auto address = Address(kAudioDevicePropertyDeviceUID);
  if (AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, &uid) != noErr || !uid) return {};
  std::string text = StringOf(uid);
  CFRelease(uid);
  return text;
}

std::vector<std::string> Outputs() {
  std::vector<std::string> outputs;
  const auto devices = Address(kAudioHardwarePropertyDevices);
  UInt32 size = 0;
  if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &devices, 0, nullptr, &size) != noErr || size == 0)
    return outputs;
  std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
  if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &devices, 0, nullptr, &size, ids.data()) != noErr)
    return outputs;
  ids.resize(size / sizeof(AudioObjectID));
  for (AudioObjectID device : ids) {
    if (!IsDisplayAudioOutput(device)) continue;
    std::string uid = DeviceUID(device);
    if (!uid.empty()) outputs.push_back(std::move(uid));
  }
  return outputs;
}

}  // namespace

NativeResult OutputViewCore::HdmiAudioInventory() {
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  NativeResult r;
  r.Add("screens", Screens()).Add("outputs", Outputs());
  pool->release();
  return r;
}

}  // namespace OutputView
