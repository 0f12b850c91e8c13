#include "clicker_capture.h"

#include <ApplicationServices/AXTrust.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "app_focus.h"

namespace qrb_clicker {

namespace {

constexpr char kUnsafe[] = "CLICKER_DEVICE_UNSAFE";
constexpr char kUnsafeMessage[] = "Выберите внешний приёмник кликера. Клавиатура Mac не захватывается.";
constexpr char kBlockFailedMessage[] = "Не удалось включить блокировку кнопок кликера.";
constexpr uint32_t kKeyboardPage = 7, kButtonPage = 9, kConsumerPage = 0x0C;

StartError Error(const char* code, const char* message, int32_t status = 0) {
  return StartError{.code = code, .message = message, .nativeStatus = status};
}

Event Message(const char* type, const std::string& deviceId) {
  Event e;
  e.type = type;
  e.deviceId = deviceId;
  return e;
}

Event Failure(const std::string& deviceId, const char* code, const char* message) {
  Event e = Message("error", deviceId);
  e.code = code;
  e.message = message;
  return e;
}

CFNumberRef Number(int64_t v) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v); }
CFStringRef Text(const std::string& v) { return CFStringCreateWithCString(nullptr, v.c_str(), kCFStringEncodingUTF8); }

void Put(CFMutableDictionaryRef d, const char* key, CFTypeRef value) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  CFDictionarySetValue(d, k, value);
  CFRelease(k);
  CFRelease(value);
}

CFMutableDictionaryRef NewDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// The manager's devices now, each retained by the set.
std::vector<IOHIDDeviceRef> DevicesOf(IOHIDManagerRef manager, CFSetRef* holder) {
  *holder = IOHIDManagerCopyDevices(manager);
  std::vector<IOHIDDeviceRef> out;
  if (!*holder) return out;
  std::vector<const void*> values(size_t(CFSetGetCount(*holder)));
  CFSetGetValues(*holder, values.data());
  for (const void* v : values) out.push_back(IOHIDDeviceRef(const_cast<void*>(v)));
  return out;
}

// The matching of the captured receiver: ids, transport and one identity.
CFDictionaryRef ManagerMatching(const Device& d) {
  CFMutableDictionaryRef m = NewDictionary();
  Put(m, kIOHIDVendorIDKey, Number(d.vendorId));
  Put(m, kIOHIDProductIDKey, Number(d.productId));
  Put(m, kIOHIDTransportKey, Text(d.transport));
  if (d.locationId)
    Put(m, kIOHIDLocationIDKey, Number(d.locationId));
  else if (!d.uniqueId.empty())
    Put(m, kIOHIDPhysicalDeviceUniqueIDKey, Text(d.uniqueId));
  else
    Put(m, kIOHIDSerialNumberKey, Text(d.serial));
  return m;
}

}  // namespace

State::~State() { stop(); }

std::optional<StartError> State::start(const Device& receiver, const std::string& receiverId,
                                       const std::function<std::unique_ptr<EventSink>()>& makeSink,
                                       uint32_t* connectedCount) {
  if (!safe(receiver) || receiverId != receiver.id) return Error(kUnsafe, kUnsafeMessage);
  if (IOHIDCheckAccess(kIOHIDRequestTypeListenEvent) != kIOHIDAccessTypeGranted)
    return Error("CLICKER_HID_ACCESS_REQUIRED", "Нужен доступ «Мониторинг ввода» для тестовой Студии.");
  if (!AXIsProcessTrusted())
    return Error("CLICKER_HID_ACCESS_REQUIRED", "Нужен доступ «Универсальный доступ» для блокировки кнопок кликера.");
  if (!functions_.copyHidEvent || !functions_.senderId)
    return Error("CLICKER_DEVICE_ATTRIBUTION_UNAVAILABLE",
                 "macOS не предоставляет аппаратный источник кнопки. Блокировка кликера недоступна.");
  stop();
  if (!restored) return Error("CLICKER_RESTORE_FAILED", kBlockFailedMessage);
  device = receiver;
  blockedCount = foreignCount = unknownCount = rawInputCount = 0;
  manager = IOHIDManagerCreate(kCFAllocatorDefault, kIOHIDManagerOptionDoNotLoadProperties |
                                                        kIOHIDManagerOptionDoNotSaveProperties);
  if (!manager) return Error("CLICKER_HID_CREATE_FAILED", "Не удалось подготовить захват кликера.");
  callback = makeSink();
  callbackLive = callback != nullptr;
  if (!callbackLive) {
    // The host's callback could not be wrapped; the caller reports why.
    stop();
    return StartError{};
  }
  if (auto failure = openManager()) return failure;
  if (auto failure = createTap()) return failure;
  buildMapping();
  if (!protectKeys()) {
    stop();
    return Error("CLICKER_KEY_BLOCK_FAILED", kBlockFailedMessage);
  }
  *connectedCount = uint32_t(connected.size());
  return std::nullopt;
}

