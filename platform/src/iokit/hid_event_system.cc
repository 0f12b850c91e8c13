// The HID event system's private client interface, as far as temperature
// sensors go: a client, its matching, its services, their properties and
// current events. Found only by name (qrb_private_dlsym_default).
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CoreFoundation.h>
#include <sim/system_health.h>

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

template <const char* Name>
struct Typed : qrb::cf::Object {
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType(Name);
    return id;
  }
  Typed() : Object(StaticTypeID()) {}
};

constexpr char kClientName[] = "IOHIDEventSystemClient";
constexpr char kServiceName[] = "IOHIDServiceClient";
constexpr char kEventName[] = "IOHIDEvent";

struct Client : Typed<kClientName> {
  std::optional<int> page, usage;
};
struct Service : Typed<kServiceName> {
  sh::Sensor sensor;
};
struct Event : Typed<kEventName> {
  double value = 0;
};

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
  return out;
}

CFTypeRef ServiceCopyProperty(CFTypeRef service, CFStringRef key) {
  Service* s = qrb::cf::Cast<Service>(service);
  if (!s || !key || !CFEqual(key, CFSTR("Product")) || !s->sensor.product) return nullptr;
  return CFStringCreateWithCString(nullptr, s->sensor.product->c_str(), kCFStringEncodingUTF8);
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
};

}  // namespace

namespace qrb::iokit {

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
