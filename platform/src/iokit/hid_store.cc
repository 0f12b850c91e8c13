#include "hid_store.h"

#include <Foundation/NSJSONSerialization.h>

#include <cstdlib>

#include "../runtime/locked_file.h"

namespace qrb::iokit::hid_store {
namespace {

using qrb::cf::Ref;

CFStringRef Key(const char* text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

void SetNumber(CFMutableDictionaryRef d, const char* key, long long value) {
  CFStringRef k = Key(key);
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberLongLongType, &value);
  CFDictionarySetValue(d, k, n);
  CFRelease(n);
  CFRelease(k);
}

const void* Get(CFDictionaryRef d, const char* key) {
  CFStringRef k = Key(key);
  const void* v = CFDictionaryGetValue(d, k);
  CFRelease(k);
  return v;
}

int IntOf(CFDictionaryRef d, const char* key) {
  const void* v = Get(d, key);
  int out = 0;
  if (v && CFGetTypeID(v) == CFNumberGetTypeID()) CFNumberGetValue(CFNumberRef(v), kCFNumberIntType, &out);
  return out;
}

std::string Utf8(CFStringRef s) {
  char buffer[64] = {};
  return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "";
}

std::vector<Service> Parse(const std::string& text) {
  std::vector<Service> out;
  if (text.empty()) return out;
  Ref<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size())));
  Ref<CFTypeRef> doc(NS::JSONSerialization::JSONObjectWithData(data.get()));
  if (!doc || CFGetTypeID(doc.get()) != CFArrayGetTypeID()) return out;
  CFArrayRef list = CFArrayRef(doc.get());
  for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
    const void* item = CFArrayGetValueAtIndex(list, i);
    if (CFGetTypeID(item) != CFDictionaryGetTypeID()) continue;
    CFDictionaryRef d = CFDictionaryRef(item);
    const void* id = Get(d, "id");
    const void* props = Get(d, "properties");
    if (!id || CFGetTypeID(id) != CFStringGetTypeID() || !props || CFGetTypeID(props) != CFDictionaryGetTypeID())
      continue;
    Service s;
    s.id = std::strtoull(Utf8(CFStringRef(id)).c_str(), nullptr, 10);
    s.properties = Ref<CFDictionaryRef>::Retain(CFDictionaryRef(props));
    if (const void* m = Get(d, "mapping")) s.mapping = Ref<CFTypeRef>::Retain(m);
    s.refuse = IntOf(d, "refuse");
    s.attempts = IntOf(d, "attempts");
    s.refused = IntOf(d, "refused");
    out.push_back(std::move(s));
  }
  return out;
}

std::string Format(const std::vector<Service>& services) {
  Ref<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  for (const Service& s : services) {
    Ref<CFMutableDictionaryRef> d(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    Ref<CFStringRef> id(Key(std::to_string(s.id).c_str()));
    CFStringRef k = Key("id");
    CFDictionarySetValue(d.get(), k, id.get());
    CFRelease(k);
    k = Key("properties");
    CFDictionarySetValue(d.get(), k, s.properties.get());
    CFRelease(k);
    if (s.mapping) {
      k = Key("mapping");
      CFDictionarySetValue(d.get(), k, s.mapping.get());
      CFRelease(k);
    }
    SetNumber(d.get(), "refuse", s.refuse);
    SetNumber(d.get(), "attempts", s.attempts);
    SetNumber(d.get(), "refused", s.refused);
    CFArrayAppendValue(list.get(), d.get());
  }
  Ref<CFDataRef> data(NS::JSONSerialization::dataWithJSONObject(list.get(), 0));
  if (!data) return "[]";
  return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())), size_t(CFDataGetLength(data.get())));
}

constinit qrb::runtime::LockedFile store_file{"hid-event-services", "qrb: HID event-service store"};

}  // namespace

std::vector<Service> Load() {
  std::optional<std::string> text = store_file.Read();
  return text ? Parse(*text) : std::vector<Service>{};
}

std::optional<Service> Find(uint64_t id) {
  for (Service& s : Load())
    if (s.id == id) return std::move(s);
  return std::nullopt;
}

bool Transact(const std::function<bool(std::vector<Service>&)>& change) {
  return store_file.Transact([&](std::string& text) {
    std::vector<Service> services = Parse(text);
    if (!change(services)) return false;
    text = Format(services);
    return true;
  });
}

std::optional<std::string> ToJson(CFTypeRef value) {
  if (!value) return std::nullopt;
  const void* one[] = {value};
  Ref<CFArrayRef> wrapped(CFArrayCreate(nullptr, one, 1, &kCFTypeArrayCallBacks));
  Ref<CFDataRef> data(NS::JSONSerialization::dataWithJSONObject(wrapped.get(), 0));
  if (!data) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())), size_t(CFDataGetLength(data.get())));
  return text.substr(1, text.size() - 2);
}

Ref<CFTypeRef> FromJson(const std::string& text) {
  const std::string wrapped = "[" + text + "]";
  Ref<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(wrapped.data()), CFIndex(wrapped.size())));
  Ref<CFTypeRef> doc(NS::JSONSerialization::JSONObjectWithData(data.get()));
  if (!doc || CFGetTypeID(doc.get()) != CFArrayGetTypeID() || CFArrayGetCount(CFArrayRef(doc.get())) != 1) return {};
  return Ref<CFTypeRef>::Retain(CFArrayGetValueAtIndex(CFArrayRef(doc.get()), 0));
}

}  // namespace qrb::iokit::hid_store