std::optional<StartError> State::openManager() {
  CFDictionaryRef matching = ManagerMatching(device);
  IOHIDManagerSetDeviceMatching(manager, matching);
  CFRelease(matching);
  IOHIDManagerRegisterInputValueCallback(manager, &State::input, this);
  IOHIDManagerRegisterDeviceMatchingCallback(manager, &State::attached, this);
  IOHIDManagerRegisterDeviceRemovalCallback(manager, &State::removed, this);
  IOHIDManagerScheduleWithRunLoop(manager, CFRunLoopGetMain(), kCFRunLoopCommonModes);
  const IOReturn opened = IOHIDManagerOpen(manager, kIOHIDOptionsTypeNone);
  if (opened != kIOReturnSuccess) {
    stop();
    return Error("CLICKER_HID_OPEN_FAILED", "Система не разрешила чтение выбранного кликера.", opened);
  }
  CFSetRef holder = nullptr;
  const auto devices = DevicesOf(manager, &holder);
  bool mismatch = false;
  for (IOHIDDeviceRef d : devices) {
    if (!matches(d)) {
      mismatch = true;
      break;
    }
    connected.insert(registryID(d));
  }
  if (!mismatch)
    for (IOHIDDeviceRef d : devices) rememberSenders(d);
  if (holder) CFRelease(holder);
  if (mismatch) {
    stop();
    return Error(kUnsafe, "Захват остановлен: устройство не соответствует выбранному кликеру.");
  }
  return std::nullopt;
}

std::optional<StartError> State::createTap() {
  tap = CGEventTapCreate(kCGHIDEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault, kCGEventMaskForAllEvents,
                         &State::filter, this);
  if (!tap) {
    stop();
    return Error("CLICKER_FILTER_ACCESS_REQUIRED", "macOS не разрешила блокировку кнопок выбранного кликера.");
  }
  tapSource = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, tap, 0);
  if (!tapSource) {
    stop();
    return Error("CLICKER_FILTER_CREATE_FAILED", kBlockFailedMessage);
  }
  CFRunLoopAddSource(CFRunLoopGetMain(), tapSource, kCFRunLoopCommonModes);
  active = true;
  CGEventTapEnable(tap, true);
  return std::nullopt;
}

