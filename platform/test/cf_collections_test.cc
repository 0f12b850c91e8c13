// CFArray and CFDictionary: the callbacks own their values, lookups hash and
// compare through them.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using qrb::cf::Ref;

CFStringRef Str(const char* utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }

TEST(CFArray, TypeCallbacksRetainAndReleaseValues) {
  CFStringRef item = Str("item");
  CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(a, item);
  CFArrayAppendValue(a, item);
  EXPECT_EQ(CFGetRetainCount(item), 3);
  CFArrayRemoveValueAtIndex(a, 0);
  EXPECT_EQ(CFGetRetainCount(item), 2);

  CFArrayRef copy = CFArrayCreateCopy(nullptr, a);
  EXPECT_EQ(CFGetRetainCount(item), 3);
  CFRelease(a);
  EXPECT_EQ(CFGetRetainCount(item), 2);
  EXPECT_EQ(CFArrayGetValueAtIndex(copy, 0), item);
  CFRelease(copy);
  EXPECT_EQ(CFGetRetainCount(item), 1);
  CFRelease(item);
}

TEST(CFArray, EditingSearchingAndBounds) {
  Ref<CFMutableArrayRef> a(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  CFArrayAppendValue(a.get(), CFSTR("b"));
  CFArrayAppendValue(a.get(), CFSTR("d"));
  CFArrayInsertValueAtIndex(a.get(), 0, CFSTR("a"));
  CFArrayInsertValueAtIndex(a.get(), 2, CFSTR("c"));
  CFArraySetValueAtIndex(a.get(), 3, CFSTR("D"));
  ASSERT_EQ(CFArrayGetCount(a.get()), 4);
  Ref<CFStringRef> c(Str("c"));  // equal, not the same object
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(a.get(), CFRangeMake(0, 4), c.get()), 2);
  EXPECT_FALSE(CFArrayContainsValue(a.get(), CFRangeMake(0, 2), c.get()));
  EXPECT_EQ(CFArrayGetValueAtIndex(a.get(), 4), nullptr);
  EXPECT_EQ(CFArrayGetValueAtIndex(a.get(), -1), nullptr);

  std::string joined;
  CFArrayApplyFunction(
      a.get(), CFRangeMake(0, 4),
      [](const void* v, void* ctx) { *static_cast<std::string*>(ctx) += CFStringGetCStringPtr(static_cast<CFStringRef>(v), kCFStringEncodingUTF8); },
      &joined);
  EXPECT_EQ(joined, "abcD");

  CFArrayAppendArray(a.get(), a.get(), CFRangeMake(1, 2));  // appending from itself
  EXPECT_EQ(CFArrayGetCount(a.get()), 6);
  EXPECT_EQ(CFArrayGetValueAtIndex(a.get(), 5), CFSTR("c"));

  // An immutable array refuses edits.
  Ref<CFArrayRef> fixed(CFArrayCreateCopy(nullptr, a.get()));
  CFArrayAppendValue(const_cast<CFMutableArrayRef>(fixed.get()), CFSTR("x"));
  EXPECT_EQ(CFArrayGetCount(fixed.get()), 6);
}

TEST(CFArray, NullCallbacksStoreRawPointers) {
  int x = 0, y = 0;
  const void* values[] = {&x, &y};
  Ref<CFArrayRef> a(CFArrayCreate(nullptr, values, 2, nullptr));
  EXPECT_EQ(CFArrayGetValueAtIndex(a.get(), 1), &y);
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(a.get(), CFRangeMake(0, 2), &y), 1);
}

