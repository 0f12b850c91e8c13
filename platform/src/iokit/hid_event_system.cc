// The HID event system's private client interface: a client, its matching,
// its services (the temperature sensors and the HID devices' event services
// of the shared store), their properties, "UserKeyMapping" and current
// events, and the sender ids of HID events. The temperature path finds these
// by name (qrb_private_dlsym_default); the key mapping links them.
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/hidsystem/IOHIDEventSystemClient.h>
#include <sim/system_health.h>

#include "hid_store.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

namespace sh = qrb::sim::system_health;

constexpr int64_t kTemperatureEvent = 15;
constexpr int32_t kTemperatureLevelField = int32_t(kTemperatureEvent << 16);

std::mutex sensors_mutex;
std::vector<sh::Sensor>& Sensors() {
  static auto* s = new std::vector<sh::Sensor>;
  return *s;
}

constexpr char kClientName[] = "IOHIDEventSystemClient";
constexpr char kServiceName[] = "IOHIDServiceClient";
constexpr char kEventName[] = "IOHIDEvent";

struct Client : qrb::cf::TypedObject<kClientName> {
  std::optional<int> page, usage;
};
// A sensor, or (with `registryId`) a HID device's event service.
struct Service : qrb::cf::TypedObject<kServiceName> {
  sh::Sensor sensor;
  qrb::cf::Ref<CFNumberRef> registryId;
  qrb::cf::Ref<CFDictionaryRef> properties;
};
struct Event : qrb::cf::TypedObject<kEventName> {
  double value = 0;
  uint64_t sender = 0;
};

constexpr char kUserKeyMapping[] = "UserKeyMapping";

bool IsKey(CFStringRef key, const char* text) {
  CFStringRef k = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
  const bool same = CFEqual(key, k);
  CFRelease(k);
  return same;
}

uint64_t IdOf(const Service& s) {
  int64_t id = 0;
  CFNumberGetValue(s.registryId.get(), kCFNumberSInt64Type, &id);
  return uint64_t(id);
}

std::optional<int> IntValue(CFDictionaryRef d, const char* key) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  const void* v = CFDictionaryGetValue(d, k);
  CFRelease(k);
  int out = 0;
  if (!v || CFGetTypeID(v) != CFNumberGetTypeID() || !CFNumberGetValue(CFNumberRef(v), kCFNumberIntType, &out))
    return std::nullopt;
  return out;
}

CFTypeRef ClientCreate(CFAllocatorRef) { return new Client; }

// A HID event service passes a client's matching by its primary usage.
bool ServiceMatches(const Client& c, CFDictionaryRef properties) {
  return (!c.page || IntValue(properties, "PrimaryUsagePage") == c.page) &&
         (!c.usage || IntValue(properties, "PrimaryUsage") == c.usage);
}

int ClientSetMatching(CFTypeRef client, CFDictionaryRef matching) {
  Client* c = qrb::cf::Cast<Client>(client);
  if (!c || !matching) return 0;
  c->page = IntValue(matching, "PrimaryUsagePage");
  c->usage = IntValue(matching, "PrimaryUsage");
  return 1;
}

CFArrayRef ClientCopyServices(CFTypeRef client) {
  Client* c = qrb::cf::Cast<Client>(client);
  if (!c) return nullptr;
  CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  std::lock_guard lock(sensors_mutex);
  for (const sh::Sensor& s : Sensors()) {
    if ((c->page && *c->page != s.usagePage) || (c->usage && *c->usage != s.usage)) continue;
    auto* service = new Service;
    service->sensor = s;
    CFArrayAppendValue(out, service);
    CFRelease(service);
  }
  for (const auto& record : qrb::iokit::hid_store::Load()) {
    if (!ServiceMatches(*c, record.properties.get())) continue;
    auto* service = new Service;
    const int64_t id = int64_t(record.id);
    service->registryId = qrb::cf::Ref<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &id));
    service->properties = record.properties;
    CFArrayAppendValue(out, service);
    CFRelease(service);
  }
  return out;
}

CFTypeRef ServiceCopyProperty(CFTypeRef service, CFStringRef key) {
  Service* s = qrb::cf::Cast<Service>(service);
  if (!s || !key) return nullptr;
  if (s->registryId) {
    // The mapping is read from the store each time: another process may have changed it.
    if (IsKey(key, kUserKeyMapping)) {
      auto record = qrb::iokit::hid_store::Find(IdOf(*s));
      return record && record->mapping ? CFRetain(record->mapping.get()) : nullptr;
    }
    const void* v = CFDictionaryGetValue(s->properties.get(), key);
    return v ? CFRetain(v) : nullptr;
  }
  if (!CFEqual(key, CFSTR("Product")) || !s->sensor.product) return nullptr;
  return CFStringCreateWithCString(nullptr, s->sensor.product->c_str(), kCFStringEncodingUTF8);
}

