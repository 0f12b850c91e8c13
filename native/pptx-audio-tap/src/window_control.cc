#include "window_control.h"

#include <AppKit/NSWorkspace.hpp>
#include <ApplicationServices/AXUIElementAttributes.h>
#include <CoreGraphics/CGEventPost.h>
#include <audio_properties.h>

#include <cmath>
#include <vector>

#include "window_inventory.h"

namespace qrb::app_tap {

double ClampFraction(double v) {
  if (std::isnan(v)) return 1;
  return std::min(1.0, std::max(0.0, v));
}

namespace {

// The working pid and title from the window list's entry of the window.
struct WindowIdentity {
  bool listed = false;
  uint32_t number = 0;
  std::optional<int32_t> pid;
  std::optional<std::string> title;
};

WindowIdentity IdentityOf(uint32_t windowId) {
  WindowIdentity id;
  SingleWindowEntry entry(windowId);
  if (!entry.get()) return id;
  id.listed = true;
  id.number = uint32_t(EntryInteger(entry.get(), kCGWindowNumber, 0));
  const void* pid = CFDictionaryGetValue(entry.get(), kCGWindowOwnerPID);
  if (pid && CFGetTypeID(pid) == CFNumberGetTypeID()) id.pid = int32_t(EntryInteger(entry.get(), kCGWindowOwnerPID, 0));
  const void* name = CFDictionaryGetValue(entry.get(), kCGWindowName);
  if (name && CFGetTypeID(name) == CFStringGetTypeID()) id.title = audio::ToStdString(CFStringRef(name));
  return id;
}

// The application's "AXWindows" array (owned by the caller), or null.
CFArrayRef CopyAccessibilityWindows(int32_t pid) {
  AXUIElementRef app = AXUIElementCreateApplication(pid);
  CFTypeRef value = nullptr;
  const AXError error = AXUIElementCopyAttributeValue(app, kAXWindowsAttribute, &value);
  CFRelease(app);
  if (error != kAXErrorSuccess || !value) return nullptr;
  if (CFGetTypeID(value) != CFArrayGetTypeID()) {
    CFRelease(value);
    return nullptr;
  }
  return CFArrayRef(value);
}

// The element's "AXWindowNumber": nothing when it cannot be read, 0 for a
// value that is not a number.
std::optional<int32_t> WindowNumberOf(AXUIElementRef element) {
  CFTypeRef value = nullptr;
  if (AXUIElementCopyAttributeValue(element, kAXWindowNumberAttribute, &value) != kAXErrorSuccess || !value)
    return std::nullopt;
  int32_t number = 0;
  if (CFGetTypeID(value) == CFNumberGetTypeID()) CFNumberGetValue(CFNumberRef(value), kCFNumberSInt32Type, &number);
  CFRelease(value);
  return number;
}

std::optional<std::string> TitleOf(AXUIElementRef element) {
  CFTypeRef value = nullptr;
  if (AXUIElementCopyAttributeValue(element, kAXTitleAttribute, &value) != kAXErrorSuccess || !value)
    return std::nullopt;
  std::optional<std::string> title;
  if (CFGetTypeID(value) == CFStringGetTypeID()) title = audio::ToStdString(CFStringRef(value));
  CFRelease(value);
  return title;
}

KeepVisibleResult Failure(const char* reason) {
  KeepVisibleResult r;
  r.reason = reason;
  return r;
}

KeepVisibleResult Unminimize(AXUIElementRef element, int32_t pid, uint32_t windowId) {
  const AXError status = AXUIElementSetAttributeValue(element, kAXMinimizedAttribute, kCFBooleanFalse);
  KeepVisibleResult r;
  r.found = true;
  r.ok = status == kAXErrorSuccess;
  r.pid = pid;
  r.windowId = windowId;
  r.minimizedStatus = status;
  return r;
}

// Presentation build: the element by number, else the one element whose
// title matches; two such elements are ambiguous.
KeepVisibleResult ChooseByIdentity(CFArrayRef windows, int32_t pid, uint32_t windowId, const std::string& title) {
  std::vector<CaptureWindowCandidate> candidates;
  for (CFIndex i = 0; i < CFArrayGetCount(windows); ++i) {
    auto element = AXUIElementRef(CFArrayGetValueAtIndex(windows, i));
    candidates.push_back({.windowNumber = WindowNumberOf(element).value_or(0), .title = TitleOf(element).value_or("")});
  }
  CFIndex chosen = -1;
  if (windowId != 0) {
    for (CFIndex i = 0; i < CFIndex(candidates.size()) && chosen < 0; ++i)
      if (uint32_t(candidates[size_t(i)].windowNumber) == windowId) chosen = i;
  } else if (!title.empty()) {
    for (CFIndex i = 0; i < CFIndex(candidates.size()); ++i) {
      if (candidates[size_t(i)].title != title) continue;
      if (chosen >= 0) return Failure("window-accessibility-element-ambiguous");
      chosen = i;
    }
  }
  if (chosen < 0) return Failure("window-accessibility-element-not-found");
  return Unminimize(AXUIElementRef(CFArrayGetValueAtIndex(windows, chosen)), pid,
                    uint32_t(candidates[size_t(chosen)].windowNumber));
}

// Stream build: the number match, else the first title match, else the
// first element.
KeepVisibleResult ChooseLoosely(CFArrayRef windows, int32_t pid, uint32_t windowId, const std::string& title) {
  const CFIndex count = CFArrayGetCount(windows);
  if (count == 0) return Failure("window-accessibility-element-not-found");
  CFIndex byNumber = -1, byTitle = -1;
  std::optional<int32_t> chosenNumber;
  for (CFIndex i = 0; i < count && byNumber < 0; ++i) {
    auto element = AXUIElementRef(CFArrayGetValueAtIndex(windows, i));
    if (std::optional<int32_t> n = WindowNumberOf(element); n && uint32_t(*n) == windowId) byNumber = i;
    if (byNumber < 0 && byTitle < 0 && !title.empty() && TitleOf(element) == title) byTitle = i;
  }
  const CFIndex chosen = byNumber >= 0 ? byNumber : byTitle >= 0 ? byTitle : 0;
  auto element = AXUIElementRef(CFArrayGetValueAtIndex(windows, chosen));
  const std::optional<int32_t> number = WindowNumberOf(element);
  return Unminimize(element, pid, number ? uint32_t(*number) : windowId);
}

}  // namespace

KeepVisibleResult KeepWindowVisible(Build build, uint32_t windowId, int32_t expectedPid, const std::string& title) {
  const WindowIdentity identity = IdentityOf(windowId);
  int32_t pid = expectedPid;
  std::string workingTitle = title;
  if (identity.listed) {
    if (build == Build::kPresentation && identity.number != windowId) return Failure("window-identity-mismatch");
    if (identity.pid) pid = *identity.pid;
    if (identity.title) workingTitle = *identity.title;
  }
  if (pid <= 0) return {};
  if (build == Build::kPresentation && expectedPid >= 1 && expectedPid != pid) return Failure("window-process-mismatch");
  CFArrayRef windows = CopyAccessibilityWindows(pid);
  if (!windows) return Failure("window-accessibility-element-not-found");
  KeepVisibleResult r = build == Build::kPresentation ? ChooseByIdentity(windows, pid, windowId, workingTitle)
                                                      : ChooseLoosely(windows, pid, windowId, workingTitle);
  CFRelease(windows);
  return r;
}

namespace {

// Posts the events in order when all exist; releases them.
bool PostAll(int32_t pid, std::initializer_list<CGEventRef> events) {
  bool all = true;
  for (CGEventRef e : events) all = all && e;
  if (all)
    for (CGEventRef e : events) CGEventPostToPid(pid, e);
  for (CGEventRef e : events)
    if (e) CFRelease(e);
  return all;
}

}  // namespace

bool PostKey(int32_t pid, const std::string& direction) {
  if (pid <= 0) return false;
  CGKeyCode key = 0;
  if (direction == "next")
    key = 124;
  else if (direction == "previous")
    key = 123;
  else
    return false;
  return PostAll(pid, {CGEventCreateKeyboardEvent(nullptr, key, true), CGEventCreateKeyboardEvent(nullptr, key, false)});
}

bool ActivateApplication(int32_t pid) {
  if (pid <= 0) return false;
  NS::RunningApplication* app = NS::RunningApplication::runningApplicationWithProcessIdentifier(pid);
  return app && app->activateWithOptions(NS::ApplicationActivateAllWindows);
}

bool PostMouseClick(int32_t pid, uint32_t windowId, double x, double y) {
  if (pid <= 0 || windowId == 0) return false;
  SingleWindowEntry entry(windowId);
  if (!entry.get()) return false;
  const std::optional<CGRect> bounds = EntryBounds(entry.get());
  if (!bounds || bounds->size.width <= 0 || bounds->size.height <= 0) return false;
  const CGPoint point{bounds->origin.x + ClampFraction(x) * bounds->size.width,
                      bounds->origin.y + ClampFraction(y) * bounds->size.height};
  CGEventRef move = CGEventCreateMouseEvent(nullptr, kCGEventMouseMoved, point, kCGMouseButtonLeft);
  CGEventRef down = CGEventCreateMouseEvent(nullptr, kCGEventLeftMouseDown, point, kCGMouseButtonLeft);
  CGEventRef up = CGEventCreateMouseEvent(nullptr, kCGEventLeftMouseUp, point, kCGMouseButtonLeft);
  if (down) CGEventSetIntegerValueField(down, kCGMouseEventClickState, 1);
  if (up) CGEventSetIntegerValueField(up, kCGMouseEventClickState, 1);
  return PostAll(pid, {move, down, up});
}

}  // namespace qrb::app_tap
