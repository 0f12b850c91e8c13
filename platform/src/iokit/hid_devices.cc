// The simulated HID devices: their registry entries and services, device
// objects with elements, values, the HID manager, and the test controls of
// sim/hid.h. Devices live in this process; their event services go to the
// shared store (hid_store.h) so other processes see them.
#include <CoreFoundation/CFRuntime.h>
#include <IOKit/hid/IOHIDLib.h>
#include <dispatch/dispatch.h>
#include <sim/hid.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "../windowserver/server_state.h"
#include "hid_event_path.h"
#include "hid_registry.h"
#include "hid_store.h"

namespace sh = qrb::sim::hid;
using qrb::cf::Ref;

namespace {

constexpr char kPathKey[] = "qrb.registry.path";
constexpr char kIdKey[] = "IORegistryEntryID";
constexpr char kRoot[] = "IOService:/AppleHIDDevices/";
constexpr uint64_t kFirstId = 0x100000a00;
constexpr io_object_t kFirstIterator = 0x40000000u;

CFStringRef Key(const char* text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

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

struct Record {
  uint64_t id = 0, serviceId = 0;
  sh::Device spec;
  std::string path;
  Ref<CFDictionaryRef> properties;  // as the device reports them
  std::vector<std::string> entries;  // its registry entries below the device
};

constexpr char kDeviceName[] = "IOHIDDevice";
constexpr char kElementName[] = "IOHIDElement";
constexpr char kValueName[] = "IOHIDValue";
constexpr char kManagerName[] = "IOHIDManager";

}  // namespace

struct __IOHIDElement : qrb::cf::TypedObject<kElementName> {
  IOHIDDeviceRef device = nullptr;  // the device that owns the element
  sh::Element element;
};

struct __IOHIDDevice : qrb::cf::TypedObject<kDeviceName> {
  ~__IOHIDDevice() override {
    for (IOHIDElementRef e : elements) CFRelease(e);
    if (service) IOObjectRelease(service);
  }
  uint64_t id = 0;
  Ref<CFDictionaryRef> properties;
  std::vector<IOHIDElementRef> elements;  // one reference each
  io_service_t service = IO_OBJECT_NULL;
};

struct __IOHIDValue : qrb::cf::TypedObject<kValueName> {
  Ref<IOHIDDeviceRef> device;  // keeps the element alive
  IOHIDElementRef element = nullptr;
  int64_t value = 0;
};

struct __IOHIDManager : qrb::cf::TypedObject<kManagerName> {
  ~__IOHIDManager() override;
  uint32_t options = 0;
  Ref<CFDictionaryRef> matching;
  IOHIDValueCallback valueCallback = nullptr;
  void* valueContext = nullptr;
  IOHIDDeviceCallback matchCallback = nullptr, removalCallback = nullptr;
  void* matchContext = nullptr;
  void* removalContext = nullptr;
  Ref<CFRunLoopSourceRef> source{qrb::cf::CreateRunLoopSource()};
  bool scheduled = false, open = false, seized = false;
  std::vector<Ref<IOHIDDeviceRef>> devices;
};

namespace {

struct World {
  std::mutex mutex;
  std::vector<Record> devices;  // attached, in registry order
  std::vector<IOHIDManagerRef> managers;  // live managers, not retained
  std::map<io_object_t, std::pair<std::vector<std::string>, size_t>> iterators;
  io_object_t nextIterator = kFirstIterator;
  uint64_t nextId = kFirstId;
  bool failCreate = false, registryReadable = true;
  std::optional<IOReturn> failOpen;
};

World& TheWorld() {
  static auto* w = new World;
  return *w;
}

Record* FindRecord(World& w, uint64_t id) {
  for (Record& r : w.devices)
    if (r.id == id) return &r;
  return nullptr;
}

bool Matches(CFDictionaryRef matching, CFDictionaryRef properties) {
  if (!matching) return true;
  const CFIndex n = CFDictionaryGetCount(matching);
  std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
  CFDictionaryGetKeysAndValues(matching, keys.data(), values.data());
  for (CFIndex i = 0; i < n; ++i) {
    const void* v = CFDictionaryGetValue(properties, keys[size_t(i)]);
    if (!v || !CFEqual(v, values[size_t(i)])) return false;
  }
  return true;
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

// A device object for an attached device (one reference), or null.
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

// Runs `work` with the manager on the main queue while it is open and scheduled.
void Report(IOHIDManagerRef m, std::function<void(IOHIDManagerRef)> work) {
  CFRetain(m);
  qrb::cf::SignalRunLoopSource(m->source.get(), [m, work = std::move(work)] {
    if (m->open) work(m);
    CFRelease(m);
  });
}

void ReportMatch(IOHIDManagerRef m, IOHIDDeviceRef device) {
  Ref<IOHIDDeviceRef> held = Ref<IOHIDDeviceRef>::Retain(device);
  Report(m, [held](IOHIDManagerRef m) {
    if (m->matchCallback) m->matchCallback(m->matchContext, kIOReturnSuccess, m, held.get());
  });
}

// Takes an attached device into an open manager that matches it.
void Offer(IOHIDManagerRef m, const Record& r) {
  if (!m->open || !Matches(m->matching.get(), r.properties.get())) return;
  for (const auto& d : m->devices)
    if (d.get()->id == r.id) return;
  IOHIDDeviceRef device = NewDevice(r);
  if (!device) return;
  m->devices.emplace_back(device);
  ReportMatch(m, device);
}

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

}  // namespace

__IOHIDManager::~__IOHIDManager() {
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  std::erase(w.managers, this);
}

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

CFTypeID IOHIDManagerGetTypeID(void) { return __IOHIDManager::StaticTypeID(); }

IOHIDManagerRef IOHIDManagerCreate(CFAllocatorRef, IOOptionBits options) {
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  if (std::exchange(w.failCreate, false)) return nullptr;
  auto* m = new __IOHIDManager;
  m->options = options;
  w.managers.push_back(m);
  return m;
}

void IOHIDManagerSetDeviceMatching(IOHIDManagerRef manager, CFDictionaryRef matching) {
  auto* m = qrb::cf::Cast<__IOHIDManager>(manager);
  if (!m) return;
  m->matching = matching ? Ref<CFDictionaryRef>(CFDictionaryCreateCopy(nullptr, matching)) : Ref<CFDictionaryRef>();
}

void IOHIDManagerRegisterInputValueCallback(IOHIDManagerRef manager, IOHIDValueCallback callback, void* context) {
  if (auto* m = qrb::cf::Cast<__IOHIDManager>(manager)) {
    m->valueCallback = callback;
    m->valueContext = context;
  }
}

void IOHIDManagerRegisterDeviceMatchingCallback(IOHIDManagerRef manager, IOHIDDeviceCallback callback, void* context) {
  if (auto* m = qrb::cf::Cast<__IOHIDManager>(manager)) {
    m->matchCallback = callback;
    m->matchContext = context;
  }
}

void IOHIDManagerRegisterDeviceRemovalCallback(IOHIDManagerRef manager, IOHIDDeviceCallback callback, void* context) {
  if (auto* m = qrb::cf::Cast<__IOHIDManager>(manager)) {
    m->removalCallback = callback;
    m->removalContext = context;
  }
}

void IOHIDManagerScheduleWithRunLoop(IOHIDManagerRef manager, CFRunLoopRef runLoop, CFStringRef runLoopMode) {
  auto* m = qrb::cf::Cast<__IOHIDManager>(manager);
  if (!m || m->scheduled) return;
  CFRunLoopAddSource(runLoop, m->source.get(), runLoopMode);
  m->scheduled = true;
}

void IOHIDManagerUnscheduleFromRunLoop(IOHIDManagerRef manager, CFRunLoopRef runLoop, CFStringRef runLoopMode) {
  auto* m = qrb::cf::Cast<__IOHIDManager>(manager);
  if (!m || !m->scheduled) return;
  CFRunLoopRemoveSource(runLoop, m->source.get(), runLoopMode);
  m->scheduled = false;
}

IOReturn IOHIDManagerOpen(IOHIDManagerRef manager, IOOptionBits options) {
  auto* m = qrb::cf::Cast<__IOHIDManager>(manager);
  if (!m) return kIOReturnError;
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  if (auto code = std::exchange(w.failOpen, std::nullopt)) return *code;
  m->open = true;
  m->seized = options & kIOHIDOptionsTypeSeizeDevice;
  for (const Record& r : w.devices) Offer(m, r);
  return kIOReturnSuccess;
}

IOReturn IOHIDManagerClose(IOHIDManagerRef manager, IOOptionBits) {
  auto* m = qrb::cf::Cast<__IOHIDManager>(manager);
  if (!m) return kIOReturnError;
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  m->open = m->seized = false;
  m->devices.clear();
  return kIOReturnSuccess;
}

CFSetRef IOHIDManagerCopyDevices(IOHIDManagerRef manager) {
  auto* m = qrb::cf::Cast<__IOHIDManager>(manager);
  if (!m) return nullptr;
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  if (m->devices.empty()) return nullptr;
  std::vector<const void*> values;
  for (const auto& d : m->devices) values.push_back(d.get());
  return CFSetCreate(nullptr, values.data(), CFIndex(values.size()), &kCFTypeSetCallBacks);
}

}  // extern "C"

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
  bool found = false;
  qrb::iokit::hid_store::Transact([&](std::vector<qrb::iokit::hid_store::Service>& services) {
    for (auto& s : services)
      if (s.id == serviceId) {
        s.mapping = value;
        found = true;
      }
    return found;
  });
  return found;
}

bool RefuseMappingSets(uint64_t serviceId, int count) {
  bool found = false;
  qrb::iokit::hid_store::Transact([&](std::vector<qrb::iokit::hid_store::Service>& services) {
    for (auto& s : services)
      if (s.id == serviceId) {
        s.refuse = count;
        found = true;
      }
    return found;
  });
  return found;
}

}  // namespace qrb::sim::hid
