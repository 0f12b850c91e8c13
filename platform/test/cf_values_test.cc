// CoreFoundation values: the reference model, equality and hashing, strings,
// numbers, data and UUIDs.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using qrb::cf::Ref;

CFStringRef Str(const char* utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }

template <class T>
CFNumberRef Num(CFNumberType type, T value) {
  return CFNumberCreate(nullptr, type, &value);
}

std::string Text(CFStringRef s) {
  std::vector<char> buf(static_cast<size_t>(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8)) + 1);
  if (!CFStringGetCString(s, buf.data(), static_cast<CFIndex>(buf.size()), kCFStringEncodingUTF8)) return "<failed>";
  return buf.data();
}

TEST(CFReferences, RetainReleaseCountAndConstants) {
  CFStringRef s = Str("counted");
  EXPECT_EQ(CFGetRetainCount(s), 1);
  EXPECT_EQ(CFRetain(s), s);
  EXPECT_EQ(CFGetRetainCount(s), 2);
  CFRelease(s);
  EXPECT_EQ(CFGetRetainCount(s), 1);
  CFRelease(s);

  // Constants survive any number of releases.
  CFIndex before = CFGetRetainCount(kCFBooleanTrue);
  CFRelease(kCFBooleanTrue);
  CFRelease(CFSTR("constant"));
  EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), before);
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_EQ(CFSTR("constant"), CFSTR("constant"));
  EXPECT_EQ(Text(CFSTR("constant")), "constant");

  CFRelease(nullptr);  // ignored
  EXPECT_EQ(CFGetTypeID(nullptr), 0u);
}

