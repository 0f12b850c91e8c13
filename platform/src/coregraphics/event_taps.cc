// Event taps at the HID location and the road of an event to the front-most
// application: each event passes the enabled taps whose source is on the
// main run loop (head-inserted taps first) on the main queue; what no tap
// drops is recorded as delivered to the application in front then.
#include <AppKit/NSWorkspace.hpp>
#include <CoreFoundation/CFRuntime.h>
#include <CoreGraphics/CGEventTaps.h>
#include <Foundation/Foundation.hpp>
#include <dispatch/dispatch.h>
#include <sim/event_taps.h>
#include <sim/input_permissions.h>

#include <ApplicationServices/AXTrust.h>
#include <IOKit/hid/IOHIDLib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "../iokit/hid_event_path.h"

using qrb::cf::Ref;
namespace et = qrb::sim::event_taps;

namespace {

constexpr char kEventName[] = "CGEvent";
constexpr char kPortName[] = "CFMachPort";

}  // namespace

struct __CGEvent : qrb::cf::TypedObject<kEventName> {
  CGEventType type = kCGEventNull;
  bool hasHidEvent = false;
  uint64_t sender = 0;
  uint32_t usagePage = 0, usage = 0;
  int64_t value = 0;
};

struct __CFMachPort : qrb::cf::TypedObject<kPortName> {
  CGEventTapLocation location = kCGHIDEventTap;
  CGEventTapOptions options = kCGEventTapOptionDefault;
  CGEventMask mask = 0;
  CGEventTapCallBack callback = nullptr;
  void* userInfo = nullptr;
  bool enabled = true, valid = true;
  Ref<CFRunLoopSourceRef> source{qrb::cf::CreateRunLoopSource()};
};

namespace {

struct TapRegistry {
  std::mutex mutex;
  std::vector<CFMachPortRef> taps;  // in the order events pass them; not retained
  bool failCreate = false, failSource = false;
  std::vector<et::Delivered> delivered;
  size_t dropped = 0, remapped = 0;
};

TapRegistry& TheTaps() {
  static auto* t = new TapRegistry;
  return *t;
}

bool OnMainRunLoop(CFMachPortRef tap) {
  return CFRunLoopContainsSource(CFRunLoopGetMain(), tap->source.get(), kCFRunLoopCommonModes);
}

bool Wants(CFMachPortRef tap, CGEventType type) {
  return tap->valid && tap->enabled && OnMainRunLoop(tap) && type < 64 && (tap->mask >> type) & 1;
}

std::vector<Ref<CFMachPortRef>> Current() {
  TapRegistry& t = TheTaps();
  std::lock_guard lock(t.mutex);
  std::vector<Ref<CFMachPortRef>> out;
  for (CFMachPortRef tap : t.taps) out.push_back(Ref<CFMachPortRef>::Retain(tap));
  return out;
}

void RecordDelivery(const __CGEvent& e) {
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  et::Delivered d;
  d.type = e.type;
  d.hasHidEvent = e.hasHidEvent;
  d.sender = e.sender;
  d.usagePage = e.usagePage;
  d.usage = e.usage;
  d.value = e.value;
  if (NS::RunningApplication* app = NS::Workspace::sharedWorkspace()->frontmostApplication()) {
    d.pid = app->processIdentifier();
    d.bundleId = app->bundleIdentifier().value_or("");
  }
  pool->drain();
  std::lock_guard lock(TheTaps().mutex);
  TheTaps().delivered.push_back(std::move(d));
}

// On the main queue: the taps in order, then the front-most application.
void Pass(Ref<CGEventRef> event) {
  for (const auto& tap : Current()) {
    if (!Wants(tap.get(), event.get()->type)) continue;
    CGEventRef out = tap.get()->callback(nullptr, event.get()->type, event.get(), tap.get()->userInfo);
    if (!out) {
      std::lock_guard lock(TheTaps().mutex);
      ++TheTaps().dropped;
      return;
    }
    if (out != event.get()) event = Ref<CGEventRef>::Retain(out);
  }
  RecordDelivery(*event.get());
}

void Post(__CGEvent* e) {
  Ref<CGEventRef> event(e);
  dispatch_async(dispatch_get_main_queue(), [event] { Pass(event); });
}

CGEventType TypeOf(uint32_t page, int64_t value) {
  switch (page) {
    case 7: return value ? kCGEventKeyDown : kCGEventKeyUp;
    case 9: return value ? kCGEventOtherMouseDown : kCGEventOtherMouseUp;
    case 0x0C: return kCGEventSystemDefined;
    case 1: return kCGEventMouseMoved;
    default: return kCGEventNull;
  }
}

CGEventRef CopyIOHIDEvent(CGEventRef event) {
  auto* e = qrb::cf::Cast<__CGEvent>(event);
  if (!e || !e->hasHidEvent) return nullptr;
  return CGEventRef(const_cast<void*>(qrb::iokit::NewHidEvent(e->sender)));
}

}  // namespace

