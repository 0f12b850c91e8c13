// The display list: the table of attached displays, its hot-plug controls and
// the Core Graphics display queries over it.
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGDirectDisplay.h>
#include <sim/window_server.h>

#include <algorithm>
#include <cstdio>

#include "server_state.h"

namespace qrb::windowserver {
namespace {

struct Table {
  std::mutex mutex;
  std::vector<Display> displays;
  CGDirectDisplayID nextId = 1;
};

Table& TheTable() {
  static Table* table = new Table;
  return *table;
}

const Display* FindLocked(const Table& t, CGDirectDisplayID id) {
  for (const auto& d : t.displays)
    if (d.id == id) return &d;
  return nullptr;
}

std::string MakeRegistryEntry(const Display& d) {
  char path[160];
  std::snprintf(path, sizeof path, "IOService:/AppleARMPE/arm-io/AppleT8103IO/dispext%u@%x/AppleCLCD2", d.id,
                0x38000000u + d.id);
  std::string edid = d.spec.edidUuid.value_or("");
  if (!d.spec.edidUuid) {
    char made[64];
    std::snprintf(made, sizeof made, "%04X%04X-0000-0000-%04X-%012X", d.spec.vendor & 0xffff,
                  d.spec.model & 0xffff, d.spec.serial & 0xffff, d.id);
    edid = made;
  }
  CFMutableDictionaryRef props =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef edidValue = CFStringCreateWithCString(nullptr, edid.c_str(), kCFStringEncodingUTF8);
  CFDictionarySetValue(props, CFSTR("EDID UUID"), edidValue);
  CFRelease(edidValue);
  CFMutableDictionaryRef attributes =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (d.spec.hasPortId) {
    int64_t port = d.spec.portId;
    CFNumberRef portValue = CFNumberCreate(nullptr, kCFNumberSInt64Type, &port);
    CFDictionarySetValue(attributes, CFSTR("PortID"), portValue);
    CFRelease(portValue);
  }
  CFDictionarySetValue(props, CFSTR("DisplayAttributes"), attributes);
  CFRelease(attributes);
  iokit::SetEntry(path, props);
  CFRelease(props);
  return path;
}

}  // namespace

std::vector<Display> Displays() {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  return t.displays;
}

std::optional<Display> FindDisplay(CGDirectDisplayID id) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  const Display* d = FindLocked(t, id);
  if (!d) return std::nullopt;
  return *d;
}

CGDirectDisplayID MainDisplay() {
  const auto all = Displays();
  for (const auto& d : all)
    if (d.mirrorOf == 0 && d.bounds.origin.x == 0 && d.bounds.origin.y == 0) return d.id;
  for (const auto& d : all)
    if (d.mirrorOf == 0) return d.id;
  return 0;
}

CGRect CocoaFrame(const Display& display) {
  const auto main = FindDisplay(MainDisplay());
  const double mainHeight = main ? main->bounds.size.height : display.bounds.size.height;
  const CGRect& b = display.bounds;
  return CGRectMake(b.origin.x, mainHeight - (b.origin.y + b.size.height), b.size.width, b.size.height);
}

void ApplyConfiguration(const std::vector<std::pair<CGDirectDisplayID, CGDirectDisplayID>>& mirrors,
                        const std::vector<std::pair<CGDirectDisplayID, CGPoint>>& origins) {
  {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    for (auto& d : t.displays) {
      for (const auto& [id, master] : mirrors)
        if (d.id == id) d.mirrorOf = master;
      for (const auto& [id, origin] : origins)
        if (d.id == id) d.bounds.origin = origin;
    }
  }
  NotifyDisplaysChanged();
}

}  // namespace qrb::windowserver

namespace qrb::sim::window_server {

using windowserver::Display;
using windowserver::TheTable;

CGDirectDisplayID AddDisplay(const DisplaySpec& spec) {
  Display d{};
  {
    auto& t = TheTable();
    std::lock_guard lock(t.mutex);
    d.id = t.nextId++;
    d.spec = spec;
    double x = spec.x, y = spec.y;
    if (spec.placeAuto) {
      x = 0;
      y = 0;
      for (const auto& other : t.displays)
        if (other.mirrorOf == 0) x = std::max(x, other.bounds.origin.x + other.bounds.size.width);
    }
    d.bounds = CGRectMake(x, y, spec.width, spec.height);
    d.mirrorOf = spec.mirrorOf;
    if (!spec.builtin && spec.registryEntry) d.registryPath = windowserver::MakeRegistryEntry(d);
    t.displays.push_back(d);
  }
  windowserver::NotifyDisplaysChanged();
  return d.id;
}

bool RemoveDisplay(CGDirectDisplayID display) {
  std::string path;
  {
    auto& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = std::find_if(t.displays.begin(), t.displays.end(), [&](const Display& d) { return d.id == display; });
    if (it == t.displays.end()) return false;
    path = it->registryPath;
    t.displays.erase(it);
    for (auto& d : t.displays)
      if (d.mirrorOf == display) d.mirrorOf = 0;
  }
  if (!path.empty()) iokit::RemoveEntry(path);
  windowserver::NotifyDisplaysChanged();
  return true;
}

bool SetMirror(CGDirectDisplayID display, CGDirectDisplayID master) {
  {
    auto& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto* d = const_cast<Display*>(windowserver::FindLocked(t, display));
    if (!d || (master != 0 && !windowserver::FindLocked(t, master)) || master == display) return false;
    d->mirrorOf = master;
  }
  windowserver::NotifyDisplaysChanged();
  return true;
}

std::string RegistryPath(CGDirectDisplayID display) {
  auto d = windowserver::FindDisplay(display);
  return d ? d->registryPath : std::string();
}

}  // namespace qrb::sim::window_server

