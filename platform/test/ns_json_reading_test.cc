// JSON reading into property-list objects, and the round trip through the
// writer that the HID event-service store and the key watchdog rely on.
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/NSJSONSerialization.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using qrb::cf::Ref;

Ref<CFTypeRef> Read(const std::string& text) {
  Ref<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size())));
  return Ref<CFTypeRef>(NS::JSONSerialization::JSONObjectWithData(data.get()));
}

std::string Write(CFTypeRef object) {
  Ref<CFDataRef> data(NS::JSONSerialization::dataWithJSONObject(object, 0));
  if (!data) return "<none>";
  return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())), size_t(CFDataGetLength(data.get())));
}

TEST(NSJSONReading, TextThatIsNotADocumentGivesNothing) {
  const char* refused[] = {"", "   ", "1", "\"text\"", "true", "[1,]", "[1 2]", "{\"a\" 1}", "{1:2}", "[01]", "[1.]",
                           "[-]", "[\"\\x\"]", "[\"\\ud800\"]", "[\"a\nb\"]", "[1] x", "[nul]", "{\"a\":}", "[\"\xff\"]",
                           "[1e999]"};
  for (const char* text : refused) EXPECT_FALSE(Read(text)) << text;
  std::string deep(600, '[');
  deep += std::string(600, ']');
  EXPECT_FALSE(Read(deep)) << "nesting beyond the limit";
}

TEST(NSJSONReading, ValuesComeBackAsTheWriterWroteThem) {
  const char* documents[] = {
      "[]", "{}", "[1,-2,9223372036854775807,-9223372036854775808,0.5,true,false,null]",
      "{\"HIDKeyboardModifierMappingDst\":0,\"HIDKeyboardModifierMappingSrc\":30064771147}",
      "[\"a\\\"b\\\\c\\nd\",\"\xd1\x8f\",[[{}]]]",
  };
  for (const char* text : documents) {
    auto object = Read(text);
    ASSERT_TRUE(object) << text;
    auto again = Read(Write(object.get()));
    ASSERT_TRUE(again) << text;
    EXPECT_TRUE(CFEqual(object.get(), again.get())) << text;
  }
  auto escaped = Read("[\"\\u00e9\\ud83d\\ude00\", 18446744073709551616]");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(Write(escaped.get()), "[\"\xc3\xa9\xf0\x9f\x98\x80\",1.8446744073709552e+19]");
  auto integers = Read("[12]");  // keeps the array, and so its number, alive
  auto number = CFArrayGetValueAtIndex(CFArrayRef(integers.get()), 0);
  EXPECT_FALSE(CFNumberIsFloatType(CFNumberRef(number)));
}

TEST(CFSets, DistinctValuesByEquality) {
  Ref<CFStringRef> a(CFStringCreateWithCString(nullptr, "a", kCFStringEncodingUTF8));
  Ref<CFStringRef> a2(CFStringCreateWithCString(nullptr, "a", kCFStringEncodingUTF8));
  Ref<CFStringRef> b(CFStringCreateWithCString(nullptr, "b", kCFStringEncodingUTF8));
  const void* values[] = {a.get(), a2.get(), b.get()};
  Ref<CFSetRef> set(CFSetCreate(nullptr, values, 3, &kCFTypeSetCallBacks));
  EXPECT_EQ(CFSetGetCount(set.get()), 2);
  EXPECT_TRUE(CFSetContainsValue(set.get(), a2.get()));
  const void* out[2] = {};
  CFSetGetValues(set.get(), out);
  EXPECT_TRUE(CFEqual(out[0], a.get()) && CFEqual(out[1], b.get()));
  EXPECT_EQ(CFGetRetainCount(b.get()), 2) << "the set holds a reference";
}

}  // namespace
