#include "surface_layout.h"

#include <IOSurface/IOSurfaceRef.h>

#include <algorithm>

namespace qrb::iosurface {
namespace {

constexpr OSType FourCC(const char (&s)[5]) {
  return OSType(uint8_t(s[0])) << 24 | OSType(uint8_t(s[1])) << 16 | OSType(uint8_t(s[2])) << 8 | OSType(uint8_t(s[3]));
}

struct PlaneFormat {
  uint32_t bytes_per_element;
  uint32_t element_width;
  uint32_t element_height;
  uint32_t subsample_x;  // plane width = ceil(width / subsample_x)
  uint32_t subsample_y;
};

struct FormatInfo {
  OSType format;
  uint32_t plane_count;  // 0: packed, described by planes[0]
  PlaneFormat planes[2];
};

constexpr PlaneFormat kLuma8{1, 1, 1, 1, 1}, kChroma8{2, 1, 1, 2, 2};
constexpr PlaneFormat kLuma16{2, 1, 1, 1, 1}, kChroma16{4, 1, 1, 2, 2};
constexpr FormatInfo kFormats[] = {
    {FourCC("BGRA"), 0, {{4, 1, 1, 1, 1}}},
    {FourCC("RGBA"), 0, {{4, 1, 1, 1, 1}}},
    {FourCC("2vuy"), 0, {{4, 2, 1, 1, 1}}},  // one element holds two pixels
    {FourCC("420v"), 2, {kLuma8, kChroma8}},
    {FourCC("420f"), 2, {kLuma8, kChroma8}},
    {FourCC("x420"), 2, {kLuma16, kChroma16}},
    {FourCC("xf20"), 2, {kLuma16, kChroma16}},
};

const FormatInfo* FindFormat(OSType format) {
  for (const auto& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// A non-negative integer property: absent leaves *out, malformed fails.
class Reader {
 public:
  explicit Reader(CFDictionaryRef dict) : dict_(dict) {}
  bool ok() const { return ok_; }
  bool Read(CFStringRef key, uint64_t* out) {
    const void* value = CFDictionaryGetValue(dict_, key);
    if (!value) return false;
    int64_t v = -1;
    if (CFGetTypeID(value) != CFNumberGetTypeID() || !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &v) ||
        v < 0 || static_cast<uint64_t>(v) > kMaxAllocSize) {
      ok_ = false;
      return false;
    }
    *out = static_cast<uint64_t>(v);
    return true;
  }
  template <class T>
  T Get(CFStringRef key, T fallback) {
    uint64_t v = fallback;
    Read(key, &v);
    return static_cast<T>(v);
  }

 private:
  CFDictionaryRef dict_;
  bool ok_ = true;
};

uint32_t MinBytesPerRow(uint32_t width, uint32_t element_width, uint32_t bytes_per_element) {
  return static_cast<uint32_t>(CeilDiv(width, element_width) * bytes_per_element);
}

// Fills the derived fields of a plane whose size and element fields are set.
bool FinishPlane(PlaneLayout& p, Reader& r, bool has_bpr_key, CFStringRef bpr_key, uint32_t row_alignment) {
  if (p.bytes_per_element == 0 || p.element_width == 0 || p.element_height == 0) return false;
  if (p.width == 0 || p.height == 0 || p.width > kMaxDimension || p.height > kMaxDimension) return false;
  uint64_t min_bpr = MinBytesPerRow(p.width, p.element_width, p.bytes_per_element);
  uint64_t bpr = AlignUp(min_bpr, row_alignment);
  if (has_bpr_key) r.Read(bpr_key, &bpr);
  if (bpr < min_bpr || bpr > kMaxAllocSize) return false;
  p.bytes_per_row = static_cast<uint32_t>(bpr);
  return true;
}

}  // namespace

bool IsKnownPixelFormat(OSType pixel_format) { return FindFormat(pixel_format) != nullptr; }

bool IsConsistent(const SurfaceLayout& l) {
  if (l.width == 0 || l.height == 0 || l.width > kMaxDimension || l.height > kMaxDimension) return false;
  if (l.alloc_size == 0 || l.alloc_size > kMaxAllocSize || l.plane_count > kMaxPlanes) return false;
  if (l.plane_count == 0) {
    if (l.bytes_per_element == 0 || l.element_width == 0 || l.element_height == 0) return false;
    uint64_t rows = CeilDiv(l.height, l.element_height);
    return l.bytes_per_row >= MinBytesPerRow(l.width, l.element_width, l.bytes_per_element) &&
           uint64_t(l.bytes_per_row) * rows <= l.alloc_size;
  }
  for (uint32_t i = 0; i < l.plane_count; ++i) {
    const PlaneLayout& p = l.planes[i];
    if (p.width == 0 || p.height == 0 || p.width > kMaxDimension || p.height > kMaxDimension) return false;
    if (p.bytes_per_element == 0 || p.element_width == 0 || p.element_height == 0) return false;
    if (p.bytes_per_row < MinBytesPerRow(p.width, p.element_width, p.bytes_per_element)) return false;
    if (p.size < uint64_t(p.bytes_per_row) * CeilDiv(p.height, p.element_height)) return false;
    if (p.offset > l.alloc_size || p.size > l.alloc_size - p.offset) return false;
  }
  return true;
}

std::optional<SurfaceLayout> LayoutFromProperties(CFDictionaryRef properties, uint32_t row_alignment) {
  if (row_alignment == 0 || (row_alignment & (row_alignment - 1)) != 0) return std::nullopt;
  if (CFGetTypeID(properties) != CFDictionaryGetTypeID()) return std::nullopt;
  Reader r(properties);
  SurfaceLayout l;
  l.width = r.Get<uint32_t>(kIOSurfaceWidth, 0);
  l.height = r.Get<uint32_t>(kIOSurfaceHeight, 0);
  l.pixel_format = r.Get<OSType>(kIOSurfacePixelFormat, 0);
  if (!r.ok() || l.width == 0 || l.height == 0 || l.width > kMaxDimension || l.height > kMaxDimension)
    return std::nullopt;
  const FormatInfo* format = FindFormat(l.pixel_format);

  const void* plane_info = CFDictionaryGetValue(properties, kIOSurfacePlaneInfo);
  CFIndex described = 0;
  if (plane_info) {
    if (CFGetTypeID(plane_info) != CFArrayGetTypeID()) return std::nullopt;
    described = CFArrayGetCount(static_cast<CFArrayRef>(plane_info));
    if (described > CFIndex(kMaxPlanes)) return std::nullopt;
  }
  uint64_t needed = 0;

  if (described > 0 || (format && format->plane_count > 0)) {
    l.plane_count = described > 0 ? static_cast<uint32_t>(described) : format->plane_count;
    l.bytes_per_element = r.Get<uint32_t>(kIOSurfaceBytesPerElement, 0);
    l.bytes_per_row = r.Get<uint32_t>(kIOSurfaceBytesPerRow, 0);
    uint64_t next_offset = 0;
    for (uint32_t i = 0; i < l.plane_count; ++i) {
      CFDictionaryRef dict = nullptr;
      if (described > 0) {
        dict = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(plane_info), i));
        if (CFGetTypeID(dict) != CFDictionaryGetTypeID()) return std::nullopt;
      }
      const PlaneFormat* pf = format && i < format->plane_count ? &format->planes[i] : nullptr;
      Reader pr(dict ? dict : properties);
      auto get = [&](CFStringRef key, uint32_t fallback) { return dict ? pr.Get<uint32_t>(key, fallback) : fallback; };
      PlaneLayout& p = l.planes[i];
      p.width = get(kIOSurfacePlaneWidth, pf ? uint32_t(CeilDiv(l.width, pf->subsample_x)) : l.width);
      p.height = get(kIOSurfacePlaneHeight, pf ? uint32_t(CeilDiv(l.height, pf->subsample_y)) : l.height);
      p.bytes_per_element = get(kIOSurfacePlaneBytesPerElement, pf ? pf->bytes_per_element : 0);
      p.element_width = get(kIOSurfacePlaneElementWidth, pf ? pf->element_width : 1);
      p.element_height = get(kIOSurfacePlaneElementHeight, pf ? pf->element_height : 1);
      if (!FinishPlane(p, pr, dict != nullptr, kIOSurfacePlaneBytesPerRow, row_alignment)) return std::nullopt;
      p.size = uint64_t(p.bytes_per_row) * CeilDiv(p.height, p.element_height);
      p.offset = AlignUp(next_offset, kPlaneAlignment);
      if (dict) {
        pr.Read(kIOSurfacePlaneSize, &p.size);
        pr.Read(kIOSurfacePlaneOffset, &p.offset);
      }
      if (!pr.ok()) return std::nullopt;
      next_offset = p.offset + p.size;
      needed = std::max(needed, next_offset);
    }
  } else {
    l.bytes_per_element = r.Get<uint32_t>(kIOSurfaceBytesPerElement, format ? format->planes[0].bytes_per_element : 0);
    l.element_width = r.Get<uint32_t>(kIOSurfaceElementWidth, format ? format->planes[0].element_width : 1);
    l.element_height = r.Get<uint32_t>(kIOSurfaceElementHeight, format ? format->planes[0].element_height : 1);
    PlaneLayout whole{l.width, l.height, l.bytes_per_element, 0, l.element_width, l.element_height, 0, 0};
    if (!r.ok() || !FinishPlane(whole, r, true, kIOSurfaceBytesPerRow, row_alignment)) return std::nullopt;
    l.bytes_per_row = whole.bytes_per_row;
    needed = uint64_t(l.bytes_per_row) * CeilDiv(l.height, l.element_height);
  }

