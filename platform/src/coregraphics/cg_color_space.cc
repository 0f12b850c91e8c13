// The device RGB colour space, the only one drawing here uses.
#include <CoreGraphics/CGColorSpace.h>

#include <CoreFoundation/CFRuntime.h>

struct CGColorSpace : qrb::cf::Object {
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("CGColorSpace");
    return id;
  }
  CGColorSpace() : Object(StaticTypeID()) {}

  size_t components = 3;
};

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

}  // extern "C"
