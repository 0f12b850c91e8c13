// Accessibility elements over the applications tests describe: an
// application element per process and one element per window, which read
// the current state of the application on every call.
#include <ApplicationServices/AXUIElementAttributes.h>
#include <CoreFoundation/CFRuntime.h>
#include <sim/window_control.h>

#include <map>
#include <mutex>

namespace {

namespace wc = qrb::sim::window_control;

struct Applications {
  std::mutex mutex;
  std::map<pid_t, wc::AccessibilityApplication> apps;
  std::map<pid_t, unsigned> minimizeSets;
};

Applications& TheApplications() {
  static auto* a = new Applications;
  return *a;
}

// The application (window -1) or one of its windows, by position.
class Element : public qrb::cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("AXUIElement");
    return id;
  }
  Element(pid_t p, long w) : Object(StaticTypeID()), pid(p), window(w) {}
  bool Equal(const Object& other) const override {
    const auto& o = static_cast<const Element&>(other);
    return o.pid == pid && o.window == window;
  }
  const pid_t pid;
  const long window;
};

bool Is(CFStringRef a, CFStringRef b) { return CFStringCompare(a, b, 0) == kCFCompareEqualTo; }

CFStringRef NewText(const std::string& text) {
  return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

AXError CopyApplicationAttribute(const wc::AccessibilityApplication& app, pid_t pid, CFStringRef attribute,
                                 CFTypeRef* value) {
  if (!Is(attribute, kAXWindowsAttribute)) return kAXErrorAttributeUnsupported;
  switch (app.windowsKind) {
    case wc::AccessibilityApplication::WindowsKind::kError:
      return app.windowsError;
    case wc::AccessibilityApplication::WindowsKind::kNotArray:
      *value = NewText("windows");
      return kAXErrorSuccess;
    case wc::AccessibilityApplication::WindowsKind::kArray:
      break;
  }
  CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (size_t i = 0; i < app.windows.size(); ++i) {
    auto* e = new Element(pid, long(i));
    CFArrayAppendValue(list, e);
    e->Release();
  }
  *value = list;
  return kAXErrorSuccess;
}

AXError CopyWindowAttribute(const wc::AccessibilityWindow& w, CFStringRef attribute, CFTypeRef* value) {
  if (Is(attribute, kAXWindowNumberAttribute)) {
    switch (w.numberKind) {
      case wc::AccessibilityWindow::NumberKind::kUnreadable:
        return kAXErrorCannotComplete;
      case wc::AccessibilityWindow::NumberKind::kText:
        *value = NewText(std::to_string(w.number));
        return kAXErrorSuccess;
      case wc::AccessibilityWindow::NumberKind::kNumber:
        *value = CFNumberCreate(nullptr, kCFNumberSInt64Type, &w.number);
        return kAXErrorSuccess;
    }
  }
  if (Is(attribute, kAXTitleAttribute)) {
    if (!w.title) return kAXErrorNoValue;
    *value = NewText(*w.title);
    return kAXErrorSuccess;
  }
  if (Is(attribute, kAXMinimizedAttribute)) {
    *value = CFRetain(w.minimized ? kCFBooleanTrue : kCFBooleanFalse);
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXUIElementRef NewApplicationElement(pid_t pid) { return qrb::cf::AsRef<AXUIElementRef>(new Element(pid, -1)); }

// Runs fn(element, application) under the applications' lock.
template <class Fn>
AXError WithApplication(AXUIElementRef ref, bool argumentsPresent, Fn&& fn) {
  auto* e = qrb::cf::Cast<Element>(ref);
  if (!e || !argumentsPresent) return kAXErrorIllegalArgument;
  Applications& a = TheApplications();
  std::lock_guard lock(a.mutex);
  auto it = a.apps.find(e->pid);
  if (it == a.apps.end()) return kAXErrorCannotComplete;
  return fn(*e, it->second);
}

}  // namespace

AXUIElementRef AXUIElementCreateApplication(pid_t pid) { return NewApplicationElement(pid); }

AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef* value) {
  return WithApplication(element, attribute && value, [&](const Element& e, wc::AccessibilityApplication& app) {
    if (e.window < 0) return CopyApplicationAttribute(app, e.pid, attribute, value);
    if (size_t(e.window) >= app.windows.size()) return AXError(kAXErrorInvalidUIElement);
    return CopyWindowAttribute(app.windows[size_t(e.window)], attribute, value);
  });
}

AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef value) {
  return WithApplication(element, attribute && value, [&](const Element& e, wc::AccessibilityApplication& app) {
    if (e.window < 0 || size_t(e.window) >= app.windows.size()) return AXError(kAXErrorInvalidUIElement);
    if (!Is(attribute, kAXMinimizedAttribute)) return AXError(kAXErrorAttributeUnsupported);
    if (CFGetTypeID(value) != CFBooleanGetTypeID()) return AXError(kAXErrorIllegalArgument);
    wc::AccessibilityWindow& w = app.windows[size_t(e.window)];
    ++TheApplications().minimizeSets[e.pid];
    if (w.minimizeError != kAXErrorSuccess) return w.minimizeError;
    w.minimized = CFBooleanGetValue(CFBooleanRef(value));
    return AXError(kAXErrorSuccess);
  });
}

namespace qrb::sim::window_control {

void SetAccessibilityApplication(pid_t pid, const AccessibilityApplication& app) {
  std::lock_guard lock(TheApplications().mutex);
  TheApplications().apps[pid] = app;
}

std::vector<AccessibilityWindow> AccessibilityWindows(pid_t pid) {
  std::lock_guard lock(TheApplications().mutex);
  auto it = TheApplications().apps.find(pid);
  return it == TheApplications().apps.end() ? std::vector<AccessibilityWindow>{} : it->second.windows;
}

unsigned MinimizeSets(pid_t pid) {
  std::lock_guard lock(TheApplications().mutex);
  return TheApplications().minimizeSets[pid];
}

void ResetAccessibility() {
  std::lock_guard lock(TheApplications().mutex);
  TheApplications().apps.clear();
  TheApplications().minimizeSets.clear();
}

}  // namespace qrb::sim::window_control