TEST(CFReferences, ConcurrentRetainReleaseKeepsCount) {
  CFDataRef d = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("abc"), 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([d] {
      for (int i = 0; i < 20000; ++i) {
        CFRetain(d);
        CFRelease(d);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(CFGetRetainCount(d), 1);
  CFRelease(d);
}

TEST(CFReferences, TypeIdsAndRegisteredTypes) {
  Ref<CFStringRef> s(Str("x"));
  Ref<CFNumberRef> n(Num(kCFNumberIntType, 1));
  Ref<CFMutableArrayRef> a(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  Ref<CFMutableDictionaryRef> d(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  Ref<CFUUIDRef> u(CFUUIDCreate(nullptr));
  Ref<CFDataRef> data(CFDataCreate(nullptr, nullptr, 0));
  EXPECT_EQ(CFGetTypeID(s.get()), CFStringGetTypeID());
  EXPECT_EQ(CFGetTypeID(n.get()), CFNumberGetTypeID());
  EXPECT_EQ(CFGetTypeID(kCFBooleanFalse), CFBooleanGetTypeID());
  EXPECT_EQ(CFGetTypeID(a.get()), CFArrayGetTypeID());
  EXPECT_EQ(CFGetTypeID(d.get()), CFDictionaryGetTypeID());
  EXPECT_EQ(CFGetTypeID(u.get()), CFUUIDGetTypeID());
  EXPECT_EQ(CFGetTypeID(data.get()), CFDataGetTypeID());
  EXPECT_EQ(CFGetTypeID(kCFNull), CFNullGetTypeID());
  EXPECT_EQ(CFGetTypeID(kCFAllocatorSystemDefault), CFAllocatorGetTypeID());

  CFTypeID first = qrb::cf::RegisterType("FirstThing");
  CFTypeID second = qrb::cf::RegisterType("SecondThing");
  EXPECT_NE(first, second);
  EXPECT_STREQ(qrb::cf::TypeName(second), "SecondThing");
  Ref<CFStringRef> name(CFCopyTypeIDDescription(first));
  EXPECT_EQ(Text(name.get()), "FirstThing");
}

// Pairs that must (or must not) be CFEqual; equal ones must hash alike.
struct EqualityCase {
  const char* name;
  std::function<CFTypeRef()> a, b;
  bool equal;
};

CFTypeRef Uuid(const char* text) {
  Ref<CFStringRef> s(Str(text));
  return CFUUIDCreateFromString(nullptr, s.get());
}

TEST(CFEquality, TableOfPairs) {
  const std::vector<EqualityCase> cases = {
      {"same text", [] { return Str("héllo"); }, [] { return Str("héllo"); }, true},
      {"different text", [] { return Str("a"); }, [] { return Str("b"); }, false},
      {"constant vs created", [] { return CFRetain(CFSTR("key")); }, [] { return Str("key"); }, true},
      {"int vs double", [] { return Num(kCFNumberSInt32Type, 7); }, [] { return Num(kCFNumberFloat64Type, 7.0); }, true},
      {"int vs fraction", [] { return Num(kCFNumberSInt32Type, 7); }, [] { return Num(kCFNumberFloat64Type, 7.5); },
       false},
      {"int8 vs int64", [] { return Num(kCFNumberSInt8Type, int8_t{-3}); },
       [] { return Num(kCFNumberSInt64Type, int64_t{-3}); }, true},
      {"large ints differ in the low bit", [] { return Num(kCFNumberSInt64Type, int64_t{(1LL << 62) + 1}); },
       [] { return Num(kCFNumberSInt64Type, int64_t{1LL << 62}); }, false},
      {"boolean vs number", [] { return kCFBooleanTrue; }, [] { return Num(kCFNumberIntType, 1); }, false},
      {"string vs number", [] { return Str("1"); }, [] { return Num(kCFNumberIntType, 1); }, false},
      {"same bytes", [] { return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("xyz"), 3); },
       [] { return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("xyz"), 3); }, true},
      {"prefix bytes", [] { return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("xyz"), 3); },
       [] { return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("xy"), 2); }, false},
      {"uuid case", [] { return Uuid("443abab8-e7b3-491a-b985-beb9187030db"); },
       [] { return Uuid("443ABAB8-E7B3-491A-B985-BEB9187030DB"); }, true},
      {"arrays by element",
       [] {
         const void* v[] = {CFSTR("a"), kCFBooleanTrue};
         return CFArrayCreate(nullptr, v, 2, &kCFTypeArrayCallBacks);
       },
       [] {
         Ref<CFStringRef> a(Str("a"));
         const void* v[] = {a.get(), kCFBooleanTrue};
         return CFArrayCreate(nullptr, v, 2, &kCFTypeArrayCallBacks);
       },
       true},
      {"dictionaries by entry",
       [] {
         Ref<CFNumberRef> n(Num(kCFNumberIntType, 3));
         const void* k[] = {CFSTR("w"), CFSTR("h")};
         const void* v[] = {n.get(), kCFBooleanFalse};
         return CFDictionaryCreate(nullptr, k, v, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
       },
       [] {
         Ref<CFNumberRef> n(Num(kCFNumberFloat64Type, 3.0));
         Ref<CFStringRef> w(Str("w"));
         const void* k[] = {CFSTR("h"), w.get()};
         const void* v[] = {kCFBooleanFalse, n.get()};
         return CFDictionaryCreate(nullptr, k, v, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFTypeRef a = c.a(), b = c.b();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(bool(CFEqual(a, b)), c.equal);
    EXPECT_EQ(bool(CFEqual(b, a)), c.equal);
    EXPECT_TRUE(CFEqual(a, a));
    if (c.equal) {
      EXPECT_EQ(CFHash(a), CFHash(b));
    }
    CFRelease(a);
    CFRelease(b);
  }
  EXPECT_FALSE(CFEqual(kCFNull, nullptr));
}

TEST(CFString, Utf8RoundTripAndLengthsInUtf16Units) {
  struct Case {
    const char* text;
    CFIndex utf16_length;
  };
  const Case cases[] = {{"", 0}, {"plain", 5}, {"QRB Марло", 9}, {"日本語", 3}, {"emoji 🎬!", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Ref<CFStringRef> s(Str(c.text));
    ASSERT_TRUE(s);
    EXPECT_EQ(CFStringGetLength(s.get()), c.utf16_length);
    EXPECT_EQ(Text(s.get()), c.text);
    EXPECT_STREQ(CFStringGetCStringPtr(s.get(), kCFStringEncodingUTF8), c.text);
    EXPECT_GE(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s.get()), kCFStringEncodingUTF8) + 1,
              static_cast<CFIndex>(std::strlen(c.text) + 1));
  }
}

TEST(CFString, EncodingsAndBufferLimits) {
  // Invalid UTF-8 is refused, not stored.
  EXPECT_EQ(Str("bad \xC3"), nullptr);
  EXPECT_EQ(Str("overlong \xC0\xAF"), nullptr);

  // Latin-1 bytes become the same characters.
  const UInt8 latin1[] = {'c', 'a', 'f', 0xE9};
  Ref<CFStringRef> cafe(CFStringCreateWithBytes(nullptr, latin1, 4, kCFStringEncodingISOLatin1, false));
  EXPECT_EQ(Text(cafe.get()), "café");
  char out[8];
  ASSERT_TRUE(CFStringGetCString(cafe.get(), out, sizeof out, kCFStringEncodingISOLatin1));
  EXPECT_EQ(std::memcmp(out, latin1, 4), 0);
  EXPECT_FALSE(CFStringGetCString(cafe.get(), out, sizeof out, kCFStringEncodingASCII));
  EXPECT_EQ(CFStringGetCStringPtr(cafe.get(), kCFStringEncodingASCII), nullptr);

  // UTF-16 with a byte-order mark, including a surrogate pair.
  const UInt8 utf16be[] = {0xFE, 0xFF, 0x00, 'A', 0xD8, 0x3C, 0xDF, 0xAC};
  Ref<CFStringRef> wide(CFStringCreateWithBytes(nullptr, utf16be, sizeof utf16be, kCFStringEncodingUTF16, true));
  EXPECT_EQ(Text(wide.get()), "A🎬");
  EXPECT_EQ(CFStringGetLength(wide.get()), 3);
  EXPECT_EQ(CFStringGetCharacterAtIndex(wide.get(), 1), 0xD83C);
  const UInt8 lone_surrogate[] = {0x3C, 0xD8};
  EXPECT_EQ(CFStringCreateWithBytes(nullptr, lone_surrogate, 2, kCFStringEncodingUTF16LE, false), nullptr);

  // A buffer one byte short of the NUL fails rather than truncating.
  Ref<CFStringRef> s(Str("Марло"));  // 10 bytes
  char small[10];
  EXPECT_FALSE(CFStringGetCString(s.get(), small, sizeof small, kCFStringEncodingUTF8));
  char exact[11];
  EXPECT_TRUE(CFStringGetCString(s.get(), exact, sizeof exact, kCFStringEncodingUTF8));
}

TEST(CFString, CompareAndFormat) {
  EXPECT_EQ(CFStringCompare(CFSTR("abc"), CFSTR("abd"), 0), kCFCompareLessThan);
  EXPECT_EQ(CFStringCompare(CFSTR("ABC"), CFSTR("abc"), 0), kCFCompareLessThan);
  EXPECT_EQ(CFStringCompare(CFSTR("ABC"), CFSTR("abc"), kCFCompareCaseInsensitive), kCFCompareEqualTo);
  EXPECT_EQ(CFStringCompare(CFSTR("track 10"), CFSTR("track 9"), kCFCompareNumerically), kCFCompareGreaterThan);
  EXPECT_EQ(CFStringCompare(CFSTR("é"), CFSTR("z"), 0), kCFCompareGreaterThan);
  EXPECT_TRUE(CFStringHasPrefix(CFSTR("coreaudio/uid"), CFSTR("coreaudio/")));
  Ref<CFStringRef> f(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s-%d"), "dev", 42));
  EXPECT_EQ(Text(f.get()), "dev-42");
  Ref<CFStringRef> d(CFCopyDescription(f.get()));
  EXPECT_TRUE(CFEqual(d.get(), f.get()));
}

TEST(CFNumber, ConversionsReportLoss) {
  Ref<CFNumberRef> big(Num(kCFNumberSInt64Type, int64_t{300}));
  int8_t i8 = 0;
  EXPECT_FALSE(CFNumberGetValue(big.get(), kCFNumberSInt8Type, &i8));
  int32_t i32 = 0;
  EXPECT_TRUE(CFNumberGetValue(big.get(), kCFNumberSInt32Type, &i32));
  EXPECT_EQ(i32, 300);

  Ref<CFNumberRef> frac(Num(kCFNumberDoubleType, 2.75));
  EXPECT_TRUE(CFNumberIsFloatType(frac.get()));
  EXPECT_FALSE(CFNumberGetValue(frac.get(), kCFNumberIntType, &i32));
  EXPECT_EQ(i32, 2);
  float f = 0;
  EXPECT_TRUE(CFNumberGetValue(frac.get(), kCFNumberFloat32Type, &f));
  EXPECT_EQ(f, 2.75f);

  Ref<CFNumberRef> fourcc(Num(kCFNumberSInt32Type, int32_t{0x42475241}));
  EXPECT_EQ(CFNumberGetType(fourcc.get()), kCFNumberSInt32Type);
  EXPECT_EQ(CFNumberGetByteSize(fourcc.get()), 4);
  uint32_t as_unsigned = 0;
  EXPECT_TRUE(CFNumberGetValue(fourcc.get(), kCFNumberSInt32Type, &as_unsigned));
  EXPECT_EQ(as_unsigned, 0x42475241u);

  Ref<CFNumberRef> c(Num(kCFNumberCharType, char{5}));
  EXPECT_EQ(CFNumberGetType(c.get()), kCFNumberSInt8Type);
  EXPECT_EQ(CFNumberCompare(c.get(), frac.get(), nullptr), kCFCompareGreaterThan);
  EXPECT_EQ(CFNumberCreate(nullptr, 99, &i32), nullptr);
}

TEST(CFData, MutableEditing) {
  Ref<CFMutableDataRef> d(CFDataCreateMutable(nullptr, 0));
  CFDataAppendBytes(d.get(), reinterpret_cast<const UInt8*>("hello"), 5);
  CFDataReplaceBytes(d.get(), CFRangeMake(1, 3), reinterpret_cast<const UInt8*>("EY"), 2);
  CFDataIncreaseLength(d.get(), 2);
  ASSERT_EQ(CFDataGetLength(d.get()), 6);
  EXPECT_EQ(std::memcmp(CFDataGetBytePtr(d.get()), "hEYo\0\0", 6), 0);
  CFDataDeleteBytes(d.get(), CFRangeMake(0, 1));
  UInt8 out[3] = {};
  CFDataGetBytes(d.get(), CFRangeMake(0, 3), out);
  EXPECT_EQ(std::memcmp(out, "EYo", 3), 0);

  // An immutable data refuses edits and keeps its bytes.
  Ref<CFDataRef> fixed(CFDataCreateCopy(nullptr, d.get()));
  CFDataAppendBytes(const_cast<CFMutableDataRef>(fixed.get()), out, 3);
  EXPECT_EQ(CFDataGetLength(fixed.get()), 5);
  EXPECT_EQ(CFDataGetMutableBytePtr(const_cast<CFMutableDataRef>(fixed.get())), nullptr);
}

TEST(CFData, NoCopyBytesAreFreedByTheirDeallocator) {
  auto* bytes = static_cast<UInt8*>(CFAllocatorAllocate(kCFAllocatorMalloc, 4, 0));
  std::memcpy(bytes, "abcd", 4);
  CFDataRef owned = CFDataCreateWithBytesNoCopy(nullptr, bytes, 4, kCFAllocatorMalloc);
  EXPECT_EQ(CFDataGetBytePtr(owned), bytes);
  CFRelease(owned);  // frees `bytes` (the leak checker would see it otherwise)

  static const UInt8 kStatic[] = {1, 2};
  CFDataRef borrowed = CFDataCreateWithBytesNoCopy(nullptr, kStatic, 2, kCFAllocatorNull);
  EXPECT_EQ(CFDataGetBytePtr(borrowed), kStatic);
  CFRelease(borrowed);
}

TEST(CFUUID, StringsBytesAndConstants) {
  Ref<CFUUIDRef> a(CFUUIDCreate(nullptr));
  Ref<CFUUIDRef> b(CFUUIDCreate(nullptr));
  EXPECT_FALSE(CFEqual(a.get(), b.get()));
  Ref<CFStringRef> text(CFUUIDCreateString(nullptr, a.get()));
  std::string t = Text(text.get());
  ASSERT_EQ(t.size(), 36u);
  EXPECT_EQ(t[14], '4');  // version 4
  for (char ch : t) EXPECT_TRUE(ch == '-' || std::isdigit(ch) || (ch >= 'A' && ch <= 'F')) << t;
  Ref<CFUUIDRef> parsed(CFUUIDCreateFromString(nullptr, text.get()));
  EXPECT_TRUE(CFEqual(parsed.get(), a.get()));

  CFUUIDRef plugin_type = CFUUIDGetConstantUUIDWithBytes(nullptr, 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A,
                                                         0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB);
  EXPECT_EQ(plugin_type, CFUUIDGetConstantUUIDWithBytes(nullptr, 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9,
                                                        0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB));
  Ref<CFUUIDRef> from_bytes(CFUUIDCreateFromUUIDBytes(nullptr, CFUUIDGetUUIDBytes(plugin_type)));
  Ref<CFStringRef> plugin_text(CFUUIDCreateString(nullptr, from_bytes.get()));
  EXPECT_EQ(Text(plugin_text.get()), "443ABAB8-E7B3-491A-B985-BEB9187030DB");
  EXPECT_TRUE(CFEqual(from_bytes.get(), plugin_type));

  for (const char* bad : {"", "443ABAB8-E7B3-491A-B985-BEB9187030D", "443ABAB8xE7B3-491A-B985-BEB9187030DB",
                          "G43ABAB8-E7B3-491A-B985-BEB9187030DB"}) {
    Ref<CFStringRef> s(Str(bad));
    EXPECT_EQ(CFUUIDCreateFromString(nullptr, s.get()), nullptr) << bad;
  }
}

}  // namespace
