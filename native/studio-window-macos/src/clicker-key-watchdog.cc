// qrb_clicker_key_watchdog: started by the clicker's key guard with its
// standard input and output on two pipes. Each input line registers key
// mapping leases ("OK" or "ERROR" in reply); at the end of input (the guard
// stopped, or the host died) or after a refused line, every registered
// service that still carries its owned mapping gets its previous mapping
// back. Exit status: 0 restored (or nothing to restore), 1 no HID event
// system, 2 a service still refused after the last pass.
#include <CoreFoundation/CFRuntime.h>
#include <Foundation/NSJSONSerialization.h>
#include <IOKit/hidsystem/IOHIDEventSystemClient.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "safe_service.h"

namespace {

using qrb::cf::Ref;

constexpr int kRestorePasses = 20;
constexpr auto kPassPause = std::chrono::milliseconds(25);

const void* Member(CFTypeRef object, const char* key) {
  if (!object || CFGetTypeID(object) != CFDictionaryGetTypeID()) return nullptr;
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  const void* v = CFDictionaryGetValue(CFDictionaryRef(object), k);
  CFRelease(k);
  return v;
}

bool Is(const void* value, CFTypeID type) { return value && CFGetTypeID(value) == type; }

std::string Utf8(const void* value) {
  char buffer[64] = {};
  if (!Is(value, CFStringGetTypeID()) ||
      !CFStringGetCString(CFStringRef(value), buffer, sizeof buffer, kCFStringEncodingUTF8))
    return "";
  return buffer;
}

// The registry id of a lease: unsigned decimal digits, as the guard writes them.
std::optional<uint64_t> LeaseId(const void* value) {
  const std::string text = Utf8(value);
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  errno = 0;
  const unsigned long long id = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return uint64_t(id);
}

bool IntegerNumber(const void* value, int64_t* out) {
  return Is(value, CFNumberGetTypeID()) && !CFNumberIsFloatType(CFNumberRef(value)) &&
         CFNumberGetValue(CFNumberRef(value), kCFNumberSInt64Type, out);
}

// An array of key-mapping entries (source and destination integers); with
// `owned`, a non-empty one whose destinations are all 0.
bool MappingShape(const void* value, bool owned) {
  if (!Is(value, CFArrayGetTypeID())) return false;
  CFArrayRef list = CFArrayRef(value);
  if (owned && CFArrayGetCount(list) == 0) return false;
  for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
    const void* entry = CFArrayGetValueAtIndex(list, i);
    int64_t src = 0, dst = 0;
    if (!IntegerNumber(Member(entry, "HIDKeyboardModifierMappingSrc"), &src) ||
        !IntegerNumber(Member(entry, "HIDKeyboardModifierMappingDst"), &dst) || src < 0 || (owned && dst != 0))
      return false;
  }
  return true;
}

// A lease entry that can be written back: its id, else none.
std::optional<uint64_t> CheckedLease(const void* entry) {
  if (!Is(entry, CFDictionaryGetTypeID())) return std::nullopt;
  if (!MappingShape(Member(entry, "previous"), false) || !MappingShape(Member(entry, "owned"), true))
    return std::nullopt;
  return LeaseId(Member(entry, "id"));
}

CFStringRef UserKeyMapping() {
  static CFStringRef key = CFStringCreateWithCString(nullptr, "UserKeyMapping", kCFStringEncodingUTF8);
  return key;
}

class Watchdog {
 public:
  explicit Watchdog(IOHIDEventSystemClientRef client) : client_(client) {}

  // One registration line; false ends the registration.
  bool accept(const std::string& line) {
    Ref<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(line.data()), CFIndex(line.size())));
    Ref<CFTypeRef> object(NS::JSONSerialization::JSONObjectWithData(data.get()));
    const void* target = Member(object.get(), "target");
    const void* leases = Member(object.get(), "leases");
    if (!Is(target, CFDictionaryGetTypeID()) || !Is(leases, CFArrayGetTypeID())) return false;
    if (target_ && !CFEqual(target_.get(), target)) return false;
    target_ = Ref<CFDictionaryRef>::Retain(CFDictionaryRef(target));
    Ref<CFArrayRef> services(IOHIDEventSystemClientCopyServices(client_));
    for (CFIndex i = 0; i < CFArrayGetCount(CFArrayRef(leases)); ++i) {
      const void* entry = CFArrayGetValueAtIndex(CFArrayRef(leases), i);
      const auto id = CheckedLease(entry);
      if (!id || !serviceFor(services.get(), *id)) return false;
      registry_.try_emplace(std::to_string(*id), Ref<CFDictionaryRef>::Retain(CFDictionaryRef(entry)));
    }
    return true;
  }

  // One pass over the services now present; false when a set was refused.
  bool restorePass() {
    Ref<CFArrayRef> services(IOHIDEventSystemClientCopyServices(client_));
    if (!services) return true;
    bool ok = true;
    for (CFIndex i = 0; i < CFArrayGetCount(services.get()); ++i) {
      auto service = IOHIDServiceClientRef(const_cast<void*>(CFArrayGetValueAtIndex(services.get(), i)));
      const auto id = qrb_clicker_keys::serviceRegistryId(service);
      auto it = id ? registry_.find(std::to_string(*id)) : registry_.end();
      if (it == registry_.end() || !qrb_clicker_keys::safeService(service, target_.get())) continue;
      Ref<CFTypeRef> now(IOHIDServiceClientCopyProperty(service, UserKeyMapping()));
      if (!now || !CFEqual(now.get(), Member(it->second.get(), "owned"))) continue;
      if (!IOHIDServiceClientSetProperty(service, UserKeyMapping(), Member(it->second.get(), "previous"))) ok = false;
    }
    return ok;
  }

 private:
  // The current service with that registry id, when it is the target's.
  IOHIDServiceClientRef serviceFor(CFArrayRef services, uint64_t id) const {
    for (CFIndex i = 0; services && i < CFArrayGetCount(services); ++i) {
      auto service = IOHIDServiceClientRef(const_cast<void*>(CFArrayGetValueAtIndex(services, i)));
      if (qrb_clicker_keys::serviceRegistryId(service) == id)
        return qrb_clicker_keys::safeService(service, target_.get()) ? service : nullptr;
    }
    return nullptr;
  }

  IOHIDEventSystemClientRef client_;
  Ref<CFDictionaryRef> target_;
  std::map<std::string, Ref<CFDictionaryRef>> registry_;
};

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  Ref<IOHIDEventSystemClientRef> client(IOHIDEventSystemClientCreateSimpleClient(nullptr));
  if (!client) return 1;
  Watchdog watchdog(client.get());
  std::string line;
  while (std::getline(std::cin, line)) {
    const bool accepted = watchdog.accept(line);
    std::fputs(accepted ? "OK\n" : "ERROR\n", stdout);
    std::fflush(stdout);
    if (!accepted) break;
  }
  bool restored = false;
  for (int pass = 0; pass < kRestorePasses && !restored; ++pass) {
    restored = watchdog.restorePass();
    if (!restored) std::this_thread::sleep_for(kPassPause);
  }
  return restored ? 0 : 2;
}
