// A BGRA IOSurface with rows padded to 64 bytes, as every ring of the
// system makes them.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <IOSurface/IOSurface.h>

#include <cstdint>

namespace qrb::frames {

// Bytes per row: the smallest multiple of 64 holding 4 x width bytes,
// computed in 64 bits so no width can wrap it.
inline uint64_t BGRABytesPerRow(uint32_t width) { return (static_cast<uint64_t>(width) * 4 + 63) & ~63ull; }

// A new surface (one retain for the caller), or null when it cannot be made.
inline IOSurfaceRef CreateBGRASurface(uint32_t width, uint32_t height) {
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
  set(kIOSurfaceBytesPerRow, static_cast<int64_t>(BGRABytesPerRow(width)));
  set(kIOSurfacePixelFormat, 0x42475241);  // 'BGRA'
  IOSurfaceRef surface = IOSurfaceCreate(d);
  CFRelease(d);
  return surface;
}

}  // namespace qrb::frames
