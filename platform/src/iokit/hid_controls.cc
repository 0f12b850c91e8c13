// The test controls of sim/hid.h: attaching, detaching and injecting into
// simulated HID devices, failures of the manager and the registry, and the
// event services' key mappings in the shared store.
#include <IOKit/hid/IOHIDLib.h>
#include <sim/hid.h>

#include <algorithm>
#include <functional>

#include "../windowserver/server_state.h"
#include "hid_event_path.h"
#include "hid_store.h"
#include "hid_world.h"

using namespace qrb::iokit::hid_devices;

namespace {

constexpr char kRoot[] = "IOService:/AppleHIDDevices/";

void Put(CFMutableDictionaryRef d, const char* key, CFTypeRef value) {
  CFStringRef k = Key(key);
  CFDictionarySetValue(d, k, value);
  CFRelease(k);
  CFRelease(value);
}
void PutNumber(CFMutableDictionaryRef d, const char* key, int64_t v) {
  Put(d, key, CFNumberCreate(nullptr, kCFNumberSInt64Type, &v));
}
void PutText(CFMutableDictionaryRef d, const char* key, const std::string& v) {
  Put(d, key, CFStringCreateWithCString(nullptr, v.c_str(), kCFStringEncodingUTF8));
}
CFMutableDictionaryRef NewDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

CFDictionaryRef DeviceProperties(const sh::Device& d) {
  CFMutableDictionaryRef p = NewDictionary();
  if (d.vendorId) PutNumber(p, kIOHIDVendorIDKey, *d.vendorId);
  if (d.productId) PutNumber(p, kIOHIDProductIDKey, *d.productId);
  if (d.locationId) PutNumber(p, kIOHIDLocationIDKey, *d.locationId);
  if (d.transport) PutText(p, kIOHIDTransportKey, *d.transport);
  if (d.product) PutText(p, kIOHIDProductKey, *d.product);
  if (d.serial) PutText(p, kIOHIDSerialNumberKey, *d.serial);
  if (d.uniqueId) PutText(p, kIOHIDPhysicalDeviceUniqueIDKey, *d.uniqueId);
  if (d.builtIn) Put(p, kIOHIDBuiltInKey, CFRetain(*d.builtIn ? kCFBooleanTrue : kCFBooleanFalse));
  PutNumber(p, kIOHIDPrimaryUsagePageKey, d.primaryUsagePage);
  PutNumber(p, kIOHIDPrimaryUsageKey, d.primaryUsage);
  return p;
}

void EnterEntry(const std::string& path, std::optional<uint64_t> id, CFDictionaryRef base) {
  CFMutableDictionaryRef p = base ? CFDictionaryCreateMutableCopy(nullptr, 0, base) : NewDictionary();
  PutText(p, kPathKey, path);
  if (id) PutNumber(p, kIdKey, int64_t(*id));
  qrb::iokit::SetEntry(path, p);
  CFRelease(p);
}

bool IsKeyUsage(uint32_t page) { return page == 7 || page == 0x0C; }

// True when the service's mapping turns the key into usage 0.
bool RemappedToNothing(uint64_t serviceId, uint32_t page, uint32_t usage) {
  if (!IsKeyUsage(page)) return false;
  auto record = qrb::iokit::hid_store::Find(serviceId);
  if (!record || !record->mapping || CFGetTypeID(record->mapping.get()) != CFArrayGetTypeID()) return false;
  CFArrayRef list = CFArrayRef(record->mapping.get());
  const int64_t source = int64_t((uint64_t(page) << 32) | usage);
  CFStringRef srcKey = Key("HIDKeyboardModifierMappingSrc"), dstKey = Key("HIDKeyboardModifierMappingDst");
  bool none = false;
  for (CFIndex i = 0; i < CFArrayGetCount(list) && !none; ++i) {
    const void* entry = CFArrayGetValueAtIndex(list, i);
    if (CFGetTypeID(entry) != CFDictionaryGetTypeID()) continue;
    const void* src = CFDictionaryGetValue(CFDictionaryRef(entry), srcKey);
    const void* dst = CFDictionaryGetValue(CFDictionaryRef(entry), dstKey);
    int64_t s = -1, d = -1;
    if (src && CFGetTypeID(src) == CFNumberGetTypeID()) CFNumberGetValue(CFNumberRef(src), kCFNumberSInt64Type, &s);
    if (dst && CFGetTypeID(dst) == CFNumberGetTypeID()) CFNumberGetValue(CFNumberRef(dst), kCFNumberSInt64Type, &d);
    none = s == source && d == 0;
  }
  CFRelease(srcKey);
  CFRelease(dstKey);
  return none;
}

// Changes the stored event service `serviceId`; false when the store has none.
bool ChangeService(uint64_t serviceId, const std::function<void(qrb::iokit::hid_store::Service&)>& change) {
  bool found = false;
  qrb::iokit::hid_store::Transact([&](std::vector<qrb::iokit::hid_store::Service>& services) {
    for (auto& s : services)
      if (s.id == serviceId) {
        change(s);
        found = true;
      }
    return found;
  });
  return found;
}

}  // namespace

