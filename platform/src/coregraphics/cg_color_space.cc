// The device RGB colour space, the only one drawing here uses.
#include <CoreGraphics/CGColorSpace.h>

#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CoreFoundation.h>

#include <iterator>

struct CGColorSpace : qrb::cf::Object {
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("CGColorSpace");
    return id;
  }
  CGColorSpace() : Object(StaticTypeID()) {}

  size_t components = 3;
  CFStringRef name = nullptr;  // none: device RGB
  ~CGColorSpace() override {
    if (name) CFRelease(name);
  }
};

namespace {

const char* const kNames[] = {
    "kCGColorSpaceDisplayP3",      "kCGColorSpaceDisplayP3_HLG",    "kCGColorSpaceDisplayP3_PQ",
    "kCGColorSpaceLinearDisplayP3", "kCGColorSpaceDCIP3",           "kCGColorSpaceITUR_2020",
    "kCGColorSpaceLinearITUR_2020", "kCGColorSpaceITUR_2100_HLG",   "kCGColorSpaceITUR_2100_PQ",
    "kCGColorSpaceITUR_709",        "kCGColorSpaceSRGB",            "kCGColorSpaceLinearSRGB",
    "kCGColorSpaceGenericRGBLinear", "kCGColorSpaceAdobeRGB1998",
};

CFStringRef Name(int index) {
  static CFStringRef* names = [] {
    auto* n = new CFStringRef[std::size(kNames)];
    for (size_t i = 0; i < std::size(kNames); i++)
      n[i] = CFStringCreateWithCString(nullptr, kNames[i], kCFStringEncodingUTF8);
    return n;
  }();
  return names[index];
}

}  // namespace

const CFStringRef kCGColorSpaceDisplayP3 = Name(0);
const CFStringRef kCGColorSpaceDisplayP3_HLG = Name(1);
const CFStringRef kCGColorSpaceDisplayP3_PQ = Name(2);
const CFStringRef kCGColorSpaceLinearDisplayP3 = Name(3);
const CFStringRef kCGColorSpaceDCIP3 = Name(4);
const CFStringRef kCGColorSpaceITUR_2020 = Name(5);
const CFStringRef kCGColorSpaceLinearITUR_2020 = Name(6);
const CFStringRef kCGColorSpaceITUR_2100_HLG = Name(7);
const CFStringRef kCGColorSpaceITUR_2100_PQ = Name(8);
const CFStringRef kCGColorSpaceITUR_709 = Name(9);
const CFStringRef kCGColorSpaceSRGB = Name(10);
const CFStringRef kCGColorSpaceLinearSRGB = Name(11);
const CFStringRef kCGColorSpaceGenericRGBLinear = Name(12);
const CFStringRef kCGColorSpaceAdobeRGB1998 = Name(13);

extern "C" {

CFTypeID CGColorSpaceGetTypeID(void) { return CGColorSpace::StaticTypeID(); }

CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) { return new CGColorSpace; }

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
  if (space) CFRetain(space);
  return space;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (space) CFRelease(space);
}

size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space) { return space ? space->components : 0; }

CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name) {
  if (!name) return nullptr;
  for (size_t i = 0; i < std::size(kNames); i++) {
    if (!CFEqual(name, Name(int(i)))) continue;
    auto* space = new CGColorSpace;
    space->name = static_cast<CFStringRef>(CFRetain(Name(int(i))));
    return space;
  }
  return nullptr;
}

CFStringRef CGColorSpaceCopyName(CGColorSpaceRef space) {
  return space && space->name ? static_cast<CFStringRef>(CFRetain(space->name)) : nullptr;
}

}  // extern "C"
