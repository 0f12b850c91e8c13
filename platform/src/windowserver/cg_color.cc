// Colours as four sRGB components.
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CFString.h>
#include <CoreGraphics/CGColor.h>

struct CGColor : qrb::cf::Object {
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("CGColor");
    return id;
  }
  CGColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) : Object(StaticTypeID()), components{r, g, b, a} {}
  CGFloat components[4];
  bool Equal(const Object& other) const override {
    if (other.type_id() != type_id()) return false;
    const auto& o = static_cast<const CGColor&>(other);
    for (int i = 0; i < 4; ++i)
      if (o.components[i] != components[i]) return false;
    return true;
  }
};

extern "C" {

const CFStringRef kCGColorBlack = CFSTR("kCGColorBlack");
const CFStringRef kCGColorWhite = CFSTR("kCGColorWhite");
const CFStringRef kCGColorClear = CFSTR("kCGColorClear");

CFTypeID CGColorGetTypeID(void) { return CGColor::StaticTypeID(); }

CGColorRef CGColorCreateSRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return new CGColor(red, green, blue, alpha);
}

CGColorRef CGColorGetConstantColor(CFStringRef colorName) {
  static CGColor* const black = new CGColor(0, 0, 0, 1);
  static CGColor* const white = new CGColor(1, 1, 1, 1);
  static CGColor* const clear = new CGColor(0, 0, 0, 0);
  if (!colorName) return nullptr;
  if (CFEqual(colorName, kCGColorBlack)) return black;
  if (CFEqual(colorName, kCGColorWhite)) return white;
  if (CFEqual(colorName, kCGColorClear)) return clear;
  return nullptr;
}

CGColorRef CGColorRetain(CGColorRef color) {
  if (color) CFRetain(color);
  return color;
}

void CGColorRelease(CGColorRef color) {
  if (color) CFRelease(color);
}

size_t CGColorGetNumberOfComponents(CGColorRef color) { return color ? 4 : 0; }

const CGFloat* CGColorGetComponents(CGColorRef color) { return color ? color->components : nullptr; }

CGFloat CGColorGetAlpha(CGColorRef color) { return color ? color->components[3] : 0; }

bool CGColorEqualToColor(CGColorRef color1, CGColorRef color2) {
  if (!color1 || !color2) return color1 == color2;
  return CFEqual(color1, color2);
}

}  // extern "C"