// Every key usage of the keyboard and consumer pages, and whatever other
// key usages the receiver's elements carry, each mapped to nothing.
void State::buildMapping() {
  std::set<uint64_t> usages;
  auto add = [&](uint64_t page, uint64_t usage) { usages.insert((page << 32) | usage); };
  for (uint32_t u = 4; u <= 255; ++u) add(kKeyboardPage, u);
  for (uint32_t u = 1; u <= 1023; ++u) add(kConsumerPage, u);
  CFSetRef holder = nullptr;
  for (IOHIDDeviceRef d : DevicesOf(manager, &holder)) {
    CFArrayRef elements = IOHIDDeviceCopyMatchingElements(d, nullptr, 0);
    for (CFIndex i = 0; elements && i < CFArrayGetCount(elements); ++i) {
      auto e = IOHIDElementRef(const_cast<void*>(CFArrayGetValueAtIndex(elements, i)));
      const uint32_t page = IOHIDElementGetUsagePage(e), usage = IOHIDElementGetUsage(e);
      if ((page == kKeyboardPage || page == kConsumerPage) && usage >= 1 && usage <= 0xFFFE) add(page, usage);
    }
    if (elements) CFRelease(elements);
  }
  if (holder) CFRelease(holder);
  CFMutableArrayRef list = CFArrayCreateMutable(nullptr, CFIndex(usages.size()), &kCFTypeArrayCallBacks);
  for (uint64_t source : usages) {
    CFMutableDictionaryRef entry = NewDictionary();
    Put(entry, "HIDKeyboardModifierMappingSrc", Number(int64_t(source)));
    Put(entry, "HIDKeyboardModifierMappingDst", Number(0));
    CFArrayAppendValue(list, entry);
    CFRelease(entry);
  }
  if (mapping) CFRelease(mapping);
  mapping = list;
}

bool State::protectKeys() {
  CFDictionaryRef target = keyTarget();
  const bool ok = keyGuard.acquire(senders, mapping, target);
  CFRelease(target);
  return ok;
}

CFDictionaryRef State::keyTarget() const {
  CFMutableDictionaryRef t = NewDictionary();
  Put(t, "vendorId", Number(device.vendorId));
  Put(t, "productId", Number(device.productId));
  Put(t, "locationId", Number(device.locationId));
  Put(t, "transport", Text(device.transport));
  Put(t, "serial", Text(device.serial));
  Put(t, "uniqueId", Text(device.uniqueId));
  return t;
}

bool State::eligible() const {
  const studio_window::FrontmostApp front = studio_window::FrontmostAppInfo();
  if (!studio_window::IsPresentationApplication(front.bundleId)) return true;
  return allowedWindow != 0 && allowedWindow == front.windowId;
}

bool State::matches(IOHIDDeviceRef d) const {
  const Device described = describe(d);
  return safe(described) && described.id == device.id;
}

void State::emit(Event event) {
  if (!active || !callbackLive) return;
  callback->queue(std::make_unique<Event>(std::move(event)));
}

void State::publishDevices() {
  Event e = Message("device", device.id);
  e.connectedCount = uint32_t(connected.size());
  emit(std::move(e));
}

void State::rememberSenders(IOHIDDeviceRef d) {
  const io_service_t service = IOHIDDeviceGetService(d);
  uint64_t id = 0;
  if (service && IORegistryEntryGetRegistryEntryID(service, &id) == kIOReturnSuccess) senders.insert(id);
  io_iterator_t below = IO_OBJECT_NULL;
  if (!service || IORegistryEntryCreateIterator(service, kIOServicePlane, kIORegistryIterateRecursively, &below) !=
                      kIOReturnSuccess)
    return;
  while (io_object_t entry = IOIteratorNext(below)) {
    if (IORegistryEntryGetRegistryEntryID(entry, &id) == kIOReturnSuccess) senders.insert(id);
    IOObjectRelease(entry);
  }
  IOObjectRelease(below);
}

void State::input(void* context, IOReturn result, void*, IOHIDValueRef value) {
  auto* s = static_cast<State*>(context);
  if (!s->active || !s->tap || result != kIOReturnSuccess || !CGEventTapIsEnabled(s->tap) || !s->eligible()) return;
  IOHIDElementRef element = IOHIDValueGetElement(value);
  IOHIDDeviceRef d = element ? IOHIDElementGetDevice(element) : nullptr;
  if (!d || !s->matches(d)) return;
  const IOHIDElementType type = IOHIDElementGetType(element);
  if (type != kIOHIDElementTypeInput_Misc && type != kIOHIDElementTypeInput_Button &&
      type != kIOHIDElementTypeInput_ScanCodes)
    return;
  const uint32_t page = IOHIDElementGetUsagePage(element);
  if (page != kKeyboardPage && page != kButtonPage && page != kConsumerPage) return;
  ++s->rawInputCount;
  Event e = Message("input", s->device.id);
  e.usagePage = page;
  e.usage = IOHIDElementGetUsage(element);
  e.value = int64_t(IOHIDValueGetIntegerValue(value));
  s->emit(std::move(e));
}

