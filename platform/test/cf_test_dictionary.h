// A mutable CF dictionary for building properties and attributes in tests.
#pragma once
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

class TestDictionary {
 public:
  TestDictionary()
      : d_(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks)) {}
  TestDictionary& Set(CFStringRef key, int64_t value) {
    qrb::cf::Ref<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
    CFDictionarySetValue(d_.get(), key, n.get());
    return *this;
  }
  TestDictionary& SetValue(CFStringRef key, CFTypeRef value) {
    CFDictionarySetValue(d_.get(), key, value);
    return *this;
  }
  CFDictionaryRef get() const { return d_.get(); }

 private:
  qrb::cf::Ref<CFMutableDictionaryRef> d_;
};