TEST(CFDictionary, TypeCallbacksOwnKeysAndValues) {
  CFStringRef key = Str("IOSurfaceWidth");
  int32_t w = 1920;
  CFNumberRef first = CFNumberCreate(nullptr, kCFNumberSInt32Type, &w);
  CFNumberRef second = CFNumberCreate(nullptr, kCFNumberSInt32Type, &w);

  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(d, key, first);
  EXPECT_EQ(CFGetRetainCount(key), 2);
  EXPECT_EQ(CFGetRetainCount(first), 2);

  CFDictionaryAddValue(d, key, second);  // present: ignored
  EXPECT_EQ(CFDictionaryGetValue(d, key), first);
  CFDictionarySetValue(d, CFSTR("IOSurfaceWidth"), second);  // an equal key replaces the value
  EXPECT_EQ(CFDictionaryGetCount(d), 1);
  EXPECT_EQ(CFDictionaryGetValue(d, key), second);
  EXPECT_EQ(CFGetRetainCount(first), 1);
  EXPECT_EQ(CFGetRetainCount(second), 2);
  EXPECT_TRUE(CFDictionaryContainsValue(d, first));  // equal by value

  CFDictionaryReplaceValue(d, CFSTR("absent"), first);  // absent: ignored
  EXPECT_FALSE(CFDictionaryContainsKey(d, CFSTR("absent")));

  CFDictionaryRef copy = CFDictionaryCreateCopy(nullptr, d);
  CFRelease(d);
  EXPECT_EQ(CFGetRetainCount(key), 2);
  EXPECT_EQ(CFGetRetainCount(second), 2);
  CFRelease(copy);
  EXPECT_EQ(CFGetRetainCount(key), 1);
  EXPECT_EQ(CFGetRetainCount(second), 1);
  CFRelease(key);
  CFRelease(first);
  CFRelease(second);
}

TEST(CFDictionary, LookupsRemovalsAndEnumeration) {
  Ref<CFMutableDictionaryRef> d(
      CFDictionaryCreateMutable(nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  for (int i = 0; i < 100; ++i) {
    Ref<CFStringRef> k(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("key-%d"), i));
    Ref<CFNumberRef> v(CFNumberCreate(nullptr, kCFNumberIntType, &i));
    CFDictionarySetValue(d.get(), k.get(), v.get());
  }
  EXPECT_EQ(CFDictionaryGetCount(d.get()), 100);
  const void* found = nullptr;
  ASSERT_TRUE(CFDictionaryGetValueIfPresent(d.get(), CFSTR("key-42"), &found));
  int value = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(found), kCFNumberIntType, &value);
  EXPECT_EQ(value, 42);
  CFDictionaryRemoveValue(d.get(), CFSTR("key-42"));
  EXPECT_FALSE(CFDictionaryContainsKey(d.get(), CFSTR("key-42")));

  std::vector<const void*> keys(99), values(99);
  CFDictionaryGetKeysAndValues(d.get(), keys.data(), values.data());
  int sum = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(CFDictionaryGetValue(d.get(), keys[i]), values[i]);
    int v = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(values[i]), kCFNumberIntType, &v);
    sum += v;
  }
  EXPECT_EQ(sum, 99 * 100 / 2 - 42);
  CFDictionaryRemoveAllValues(d.get());
  EXPECT_EQ(CFDictionaryGetCount(d.get()), 0);
}

TEST(CFDictionary, NullCallbacksUsePointerIdentity) {
  Ref<CFStringRef> a(Str("same"));
  Ref<CFStringRef> b(Str("same"));
  Ref<CFMutableDictionaryRef> d(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
  CFDictionarySetValue(d.get(), a.get(), kCFBooleanTrue);
  EXPECT_EQ(CFGetRetainCount(a.get()), 1);
  EXPECT_TRUE(CFDictionaryContainsKey(d.get(), a.get()));
  EXPECT_FALSE(CFDictionaryContainsKey(d.get(), b.get()));
}

TEST(CFDictionary, DescriptionNamesEntries) {
  const void* k[] = {CFSTR("PixelFormat")};
  const void* v[] = {CFSTR("BGRA")};
  Ref<CFDictionaryRef> d(CFDictionaryCreate(nullptr, k, v, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  Ref<CFStringRef> text(CFCopyDescription(d.get()));
  EXPECT_NE(std::string(CFStringGetCStringPtr(text.get(), kCFStringEncodingUTF8)).find("PixelFormat = BGRA;"),
            std::string::npos);
}

}  // namespace
