// Services found by class, notification ports and interest notifications,
// and the power-management root domain with its lid.
#include <CoreFoundation/CFRuntime.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/pwr_mgt/IOPM.h>
#include <dispatch/dispatch.h>
#include <sim/power.h>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "../windowserver/server_state.h"
#include "services_internal.h"

struct IONotificationPort {
  CFRunLoopSourceRef source;
  dispatch_queue_t queue = nullptr;  // set: notifications arrive there
};

namespace {

constexpr const char* kRootDomainPath = "IOService:/IOResources/IOPMrootDomain";
constexpr io_object_t kFirstInterest = 0x80000000u;

struct Interest {
  IONotificationPortRef port;
  IOServiceInterestCallback callback;
  void* refCon;
  io_service_t service;
};

struct Power {
  std::mutex mutex;
  bool present = true;
  std::optional<bool> lid = false;
  bool failPort = false, failInterest = false;
  CFMutableDictionaryRef properties = nullptr;  // the root domain's entry, changed in place
  std::map<io_object_t, Interest> interests;
  io_object_t nextInterest = kFirstInterest;
};

Power& ThePower() {
  static auto* p = new Power;
  return *p;
}

// Enters or removes the root domain's registry entry as the state says.
void Publish(Power& p) {
  if (!p.properties)
    p.properties = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (p.lid)
    CFDictionarySetValue(p.properties, CFSTR(kAppleClamshellStateKey), *p.lid ? kCFBooleanTrue : kCFBooleanFalse);
  else
    CFDictionaryRemoveValue(p.properties, CFSTR(kAppleClamshellStateKey));
  if (p.present)
    qrb::iokit::SetEntry(kRootDomainPath, p.properties);
  else
    qrb::iokit::RemoveEntry(kRootDomainPath);
}

std::once_flag published;
void EnsurePublished() {
  std::call_once(published, [] {
    std::lock_guard lock(ThePower().mutex);
    Publish(ThePower());
  });
}

}  // namespace

namespace qrb::iokit {

bool ReleaseInterest(uint32_t object) {
  Power& p = ThePower();
  std::lock_guard lock(p.mutex);
  return p.interests.erase(object) > 0;
}

}  // namespace qrb::iokit

extern "C" {

CFMutableDictionaryRef IOServiceMatching(const char* name) {
  if (!name) return nullptr;
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef s = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
  CFDictionarySetValue(d, CFSTR("IOProviderClass"), s);
  CFRelease(s);
  return d;
}

io_service_t IOServiceGetMatchingService(io_main_port_t mainPort, CFDictionaryRef matching) {
  if (!matching) return IO_OBJECT_NULL;
  EnsurePublished();
  const void* cls = CFDictionaryGetValue(matching, CFSTR("IOProviderClass"));
  const bool rootDomain = cls && CFEqual(cls, CFSTR(kIOPMrootDomainClass));
  const bool lmu = cls && CFEqual(cls, CFSTR("AppleLMUController"));
  CFRelease(matching);
  if (lmu) return qrb::iokit::AmbientLightService();
  return rootDomain ? IORegistryEntryFromPath(mainPort, kRootDomainPath) : IO_OBJECT_NULL;
}

IONotificationPortRef IONotificationPortCreate(io_main_port_t) {
  {
    Power& p = ThePower();
    std::lock_guard lock(p.mutex);
    if (std::exchange(p.failPort, false)) return nullptr;
  }
  return new IONotificationPort{qrb::cf::CreateRunLoopSource()};
}

void IONotificationPortDestroy(IONotificationPortRef notify) {
  if (!notify) return;
  {
    Power& p = ThePower();
    std::lock_guard lock(p.mutex);
    std::erase_if(p.interests, [&](const auto& entry) { return entry.second.port == notify; });
  }
  CFRelease(notify->source);
  delete notify;
}

void IONotificationPortSetDispatchQueue(IONotificationPortRef notify, dispatch_queue_t queue) {
  if (notify) notify->queue = queue;
}

CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify) {
  return notify ? notify->source : nullptr;
}

