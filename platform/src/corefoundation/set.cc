// CFSet over CF objects.
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CoreFoundation.h>

#include <vector>

struct __CFSet : qrb::cf::Object {
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("CFSet");
    return id;
  }
  __CFSet() : Object(StaticTypeID()) {}
  ~__CFSet() override {
    for (const void* v : values) CFRelease(v);
  }
  bool contains(const void* value) const {
    for (const void* v : values)
      if (CFEqual(v, value)) return true;
    return false;
  }
  std::vector<const void*> values;
};

extern "C" {

const CFSetCallBacks kCFTypeSetCallBacks = {0, nullptr, nullptr, nullptr, nullptr, nullptr};

CFTypeID CFSetGetTypeID(void) { return __CFSet::StaticTypeID(); }

CFSetRef CFSetCreate(CFAllocatorRef, const void** values, CFIndex num_values, const CFSetCallBacks*) {
  auto* set = new __CFSet;
  for (CFIndex i = 0; values && i < num_values; ++i)
    if (values[i] && !set->contains(values[i])) set->values.push_back(CFRetain(values[i]));
  return set;
}

CFIndex CFSetGetCount(CFSetRef the_set) {
  auto* s = qrb::cf::Cast<__CFSet>(the_set);
  return s ? CFIndex(s->values.size()) : 0;
}

Boolean CFSetContainsValue(CFSetRef the_set, const void* value) {
  auto* s = qrb::cf::Cast<__CFSet>(the_set);
  return s && value && s->contains(value);
}

void CFSetGetValues(CFSetRef the_set, const void** values) {
  auto* s = qrb::cf::Cast<__CFSet>(the_set);
  if (!s || !values) return;
  for (size_t i = 0; i < s->values.size(); ++i) values[i] = s->values[i];
}

}  // extern "C"