namespace {

using qrb::windowserver::Display;
using qrb::windowserver::FindDisplay;

CGError ListDisplays(uint32_t max, CGDirectDisplayID* ids, uint32_t* count, bool activeOnly) {
  if (!count) return kCGErrorIllegalArgument;
  uint32_t n = 0;
  for (const Display& d : qrb::windowserver::Displays()) {
    if (activeOnly && d.mirrorOf != 0) continue;
    if (ids) {
      if (n >= max) break;
      ids[n] = d.id;
    }
    ++n;
  }
  *count = n;
  return kCGErrorSuccess;
}

struct DisplayMode : qrb::cf::Object {
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("CGDisplayMode");
    return id;
  }
  DisplayMode() : Object(StaticTypeID()) {}
  double refresh = 0, width = 0, height = 0, scale = 1;
};

}  // namespace

struct CGDisplayMode : DisplayMode {};

extern "C" {

CGError CGGetOnlineDisplayList(uint32_t maxDisplays, CGDirectDisplayID* onlineDisplays, uint32_t* displayCount) {
  return ListDisplays(maxDisplays, onlineDisplays, displayCount, false);
}

CGError CGGetActiveDisplayList(uint32_t maxDisplays, CGDirectDisplayID* activeDisplays, uint32_t* displayCount) {
  return ListDisplays(maxDisplays, activeDisplays, displayCount, true);
}

CGDirectDisplayID CGMainDisplayID(void) { return qrb::windowserver::MainDisplay(); }

bool CGDisplayIsBuiltin(CGDirectDisplayID display) {
  auto d = FindDisplay(display);
  return d && d->spec.builtin;
}

bool CGDisplayIsOnline(CGDirectDisplayID display) { return FindDisplay(display).has_value(); }

bool CGDisplayIsActive(CGDirectDisplayID display) {
  auto d = FindDisplay(display);
  return d && d->mirrorOf == 0;
}

bool CGDisplayIsMain(CGDirectDisplayID display) { return display != 0 && display == CGMainDisplayID(); }

CGDirectDisplayID CGDisplayMirrorsDisplay(CGDirectDisplayID display) {
  auto d = FindDisplay(display);
  return d ? d->mirrorOf : kCGNullDirectDisplay;
}

bool CGDisplayIsInMirrorSet(CGDirectDisplayID display) {
  if (!FindDisplay(display)) return false;
  for (const Display& d : qrb::windowserver::Displays())
    if ((d.id == display && d.mirrorOf != 0) || d.mirrorOf == display) return true;
  return false;
}

CGDirectDisplayID CGDisplayPrimaryDisplay(CGDirectDisplayID display) {
  auto d = FindDisplay(display);
  if (!d) return display;
  return d->mirrorOf != 0 ? d->mirrorOf : display;
}

CGRect CGDisplayBounds(CGDirectDisplayID display) {
  auto d = FindDisplay(display);
  return d ? d->bounds : CGRectZero;
}

size_t CGDisplayPixelsWide(CGDirectDisplayID display) {
  auto d = FindDisplay(display);
  return d ? size_t(d->bounds.size.width) : 0;
}

size_t CGDisplayPixelsHigh(CGDirectDisplayID display) {
  auto d = FindDisplay(display);
  return d ? size_t(d->bounds.size.height) : 0;
}

uint32_t CGDisplayVendorNumber(CGDirectDisplayID display) {
  auto d = FindDisplay(display);
  return d ? d->spec.vendor : 0;
}

uint32_t CGDisplayModelNumber(CGDirectDisplayID display) {
  auto d = FindDisplay(display);
  return d ? d->spec.model : 0;
}

uint32_t CGDisplaySerialNumber(CGDirectDisplayID display) {
  auto d = FindDisplay(display);
  return d ? d->spec.serial : 0;
}

CGDisplayModeRef CGDisplayCopyDisplayMode(CGDirectDisplayID display) {
  auto d = FindDisplay(display);
  if (!d) return nullptr;
  auto* mode = new CGDisplayMode;
  mode->refresh = d->spec.refreshRate;
  mode->width = d->bounds.size.width;
  mode->height = d->bounds.size.height;
  mode->scale = d->spec.scale;
  return mode;
}

double CGDisplayModeGetRefreshRate(CGDisplayModeRef mode) { return mode ? mode->refresh : 0; }
size_t CGDisplayModeGetWidth(CGDisplayModeRef mode) { return mode ? size_t(mode->width) : 0; }
size_t CGDisplayModeGetHeight(CGDisplayModeRef mode) { return mode ? size_t(mode->height) : 0; }
size_t CGDisplayModeGetPixelWidth(CGDisplayModeRef mode) { return mode ? size_t(mode->width * mode->scale) : 0; }
size_t CGDisplayModeGetPixelHeight(CGDisplayModeRef mode) { return mode ? size_t(mode->height * mode->scale) : 0; }

void CGDisplayModeRelease(CGDisplayModeRef mode) {
  if (mode) CFRelease(mode);
}

}  // extern "C"