IOReturnCode IOServiceAddInterestNotification(IONotificationPortRef notifyPort, io_service_t service,
                                              const char* interestType, IOServiceInterestCallback callback,
                                              void* refCon, io_object_t* notification) {
  constexpr IOReturnCode kBadArgument = IOReturnCode(0xe00002c2);
  constexpr IOReturnCode kNotPermitted = IOReturnCode(0xe00002e2);
  if (!notifyPort || !callback || !notification || !interestType || std::strcmp(interestType, kIOGeneralInterest))
    return kBadArgument;
  Power& p = ThePower();
  std::lock_guard lock(p.mutex);
  if (std::exchange(p.failInterest, false)) return kNotPermitted;
  const io_object_t id = p.nextInterest++;
  p.interests.emplace(id, Interest{notifyPort, callback, refCon, service});
  *notification = id;
  return 0;
}

}  // extern "C"

namespace qrb::iokit {

void SendServiceMessage(io_service_t service, natural_t type, void* argument) {
  Power& p = ThePower();
  std::lock_guard lock(p.mutex);
  for (const auto& [id, in] : p.interests) {
    if (in.service != service) continue;
    auto deliver = [interest = in, type, argument, id = id] {
      {
        std::lock_guard again(ThePower().mutex);
        if (!ThePower().interests.count(id)) return;
      }
      interest.callback(interest.refCon, interest.service, type, argument);
    };
    if (in.port->queue) {
      auto* job = new std::function<void()>(deliver);
      dispatch_async_f(in.port->queue, job, [](void* j) {
        auto* f = static_cast<std::function<void()>*>(j);
        (*f)();
        delete f;
      });
    } else {
      qrb::cf::SignalRunLoopSource(in.port->source, deliver);
    }
  }
}

}  // namespace qrb::iokit

namespace qrb::sim::power {

void Reset() {
  EnsurePublished();
  Power& p = ThePower();
  std::lock_guard lock(p.mutex);
  p.present = true;
  p.lid = false;
  p.failPort = p.failInterest = false;
  Publish(p);
}

void SetRootDomainPresent(bool present) {
  EnsurePublished();
  Power& p = ThePower();
  std::lock_guard lock(p.mutex);
  p.present = present;
  Publish(p);
}

void SendClamshellMessage(uintptr_t argument) {
  Power& p = ThePower();
  std::lock_guard lock(p.mutex);
  for (const auto& [id, in] : p.interests) {
    const Interest interest = in;
    qrb::cf::SignalRunLoopSource(interest.port->source, [interest, argument, id = id] {
      // A registration released before delivery gets nothing.
      {
        std::lock_guard again(ThePower().mutex);
        if (!ThePower().interests.count(id)) return;
      }
      interest.callback(interest.refCon, interest.service, kIOPMMessageClamshellStateChange,
                        reinterpret_cast<void*>(argument));
    });
  }
}

void SetLid(std::optional<bool> closed) {
  EnsurePublished();
  bool changed;
  {
    Power& p = ThePower();
    std::lock_guard lock(p.mutex);
    changed = closed && p.lid != closed;
    p.lid = closed;
    Publish(p);
  }
  // The kernel's message argument: bit 0 closed, bit 1 "the state changed".
  if (changed) SendClamshellMessage((*closed ? 1u : 0u) | 2u);
}

void FailNextNotificationPort() {
  std::lock_guard lock(ThePower().mutex);
  ThePower().failPort = true;
}

void FailNextInterestRegistration() {
  std::lock_guard lock(ThePower().mutex);
  ThePower().failInterest = true;
}

unsigned InterestRegistrations() {
  std::lock_guard lock(ThePower().mutex);
  return unsigned(ThePower().interests.size());
}

}  // namespace qrb::sim::power