  uint64_t alloc = needed;
  if (r.Read(kIOSurfaceAllocSize, &alloc) && alloc < needed) return std::nullopt;
  if (!r.ok()) return std::nullopt;
  l.alloc_size = AlignUp(alloc, kPlaneAlignment);
  if (!IsConsistent(l)) return std::nullopt;
  return l;
}

CFDictionaryRef CreatePropertiesForLayout(const SurfaceLayout& l) {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  auto put = [](CFMutableDictionaryRef dict, CFStringRef key, uint64_t value) {
    auto v = static_cast<int64_t>(value);
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    CFDictionarySetValue(dict, key, n);
    CFRelease(n);
  };
  put(d, kIOSurfaceWidth, l.width);
  put(d, kIOSurfaceHeight, l.height);
  put(d, kIOSurfacePixelFormat, l.pixel_format);
  put(d, kIOSurfaceAllocSize, l.alloc_size);
  if (l.plane_count == 0) {
    put(d, kIOSurfaceBytesPerElement, l.bytes_per_element);
    put(d, kIOSurfaceBytesPerRow, l.bytes_per_row);
    put(d, kIOSurfaceElementWidth, l.element_width);
    put(d, kIOSurfaceElementHeight, l.element_height);
    return d;
  }
  CFMutableArrayRef planes = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (uint32_t i = 0; i < l.plane_count; ++i) {
    const PlaneLayout& p = l.planes[i];
    CFMutableDictionaryRef pd =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    put(pd, kIOSurfacePlaneWidth, p.width);
    put(pd, kIOSurfacePlaneHeight, p.height);
    put(pd, kIOSurfacePlaneBytesPerElement, p.bytes_per_element);
    put(pd, kIOSurfacePlaneBytesPerRow, p.bytes_per_row);
    put(pd, kIOSurfacePlaneElementWidth, p.element_width);
    put(pd, kIOSurfacePlaneElementHeight, p.element_height);
    put(pd, kIOSurfacePlaneOffset, p.offset);
    put(pd, kIOSurfacePlaneSize, p.size);
    CFArrayAppendValue(planes, pd);
    CFRelease(pd);
  }
  CFDictionarySetValue(d, kIOSurfacePlaneInfo, planes);
  CFRelease(planes);
  return d;
}

}  // namespace qrb::iosurface