namespace qrb::sim::hid {

void Reset() {
  World& w = TheWorld();
  {
    std::lock_guard lock(w.mutex);
    for (const Record& r : w.devices) {
      for (const std::string& e : r.entries) qrb::iokit::RemoveEntry(e);
      qrb::iokit::RemoveEntry(r.path);
    }
    w.devices.clear();
    for (IOHIDManagerRef m : w.managers) m->devices.clear();
    w.failCreate = false;
    w.failOpen.reset();
    w.registryReadable = true;
  }
  qrb::iokit::hid_store::Transact([](auto& services) {
    services.clear();
    return true;
  });
}

uint64_t Attach(const Device& device) {
  World& w = TheWorld();
  Record r;
  {
    std::lock_guard lock(w.mutex);
    r.spec = device;
    r.id = device.registryId ? device.registryId : w.nextId++;
    if (device.eventService) r.serviceId = device.serviceId ? device.serviceId : w.nextId++;
    for (uint64_t& other : r.spec.otherDescendants)
      if (!other) other = w.nextId++;
  }
  r.path = kRoot + std::to_string(r.id);
  r.properties = Ref<CFDictionaryRef>(DeviceProperties(device));
  EnterEntry(r.path, r.id, r.properties.get());
  if (r.serviceId) {
    r.entries.push_back(r.path + "/" + std::to_string(r.serviceId));
    EnterEntry(r.entries.back(), r.serviceId, nullptr);
    qrb::iokit::hid_store::Transact([&](std::vector<qrb::iokit::hid_store::Service>& services) {
      std::erase_if(services, [&](const auto& s) { return s.id == r.serviceId; });
      qrb::iokit::hid_store::Service s;
      s.id = r.serviceId;
      s.properties = r.properties;
      services.push_back(std::move(s));
      return true;
    });
  }
  for (uint64_t other : r.spec.otherDescendants) {
    r.entries.push_back(r.path + "/" + std::to_string(other));
    EnterEntry(r.entries.back(), other, nullptr);
  }
  if (device.unreadableDescendant) {
    r.entries.push_back(r.path + "/unreadable");
    EnterEntry(r.entries.back(), std::nullopt, nullptr);
  }
  std::lock_guard lock(w.mutex);
  w.devices.push_back(r);
  for (IOHIDManagerRef m : w.managers) Offer(m, w.devices.back());
  return r.id;
}

bool Detach(uint64_t registryId) {
  World& w = TheWorld();
  Record r;
  {
    std::lock_guard lock(w.mutex);
    auto it = std::find_if(w.devices.begin(), w.devices.end(), [&](const Record& d) { return d.id == registryId; });
    if (it == w.devices.end()) return false;
    r = *it;
    w.devices.erase(it);
    for (const std::string& e : r.entries) qrb::iokit::RemoveEntry(e);
    qrb::iokit::RemoveEntry(r.path);
    for (IOHIDManagerRef m : w.managers) {
      auto held = std::find_if(m->devices.begin(), m->devices.end(), [&](const auto& d) { return d.get()->id == r.id; });
      if (held == m->devices.end()) continue;
      Ref<IOHIDDeviceRef> device = *held;
      m->devices.erase(held);
      Report(m, [device](IOHIDManagerRef m) {
        if (m->removalCallback) m->removalCallback(m->removalContext, kIOReturnSuccess, m, device.get());
      });
    }
  }
  if (r.serviceId)
    qrb::iokit::hid_store::Transact([&](std::vector<qrb::iokit::hid_store::Service>& services) {
      return std::erase_if(services, [&](const auto& s) { return s.id == r.serviceId; }) > 0;
    });
  return true;
}

std::optional<uint64_t> ServiceOf(uint64_t registryId) {
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  const Record* r = FindRecord(w, registryId);
  if (!r || !r->serviceId) return std::nullopt;
  return r->serviceId;
}

bool Inject(uint64_t registryId, uint32_t usagePage, uint32_t usage, int64_t value, std::optional<uint32_t> type) {
  uint64_t serviceId = 0;
  {
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    const Record* r = FindRecord(w, registryId);
    if (!r) return false;
    auto fits = [&](const Element& e) {
      return e.usagePage == usagePage && e.usage == usage && (!type || e.type == *type);
    };
    const auto& elements = r->spec.elements;
    const auto at = std::find_if(elements.begin(), elements.end(), fits);
    if (at == elements.end()) return false;
    const size_t index = size_t(at - elements.begin());
    // Outputs and features make no input events.
    serviceId = at->type < kIOHIDElementTypeOutput ? r->serviceId : 0;
    for (IOHIDManagerRef m : w.managers) {
      for (const auto& d : m->devices) {
        if (d.get()->id != registryId || index >= d.get()->elements.size()) continue;
        // A device that a manager has seized reports to that manager only.
        if (m->seized) serviceId = 0;
        auto* v = new __IOHIDValue;
        v->device = d;
        v->element = d.get()->elements[index];
        v->value = value;
        Ref<IOHIDValueRef> held(v);
        Report(m, [held](IOHIDManagerRef m) {
          if (m->valueCallback) m->valueCallback(m->valueContext, kIOReturnSuccess, m, held.get());
        });
      }
    }
  }
  if (!serviceId) return true;
  if (RemappedToNothing(serviceId, usagePage, usage)) {
    qrb::cg::CountRemappedKey();
    return true;
  }
  qrb::cg::PostDeviceEvent({.sender = serviceId, .usagePage = usagePage, .usage = usage, .value = value});
  return true;
}

void FailNextManagerCreate() {
  std::lock_guard lock(TheWorld().mutex);
  TheWorld().failCreate = true;
}

void FailNextManagerOpen(int32_t ioReturn) {
  std::lock_guard lock(TheWorld().mutex);
  TheWorld().failOpen = ioReturn;
}

void SetRegistryReadable(bool readable) {
  std::lock_guard lock(TheWorld().mutex);
  TheWorld().registryReadable = readable;
}

std::vector<ManagerState> Managers() {
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  std::vector<ManagerState> out;
  for (IOHIDManagerRef m : w.managers)
    out.push_back({.open = m->open, .seized = m->seized, .scheduled = m->scheduled, .options = m->options,
                   .devices = m->devices.size()});
  return out;
}

std::vector<ServiceState> Services() {
  std::vector<ServiceState> out;
  for (const auto& s : qrb::iokit::hid_store::Load())
    out.push_back({.id = s.id,
                   .mappingJson = s.mapping ? qrb::iokit::hid_store::ToJson(s.mapping.get()) : std::nullopt,
                   .setAttempts = s.attempts,
                   .refusedSets = s.refused});
  return out;
}

bool SetMapping(uint64_t serviceId, const std::optional<std::string>& json) {
  Ref<CFTypeRef> value;
  if (json && !(value = qrb::iokit::hid_store::FromJson(*json))) return false;
  return ChangeService(serviceId, [&](qrb::iokit::hid_store::Service& s) { s.mapping = value; });
}

bool RefuseMappingSets(uint64_t serviceId, int count) {
  return ChangeService(serviceId, [&](qrb::iokit::hid_store::Service& s) { s.refuse = count; });
}

}  // namespace qrb::sim::hid