void State::attached(void* context, IOReturn result, void*, IOHIDDeviceRef d) {
  auto* s = static_cast<State*>(context);
  if (!s->active || !s->matches(d)) return;
  if (result == kIOReturnSuccess) {
    s->connected.insert(registryID(d));
    s->rememberSenders(d);
    if (s->protectKeys()) {
      s->publishDevices();
      return;
    }
  }
  s->emit(Failure(s->device.id, "CLICKER_HID_HOTPLUG_FAILED", "Не удалось захватить подключённый кликер."));
}

void State::removed(void* context, IOReturn, void*, IOHIDDeviceRef d) {
  auto* s = static_cast<State*>(context);
  if (!s->active) return;
  s->connected.erase(registryID(d));
  s->publishDevices();
}

CGEventRef State::filter(CGEventTapProxy, CGEventType type, CGEventRef event, void* context) {
  auto* s = static_cast<State*>(context);
  if (!s->active) return event;
  if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
    // A tap the system has switched off blocks nothing: capture ends (keys
    // restored, watchdog done) and the host hears why, so the status never
    // reports a capture that no longer holds the receiver.
    s->emit(Failure(s->device.id, "CLICKER_FILTER_INTERRUPTED", "Система остановила блокировку кнопок кликера."));
    s->stop(false);
    return event;
  }
  CFTypeRef hid = s->functions_.copyHidEvent(event);
  if (!hid) {
    ++s->unknownCount;
    return event;
  }
  const uint64_t sender = s->functions_.senderId(hid);
  CFRelease(hid);
  if (sender == 0) {
    ++s->unknownCount;
    return event;
  }
  if (!s->senders.count(sender)) {
    ++s->foreignCount;
    return event;
  }
  if (!s->eligible()) return event;
  ++s->blockedCount;
  return nullptr;
}

void State::stop(bool abortQueued) {
  active = false;
  restored = keyGuard.stop();
  if (mapping) CFRelease(mapping);
  mapping = nullptr;
  if (!restored) std::fputs("[QRB2 CLICKER RESTORE FAILED] watchdog recovery requested\n", stderr);
  if (tap) {
    CGEventTapEnable(tap, false);
    if (tapSource) {
      CFRunLoopRemoveSource(CFRunLoopGetMain(), tapSource, kCFRunLoopCommonModes);
      CFRelease(tapSource);
      tapSource = nullptr;
    }
    CFMachPortInvalidate(tap);
    CFRelease(tap);
    tap = nullptr;
  }
  if (manager) {
    IOHIDManagerUnscheduleFromRunLoop(manager, CFRunLoopGetMain(), kCFRunLoopCommonModes);
    IOHIDManagerClose(manager, kIOHIDOptionsTypeNone);
    CFRelease(manager);
    manager = nullptr;
  }
  connected.clear();
  senders.clear();
  allowedWindow = 0;
  if (callbackLive) {
    callbackLive = false;
    callback->close(abortQueued);
    callback.reset();
  }
}

Status State::status() const {
  return Status{.active = active, .keyServices = keyGuard.leaseCount(), .watchdogPid = keyGuard.watchdogPid(),
                .restored = restored, .blocked = blockedCount, .foreign = foreignCount, .unknown = unknownCount,
                .rawInputs = rawInputCount, .senderIds = senders};
}

}  // namespace qrb_clicker