// Only a HID event service's "UserKeyMapping" can be set, and only while the
// service exists and does not refuse.
Boolean ServiceSetProperty(CFTypeRef service, CFStringRef key, CFTypeRef value) {
  Service* s = qrb::cf::Cast<Service>(service);
  if (!s || !s->registryId || !key || !value || !IsKey(key, kUserKeyMapping)) return false;
  const uint64_t id = IdOf(*s);
  bool accepted = false;
  qrb::iokit::hid_store::Transact([&](std::vector<qrb::iokit::hid_store::Service>& services) {
    for (auto& record : services) {
      if (record.id != id) continue;
      ++record.attempts;
      if (record.refuse != 0) {
        if (record.refuse > 0) --record.refuse;
        ++record.refused;
      } else {
        record.mapping = qrb::cf::Ref<CFTypeRef>::Retain(value);
        accepted = true;
      }
      return true;
    }
    return false;
  });
  return accepted;
}

CFTypeRef ServiceGetRegistryID(CFTypeRef service) {
  Service* s = qrb::cf::Cast<Service>(service);
  return s && s->registryId ? s->registryId.get() : nullptr;
}

uint64_t EventGetSenderID(CFTypeRef event) {
  Event* e = qrb::cf::Cast<Event>(event);
  return e ? e->sender : 0;
}

CFTypeRef ServiceCopyEvent(CFTypeRef service, int64_t type, CFTypeRef, int64_t) {
  Service* s = qrb::cf::Cast<Service>(service);
  if (!s || type != kTemperatureEvent || !s->sensor.temperature) return nullptr;
  auto* e = new Event;
  e->value = *s->sensor.temperature;
  return e;
}

double EventGetFloatValue(CFTypeRef event, int32_t field) {
  Event* e = qrb::cf::Cast<Event>(event);
  return e && field == kTemperatureLevelField ? e->value : 0;
}

struct Symbol {
  const char* name;
  void* address;
};

const Symbol kSymbols[] = {
    {"IOHIDEventSystemClientCreate", reinterpret_cast<void*>(&ClientCreate)},
    {"IOHIDEventSystemClientSetMatching", reinterpret_cast<void*>(&ClientSetMatching)},
    {"IOHIDEventSystemClientCopyServices", reinterpret_cast<void*>(&ClientCopyServices)},
    {"IOHIDServiceClientCopyProperty", reinterpret_cast<void*>(&ServiceCopyProperty)},
    {"IOHIDServiceClientCopyEvent", reinterpret_cast<void*>(&ServiceCopyEvent)},
    {"IOHIDEventGetFloatValue", reinterpret_cast<void*>(&EventGetFloatValue)},
    {"IOHIDEventGetSenderID", reinterpret_cast<void*>(&EventGetSenderID)},
};

}  // namespace

extern "C" {

IOHIDEventSystemClientRef IOHIDEventSystemClientCreateSimpleClient(CFAllocatorRef allocator) {
  return IOHIDEventSystemClientRef(const_cast<void*>(ClientCreate(allocator)));
}

CFArrayRef IOHIDEventSystemClientCopyServices(IOHIDEventSystemClientRef client) { return ClientCopyServices(client); }

CFTypeRef IOHIDServiceClientGetRegistryID(IOHIDServiceClientRef service) { return ServiceGetRegistryID(service); }

CFTypeRef IOHIDServiceClientCopyProperty(IOHIDServiceClientRef service, CFStringRef key) {
  return ServiceCopyProperty(service, key);
}

Boolean IOHIDServiceClientSetProperty(IOHIDServiceClientRef service, CFStringRef key, CFTypeRef property) {
  return ServiceSetProperty(service, key, property);
}

}  // extern "C"

namespace qrb::iokit {

// A HID event as a device's event service makes it, for the event taps.
CFTypeRef NewHidEvent(uint64_t sender) {
  auto* e = new Event;
  e->sender = sender;
  return e;
}

void* HidEventSystemSymbol(const char* name) {
  for (const Symbol& s : kSymbols)
    if (std::strcmp(s.name, name) == 0) return s.address;
  return nullptr;
}

}  // namespace qrb::iokit

namespace qrb::sim::system_health {

void ResetSensors() { SetTemperatureSensors({}); }

void SetTemperatureSensors(std::vector<Sensor> sensors) {
  std::lock_guard lock(sensors_mutex);
  Sensors() = std::move(sensors);
}

}  // namespace qrb::sim::system_health
