// The simulated HID devices' objects (devices, elements, values) and the
// registry walks that find them: matching services and entry iterators.
#include <IOKit/hid/IOHIDLib.h>

#include "../windowserver/server_state.h"
#include "hid_registry.h"
#include "hid_world.h"

namespace qrb::iokit::hid_devices {

World& TheWorld() {
  static auto* w = new World;
  return *w;
}

Record* FindRecord(World& w, uint64_t id) {
  for (Record& r : w.devices)
    if (r.id == id) return &r;
  return nullptr;
}

IOHIDDeviceRef NewDevice(const Record& r) {
  if (r.spec.failCreate) return nullptr;
  auto* d = new __IOHIDDevice;
  d->id = r.id;
  d->properties = r.properties;
  d->service = IORegistryEntryFromPath(kIOMainPortDefault, r.path.c_str());
  for (const sh::Element& e : r.spec.elements) {
    auto* element = new __IOHIDElement;
    element->device = d;
    element->element = e;
    d->elements.push_back(element);
  }
  return d;
}

namespace {

CFTypeRef CopyEntryProperty(io_registry_entry_t entry, const char* key) {
  CFStringRef k = Key(key);
  CFTypeRef v = IORegistryEntryCreateCFProperty(entry, k, nullptr, 0);
  CFRelease(k);
  return v;
}

io_iterator_t NewIterator(World& w, std::vector<std::string> paths) {
  const io_object_t id = w.nextIterator++;
  w.iterators.emplace(id, std::make_pair(std::move(paths), size_t(0)));
  return id;
}

}  // namespace

}  // namespace qrb::iokit::hid_devices

using namespace qrb::iokit::hid_devices;

namespace qrb::iokit {

bool ReleaseIterator(uint32_t object) {
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  return w.iterators.erase(object) > 0;
}

}  // namespace qrb::iokit

extern "C" {

IOReturnCode IOServiceGetMatchingServices(io_main_port_t, CFDictionaryRef matching, io_iterator_t* existing) {
  if (!existing) {
    if (matching) CFRelease(matching);
    return kIOReturnError;
  }
  *existing = IO_OBJECT_NULL;
  if (!matching) return kIOReturnError;
  CFStringRef hid = Key(kIOHIDDeviceKey);
  const void* cls = CFDictionaryGetValue(matching, CFSTR("IOProviderClass"));
  const bool devices = cls && CFEqual(cls, hid);
  CFRelease(hid);
  CFRelease(matching);
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  if (!w.registryReadable) return kIOReturnError;
  std::vector<std::string> paths;
  if (devices)
    for (const Record& r : w.devices) paths.push_back(r.path);
  *existing = NewIterator(w, std::move(paths));
  return kIOReturnSuccess;
}

io_object_t IOIteratorNext(io_iterator_t iterator) {
  for (;;) {
    std::string path;
    {
      World& w = TheWorld();
      std::lock_guard lock(w.mutex);
      auto it = w.iterators.find(iterator);
      if (it == w.iterators.end() || it->second.second >= it->second.first.size()) return IO_OBJECT_NULL;
      path = it->second.first[it->second.second++];
    }
    // An entry that has gone since the iterator was made is passed over.
    if (io_object_t entry = IORegistryEntryFromPath(kIOMainPortDefault, path.c_str())) return entry;
  }
}

IOReturnCode IORegistryEntryGetRegistryEntryID(io_registry_entry_t entry, uint64_t* entryID) {
  CFTypeRef v = CopyEntryProperty(entry, kIdKey);
  int64_t id = 0;
  const bool ok = v && CFGetTypeID(v) == CFNumberGetTypeID() && CFNumberGetValue(CFNumberRef(v), kCFNumberSInt64Type, &id);
  if (v) CFRelease(v);
  if (!ok || !entryID) return kIOReturnError;
  *entryID = uint64_t(id);
  return kIOReturnSuccess;
}

IOReturnCode IORegistryEntryCreateIterator(io_registry_entry_t entry, const char* plane, IOOptionBits options,
                                           io_iterator_t* iterator) {
  if (!iterator || !plane || std::string(plane) != kIOServicePlane) return kIOReturnError;
  CFTypeRef v = CopyEntryProperty(entry, kPathKey);
  if (!v || CFGetTypeID(v) != CFStringGetTypeID()) {
    if (v) CFRelease(v);
    return kIOReturnError;
  }
  char buffer[512] = {};
  CFStringGetCString(CFStringRef(v), buffer, sizeof buffer, kCFStringEncodingUTF8);
  CFRelease(v);
  const std::string path = buffer;
  std::vector<std::string> below = qrb::iokit::EntriesBelow(path);
  if (!(options & kIORegistryIterateRecursively))
    std::erase_if(below, [&](const std::string& p) { return p.find('/', path.size() + 1) != std::string::npos; });
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  *iterator = NewIterator(w, std::move(below));
  return kIOReturnSuccess;
}

CFTypeID IOHIDDeviceGetTypeID(void) { return __IOHIDDevice::StaticTypeID(); }

IOHIDDeviceRef IOHIDDeviceCreate(CFAllocatorRef, io_service_t service) {
  uint64_t id = 0;
  if (IORegistryEntryGetRegistryEntryID(service, &id) != kIOReturnSuccess) return nullptr;
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  const Record* r = FindRecord(w, id);
  return r ? NewDevice(*r) : nullptr;
}

CFTypeRef IOHIDDeviceGetProperty(IOHIDDeviceRef device, CFStringRef key) {
  auto* d = qrb::cf::Cast<__IOHIDDevice>(device);
  return d && key ? CFDictionaryGetValue(d->properties.get(), key) : nullptr;
}

io_service_t IOHIDDeviceGetService(IOHIDDeviceRef device) {
  auto* d = qrb::cf::Cast<__IOHIDDevice>(device);
  return d ? d->service : IO_OBJECT_NULL;
}

CFArrayRef IOHIDDeviceCopyMatchingElements(IOHIDDeviceRef device, CFDictionaryRef, IOOptionBits) {
  auto* d = qrb::cf::Cast<__IOHIDDevice>(device);
  if (!d) return nullptr;
  std::vector<const void*> values(d->elements.begin(), d->elements.end());
  return CFArrayCreate(nullptr, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks);
}

IOHIDDeviceRef IOHIDElementGetDevice(IOHIDElementRef element) {
  auto* e = qrb::cf::Cast<__IOHIDElement>(element);
  return e ? e->device : nullptr;
}
IOHIDElementType IOHIDElementGetType(IOHIDElementRef element) {
  auto* e = qrb::cf::Cast<__IOHIDElement>(element);
  return e ? e->element.type : 0;
}
uint32_t IOHIDElementGetUsagePage(IOHIDElementRef element) {
  auto* e = qrb::cf::Cast<__IOHIDElement>(element);
  return e ? e->element.usagePage : 0;
}
uint32_t IOHIDElementGetUsage(IOHIDElementRef element) {
  auto* e = qrb::cf::Cast<__IOHIDElement>(element);
  return e ? e->element.usage : 0;
}

IOHIDElementRef IOHIDValueGetElement(IOHIDValueRef value) {
  auto* v = qrb::cf::Cast<__IOHIDValue>(value);
  return v ? v->element : nullptr;
}
CFIndex IOHIDValueGetIntegerValue(IOHIDValueRef value) {
  auto* v = qrb::cf::Cast<__IOHIDValue>(value);
  return v ? CFIndex(v->value) : 0;
}

}  // extern "C"