namespace qrb::cg {

void PostDeviceEvent(const DeviceEvent& d) {
  // Vendor-defined usages make no window-server event.
  if (TypeOf(d.usagePage, d.value) == kCGEventNull) return;
  auto* e = new __CGEvent;
  e->type = TypeOf(d.usagePage, d.value);
  e->hasHidEvent = true;
  e->sender = d.sender;
  e->usagePage = d.usagePage;
  e->usage = d.usage;
  e->value = d.value;
  Post(e);
}

void CountRemappedKey() {
  std::lock_guard lock(TheTaps().mutex);
  ++TheTaps().remapped;
}

// The window server's private functions found by name (default_symbols.cc).
void* EventTapSymbol(const char* name) {
  return std::strcmp(name, "CGEventCopyIOHIDEvent") == 0 ? reinterpret_cast<void*>(&CopyIOHIDEvent) : nullptr;
}

}  // namespace qrb::cg

extern "C" {

CFMachPortRef CGEventTapCreate(CGEventTapLocation tap, CGEventTapPlacement place, CGEventTapOptions options,
                               CGEventMask eventsOfInterest, CGEventTapCallBack callback, void* userInfo) {
  if (!callback) return nullptr;
  // An active tap needs the user's accessibility trust.
  if (options == kCGEventTapOptionDefault && !AXIsProcessTrusted()) return nullptr;
  TapRegistry& t = TheTaps();
  std::lock_guard lock(t.mutex);
  if (std::exchange(t.failCreate, false)) return nullptr;
  auto* port = new __CFMachPort;
  port->location = tap;
  port->options = options;
  port->mask = eventsOfInterest;
  port->callback = callback;
  port->userInfo = userInfo;
  if (place == kCGHeadInsertEventTap)
    t.taps.insert(t.taps.begin(), port);
  else
    t.taps.push_back(port);
  return port;
}

void CGEventTapEnable(CFMachPortRef tap, bool enable) {
  if (auto* p = qrb::cf::Cast<__CFMachPort>(tap); p && p->valid) p->enabled = enable;
}

bool CGEventTapIsEnabled(CFMachPortRef tap) {
  auto* p = qrb::cf::Cast<__CFMachPort>(tap);
  return p && p->valid && p->enabled;
}

CGEventType CGEventGetType(CGEventRef event) {
  auto* e = qrb::cf::Cast<__CGEvent>(event);
  return e ? e->type : kCGEventNull;
}

CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef, CFMachPortRef port, CFIndex) {
  auto* p = qrb::cf::Cast<__CFMachPort>(port);
  if (!p || !p->valid) return nullptr;
  {
    std::lock_guard lock(TheTaps().mutex);
    if (std::exchange(TheTaps().failSource, false)) return nullptr;
  }
  return CFRunLoopSourceRef(CFRetain(p->source.get()));
}

void CFMachPortInvalidate(CFMachPortRef port) {
  auto* p = qrb::cf::Cast<__CFMachPort>(port);
  if (!p || !p->valid) return;
  p->valid = p->enabled = false;
  std::lock_guard lock(TheTaps().mutex);
  std::erase(TheTaps().taps, port);
}

Boolean CFMachPortIsValid(CFMachPortRef port) {
  auto* p = qrb::cf::Cast<__CFMachPort>(port);
  return p && p->valid;
}

}  // extern "C"

namespace qrb::sim::event_taps {

void Reset() {
  TapRegistry& t = TheTaps();
  std::lock_guard lock(t.mutex);
  t.failCreate = t.failSource = false;
  t.delivered.clear();
  t.dropped = t.remapped = 0;
}

void FailNextTapCreate() {
  std::lock_guard lock(TheTaps().mutex);
  TheTaps().failCreate = true;
}

void FailNextTapSource() {
  std::lock_guard lock(TheTaps().mutex);
  TheTaps().failSource = true;
}

void PostHidEvent(CGEventType type, bool hasHidEvent, uint64_t sender) {
  auto* e = new __CGEvent;
  e->type = type;
  e->hasHidEvent = hasHidEvent;
  e->sender = sender;
  Post(e);
}

void DisableTaps(bool byUserInput) {
  const CGEventType note = byUserInput ? kCGEventTapDisabledByUserInput : kCGEventTapDisabledByTimeout;
  for (const auto& tap : Current()) {
    if (!tap.get()->valid || !tap.get()->enabled) continue;
    tap.get()->enabled = false;
    Ref<CFMachPortRef> held = tap;
    dispatch_async(dispatch_get_main_queue(), [held, note] {
      if (!held.get()->valid || !OnMainRunLoop(held.get())) return;
      auto* e = new __CGEvent;
      e->type = note;
      Ref<CGEventRef> event(e);
      held.get()->callback(nullptr, note, event.get(), held.get()->userInfo);
    });
  }
}

std::vector<TapState> Taps() {
  std::vector<TapState> out;
  for (const auto& tap : Current())
    out.push_back({.enabled = tap.get()->enabled, .valid = tap.get()->valid, .onMainRunLoop = OnMainRunLoop(tap.get()),
                   .location = tap.get()->location, .options = tap.get()->options, .mask = tap.get()->mask});
  return out;
}

std::vector<Delivered> FrontApplicationEvents() {
  std::lock_guard lock(TheTaps().mutex);
  return TheTaps().delivered;
}

size_t DroppedEvents() {
  std::lock_guard lock(TheTaps().mutex);
  return TheTaps().dropped;
}

size_t RemappedKeys() {
  std::lock_guard lock(TheTaps().mutex);
  return TheTaps().remapped;
}

}  // namespace qrb::sim::event_taps
