// Test surfaces whose pixels carry the generation of the frame drawn into
// them, so a reader can tell whether a frame changed while it was held.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <IOSurface/IOSurface.h>

#include <cstdint>
#include <cstring>

namespace frame_provider_test {

inline void SetNumber(CFMutableDictionaryRef properties, CFStringRef key, int32_t value) {
  CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
  CFDictionarySetValue(properties, key, number);
  CFRelease(number);
}

// A new BGRA surface (one retain owned by the caller), or null.
inline IOSurfaceRef CreateBGRASurface(uint32_t width, uint32_t height) {
  CFMutableDictionaryRef properties = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks);
  SetNumber(properties, kIOSurfaceWidth, static_cast<int32_t>(width));
  SetNumber(properties, kIOSurfaceHeight, static_cast<int32_t>(height));
  SetNumber(properties, kIOSurfaceBytesPerElement, 4);
  SetNumber(properties, kIOSurfacePixelFormat, static_cast<int32_t>(0x42475241));
  IOSurfaceRef surface = IOSurfaceCreate(properties);
  CFRelease(properties);
  return surface;
}

// Every pixel of the surface becomes the low 32 bits of `generation`, and the
// first row's first two pixels hold all 64 bits.
inline void StampGeneration(IOSurfaceRef surface, uint64_t generation) {
  IOSurfaceLock(surface, 0, nullptr);
  auto* base = static_cast<uint8_t*>(IOSurfaceGetBaseAddress(surface));
  size_t rowBytes = IOSurfaceGetBytesPerRow(surface);
  size_t width = IOSurfaceGetWidth(surface);
  size_t height = IOSurfaceGetHeight(surface);
  auto low = static_cast<uint32_t>(generation);
  for (size_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(base + y * rowBytes);
    for (size_t x = 0; x < width; ++x) row[x] = low;
  }
  if (width >= 2) std::memcpy(base, &generation, sizeof generation);
  IOSurfaceUnlock(surface, 0, nullptr);
}

// The generation stamped into the surface, or UINT64_MAX when its pixels do
// not all agree (a frame torn by a write while it was read).
inline uint64_t ReadStamp(IOSurfaceRef surface) {
  IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr);
  const auto* base = static_cast<const uint8_t*>(IOSurfaceGetBaseAddress(surface));
  size_t rowBytes = IOSurfaceGetBytesPerRow(surface);
  size_t width = IOSurfaceGetWidth(surface);
  size_t height = IOSurfaceGetHeight(surface);
  uint64_t generation = 0;
  std::memcpy(&generation, base, sizeof generation);
  auto low = static_cast<uint32_t>(generation);
  bool whole = width >= 2;
  for (size_t y = 0; y < height && whole; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(base + y * rowBytes);
    for (size_t x = (y == 0 ? 2 : 0); x < width; ++x) {
      if (row[x] != low) {
        whole = false;
        break;
      }
    }
  }
  IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);
  return whole ? generation : UINT64_MAX;
}

}  // namespace frame_provider_test
