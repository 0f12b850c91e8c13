// The HID manager: matching, callbacks on a run loop, opening and seizing.
#include <IOKit/hid/IOHIDLib.h>

#include "hid_world.h"

namespace qrb::iokit::hid_devices {
namespace {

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

void ReportMatch(IOHIDManagerRef m, IOHIDDeviceRef device) {
  Ref<IOHIDDeviceRef> held = Ref<IOHIDDeviceRef>::Retain(device);
  Report(m, [held](IOHIDManagerRef m) {
    if (m->matchCallback) m->matchCallback(m->matchContext, kIOReturnSuccess, m, held.get());
  });
}

}  // namespace

void Report(IOHIDManagerRef m, std::function<void(IOHIDManagerRef)> work) {
  CFRetain(m);
  qrb::cf::SignalRunLoopSource(m->source.get(), [m, work = std::move(work)] {
    if (m->open) work(m);
    CFRelease(m);
  });
}

void Offer(IOHIDManagerRef m, const Record& r) {
  if (!m->open || !Matches(m->matching.get(), r.properties.get())) return;
  for (const auto& d : m->devices)
    if (d.get()->id == r.id) return;
  IOHIDDeviceRef device = NewDevice(r);
  if (!device) return;
  m->devices.emplace_back(device);
  ReportMatch(m, device);
}

}  // namespace qrb::iokit::hid_devices

using namespace qrb::iokit::hid_devices;

__IOHIDManager::~__IOHIDManager() {
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  std::erase(w.managers, this);
}

extern "C" {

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
