#include "clicker_device.h"

#include <ApplicationServices/AXTrust.h>

#include <map>

namespace qrb_clicker {

namespace {

CFStringRef Key(const char* text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

CFTypeRef Property(IOHIDDeviceRef device, const char* key) {
  CFStringRef k = Key(key);
  CFTypeRef v = IOHIDDeviceGetProperty(device, k);
  CFRelease(k);
  return v;
}

}  // namespace

std::string utf8(CFTypeRef value) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return "";
  CFStringRef s = CFStringRef(value);
  const CFIndex capacity = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::string buffer(size_t(capacity), '\0');
  if (!CFStringGetCString(s, buffer.data(), capacity, kCFStringEncodingUTF8)) return "";
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

uint32_t numberProperty(IOHIDDeviceRef device, const char* key) {
  CFTypeRef v = Property(device, key);
  if (!v) return 0;
  if (CFGetTypeID(v) == CFBooleanGetTypeID()) return CFBooleanGetValue(CFBooleanRef(v)) ? 1 : 0;
  if (CFGetTypeID(v) != CFNumberGetTypeID()) return 0;
  int64_t n = 0;
  CFNumberGetValue(CFNumberRef(v), kCFNumberSInt64Type, &n);
  return uint32_t(uint64_t(n));
}

std::string stringProperty(IOHIDDeviceRef device, const char* key) { return utf8(Property(device, key)); }

uint64_t registryID(IOHIDDeviceRef device) {
  uint64_t id = 0;
  const io_service_t service = IOHIDDeviceGetService(device);
  if (!service || IORegistryEntryGetRegistryEntryID(service, &id) != kIOReturnSuccess) return 0;
  return id;
}

Device describe(IOHIDDeviceRef device) {
  Device d;
  d.vendorId = numberProperty(device, kIOHIDVendorIDKey);
  d.productId = numberProperty(device, kIOHIDProductIDKey);
  d.locationId = numberProperty(device, kIOHIDLocationIDKey);
  d.builtIn = numberProperty(device, kIOHIDBuiltInKey) != 0;
  d.name = stringProperty(device, kIOHIDProductKey);
  d.transport = stringProperty(device, kIOHIDTransportKey);
  d.serial = stringProperty(device, kIOHIDSerialNumberKey);
  d.uniqueId = stringProperty(device, kIOHIDPhysicalDeviceUniqueIDKey);
  d.id = keyFor(d);
  return d;
}

std::string keyFor(const Device& d) {
  const std::string identity = d.locationId ? std::to_string(d.locationId) : !d.uniqueId.empty() ? d.uniqueId : d.serial;
  return d.transport + ":" + std::to_string(d.vendorId) + ":" + std::to_string(d.productId) + ":" + identity;
}

bool safe(const Device& d) {
  if (d.productId == 0 || d.builtIn) return false;
  if (d.vendorId == 0 || d.vendorId == kAppleVendorId) return false;
  if (d.transport != "USB" && d.transport != "Bluetooth" && d.transport != "Bluetooth Low Energy") return false;
  return d.locationId != 0 || !d.uniqueId.empty() || !d.serial.empty();
}

std::vector<Device> listReceivers() {
  std::vector<Device> out;
  io_iterator_t iterator = IO_OBJECT_NULL;
  if (IOServiceGetMatchingServices(kIOMainPortDefault, IOServiceMatching(kIOHIDDeviceKey), &iterator) !=
      kIOReturnSuccess)
    return out;
  std::map<std::string, Device> receivers;
  while (io_object_t service = IOIteratorNext(iterator)) {
    IOHIDDeviceRef device = IOHIDDeviceCreate(kCFAllocatorDefault, service);
    IOObjectRelease(service);
    if (!device) continue;
    Device d = describe(device);
    CFRelease(device);
    if (!safe(d)) continue;
    auto [it, inserted] = receivers.try_emplace(d.id, d);
    if (inserted)
      it->second.interfaces = 1;
    else
      ++it->second.interfaces;
  }
  IOObjectRelease(iterator);
  for (auto& [key, d] : receivers) out.push_back(std::move(d));
  return out;
}

std::string permission(bool request) {
  if (request) {
    if (IOHIDCheckAccess(kIOHIDRequestTypeListenEvent) != kIOHIDAccessTypeGranted)
      IOHIDRequestAccess(kIOHIDRequestTypeListenEvent);
    if (!AXIsProcessTrusted()) {
      const void* keys[] = {kAXTrustedCheckOptionPrompt};
      const void* values[] = {kCFBooleanTrue};
      CFDictionaryRef options = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                                   &kCFTypeDictionaryValueCallBacks);
      AXIsProcessTrustedWithOptions(options);
      CFRelease(options);
    }
  }
  if (!AXIsProcessTrusted()) return "accessibility-required";
  switch (IOHIDCheckAccess(kIOHIDRequestTypeListenEvent)) {
    case kIOHIDAccessTypeGranted: return "granted";
    case kIOHIDAccessTypeDenied: return "denied";
    default: return "not-determined";
  }
}

}  // namespace qrb_clicker
