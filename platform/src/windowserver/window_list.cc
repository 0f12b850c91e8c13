// The window list of other applications' windows, front to back.
#include <CoreGraphics/CGWindow.h>
#include <sim/applications.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

namespace apps = qrb::sim::applications;

struct Entry {
  uint32_t number;
  apps::WindowSpec spec;
};

struct List {
  std::mutex mutex;
  std::vector<Entry> entries;  // front first
  uint32_t next = 100000;      // clear of the process's own window numbers
};

List& TheList() {
  static auto* l = new List;
  return *l;
}

void SetNumber(CFMutableDictionaryRef d, CFStringRef key, double value) {
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
  CFDictionarySetValue(d, key, n);
  CFRelease(n);
}

void SetText(CFMutableDictionaryRef d, CFStringRef key, const std::string& text) {
  CFStringRef s = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  CFDictionarySetValue(d, key, s);
  CFRelease(s);
}

CFMutableDictionaryRef NewDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

CFDictionaryRef Describe(const Entry& e) {
  CFMutableDictionaryRef d = NewDictionary();
  SetNumber(d, kCGWindowNumber, e.spec.listedNumber ? e.spec.listedNumber : e.number);
  SetNumber(d, kCGWindowOwnerPID, e.spec.ownerPid);
  SetText(d, kCGWindowOwnerName, e.spec.ownerName);
  SetText(d, kCGWindowName, e.spec.name);
  SetNumber(d, kCGWindowLayer, e.spec.layer);
  SetNumber(d, kCGWindowAlpha, e.spec.alpha);
  CFDictionarySetValue(d, kCGWindowIsOnscreen, e.spec.onScreen ? kCFBooleanTrue : kCFBooleanFalse);
  CFMutableDictionaryRef bounds = NewDictionary();
  SetNumber(bounds, CFSTR("X"), e.spec.bounds.origin.x);
  SetNumber(bounds, CFSTR("Y"), e.spec.bounds.origin.y);
  SetNumber(bounds, CFSTR("Width"), e.spec.bounds.size.width);
  if (e.spec.validBounds) SetNumber(bounds, CFSTR("Height"), e.spec.bounds.size.height);
  CFDictionarySetValue(d, kCGWindowBounds, bounds);
  CFRelease(bounds);
  return d;
}

bool Read(CFDictionaryRef dict, const char* key, CGFloat* out) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  const void* v = CFDictionaryGetValue(dict, k);
  CFRelease(k);
  return v && CFGetTypeID(v) == CFNumberGetTypeID() && CFNumberGetValue(CFNumberRef(v), kCFNumberFloat64Type, out);
}

}  // namespace

const CFStringRef kCGWindowNumber = CFSTR("kCGWindowNumber");
const CFStringRef kCGWindowOwnerPID = CFSTR("kCGWindowOwnerPID");
const CFStringRef kCGWindowOwnerName = CFSTR("kCGWindowOwnerName");
const CFStringRef kCGWindowName = CFSTR("kCGWindowName");
const CFStringRef kCGWindowLayer = CFSTR("kCGWindowLayer");
const CFStringRef kCGWindowBounds = CFSTR("kCGWindowBounds");
const CFStringRef kCGWindowAlpha = CFSTR("kCGWindowAlpha");
const CFStringRef kCGWindowIsOnscreen = CFSTR("kCGWindowIsOnscreen");

CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow) {
  CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  List& l = TheList();
  std::lock_guard lock(l.mutex);
  for (const Entry& e : l.entries) {
    if ((option & kCGWindowListOptionIncludingWindow) && e.number != relativeToWindow) continue;
    if ((option & kCGWindowListOptionOnScreenOnly) && !e.spec.onScreen) continue;
    if ((option & kCGWindowListExcludeDesktopElements) && e.spec.layer < 0) continue;
    CFDictionaryRef d = Describe(e);
    CFArrayAppendValue(out, d);
    CFRelease(d);
  }
  return out;
}

bool CGRectMakeWithDictionaryRepresentation(CFDictionaryRef dict, CGRect* rect) {
  if (!dict || !rect || CFGetTypeID(dict) != CFDictionaryGetTypeID()) return false;
  CGRect r{};
  if (!Read(dict, "X", &r.origin.x) || !Read(dict, "Y", &r.origin.y) || !Read(dict, "Width", &r.size.width) ||
      !Read(dict, "Height", &r.size.height))
    return false;
  *rect = r;
  return true;
}

namespace qrb::sim::applications {

void ResetWindows() {
  std::lock_guard lock(TheList().mutex);
  TheList().entries.clear();
}

uint32_t AddWindow(const WindowSpec& spec) {
  List& l = TheList();
  std::lock_guard lock(l.mutex);
  const uint32_t number = l.next++;
  l.entries.insert(l.entries.begin(), Entry{number, spec});
  return number;
}

bool RemoveWindow(uint32_t number) {
  List& l = TheList();
  std::lock_guard lock(l.mutex);
  return std::erase_if(l.entries, [&](const Entry& e) { return e.number == number; }) > 0;
}

bool RaiseWindow(uint32_t number) {
  List& l = TheList();
  std::lock_guard lock(l.mutex);
  auto it = std::find_if(l.entries.begin(), l.entries.end(), [&](const Entry& e) { return e.number == number; });
  if (it == l.entries.end()) return false;
  Entry e = *it;
  l.entries.erase(it);
  l.entries.insert(l.entries.begin(), e);
  return true;
}

}  // namespace qrb::sim::applications
