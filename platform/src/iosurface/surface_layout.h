// The geometry of a surface: its planes and where each lies in memory,
// derived from IOSurfaceCreate's properties (or a received descriptor) and
// checked for consistency. CoreVideo lays out its buffers with it too.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#include <array>
#include <cstdint>
#include <optional>

namespace qrb::iosurface {

inline constexpr uint32_t kMaxPlanes = 4;
inline constexpr uint32_t kMaxDimension = 16384;
inline constexpr uint64_t kMaxAllocSize = uint64_t(1) << 32;
inline constexpr uint32_t kRowAlignment = 64;
inline constexpr uint64_t kPlaneAlignment = 4096;

struct PlaneLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytes_per_element = 0;
  uint32_t bytes_per_row = 0;
  uint32_t element_width = 1;
  uint32_t element_height = 1;
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct SurfaceLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  OSType pixel_format = 0;
  uint32_t bytes_per_element = 0;
  uint32_t bytes_per_row = 0;
  uint32_t element_width = 1;
  uint32_t element_height = 1;
  uint64_t alloc_size = 0;
  uint32_t plane_count = 0;  // 0: packed
  std::array<PlaneLayout, kMaxPlanes> planes{};
};

// The layout IOSurfaceCreate makes from `properties`, or nullopt when they do
// not describe a surface. Rows whose length is not given are aligned to
// `row_alignment` (a power of two).
std::optional<SurfaceLayout> LayoutFromProperties(CFDictionaryRef properties, uint32_t row_alignment = kRowAlignment);

// IOSurfaceCreate properties spelling out every field of `layout` (the caller
// owns the dictionary).
CFDictionaryRef CreatePropertiesForLayout(const SurfaceLayout& layout);

// True for the formats whose planes the layer derives by itself.
bool IsKnownPixelFormat(OSType pixel_format);

// True when every plane fits its rows and lies inside the allocation.
bool IsConsistent(const SurfaceLayout& layout);

inline uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace qrb::iosurface
