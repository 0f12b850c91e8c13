#include "ring_surface.h"

#include <CoreFoundation/CoreFoundation.h>

#include "frame_provider/frame_provider_state.h"

namespace FrameRelay {

IOSurfaceRef CreateRingSurface(uint32_t width, uint32_t height) {
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks);
  auto set = [d](CFStringRef key, int64_t value) {
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value);
    CFDictionarySetValue(d, key, number);
    CFRelease(number);
  };
  set(kIOSurfaceWidth, width);
  set(kIOSurfaceHeight, height);
  set(kIOSurfaceBytesPerElement, 4);
  set(kIOSurfaceBytesPerRow, static_cast<int64_t>(RingBytesPerRow(width)));
  set(kIOSurfacePixelFormat, kOstrelPixelFormatBGRA);
  IOSurfaceRef surface = IOSurfaceCreate(d);
  CFRelease(d);
  return surface;
}

}  // namespace FrameRelay
