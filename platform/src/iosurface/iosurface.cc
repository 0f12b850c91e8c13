// The IOSurface C interface.
#include <IOSurface/IOSurface.h>
#include <sim/iosurface.h>

#include <atomic>

#include "surface.h"

using qrb::iosurface::PlaneLayout;
using qrb::iosurface::Surface;
namespace registry = qrb::iosurface::registry;

namespace {

std::atomic<uint32_t> failures_requested{0};

// Takes one pending injected failure, if any.
bool InjectedFailure() {
  uint32_t n = failures_requested.load();
  while (n > 0)
    if (failures_requested.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

Surface* S(IOSurfaceRef ref) { return qrb::cf::Cast<Surface>(ref); }
IOSurfaceRef Ref(Surface* s) { return qrb::cf::AsMutableRef<IOSurfaceRef>(s); }

// Plane `i` of a planar surface, or the whole of a packed one as plane 0.
const PlaneLayout* Plane(IOSurfaceRef ref, size_t i, PlaneLayout* whole) {
  Surface* s = S(ref);
  if (!s) return nullptr;
  const auto& l = s->layout();
  if (l.plane_count > 0) return i < l.plane_count ? &l.planes[i] : nullptr;
  if (i != 0) return nullptr;
  *whole = {l.width, l.height, l.bytes_per_element, l.bytes_per_row, l.element_width, l.element_height, 0,
            l.alloc_size};
  return whole;
}

template <class F>
size_t PlaneField(IOSurfaceRef ref, size_t i, F field) {
  PlaneLayout whole;
  const PlaneLayout* p = Plane(ref, i, &whole);
  return p ? static_cast<size_t>(field(*p)) : 0;
}

template <class F>
size_t LayoutField(IOSurfaceRef ref, F field) {
  Surface* s = S(ref);
  return s ? static_cast<size_t>(field(s->layout())) : 0;
}

}  // namespace

extern "C" {

CFTypeID IOSurfaceGetTypeID(void) { return Surface::StaticTypeID(); }

IOSurfaceRef IOSurfaceCreate(CFDictionaryRef properties) {
  if (InjectedFailure()) return nullptr;
  auto layout = qrb::iosurface::LayoutFromProperties(properties);
  return layout ? Ref(Surface::Create(*layout)) : nullptr;
}

IOSurfaceRef IOSurfaceLookup(IOSurfaceID csid) { return Ref(registry::RetainById(csid)); }

IOSurfaceID IOSurfaceGetID(IOSurfaceRef buffer) {
  Surface* s = S(buffer);
  return s ? s->id() : 0;
}

IOReturn IOSurfaceLock(IOSurfaceRef buffer, IOSurfaceLockOptions options, uint32_t* seed) {
  Surface* s = S(buffer);
  return s ? s->Lock(options, seed) : kIOReturnBadArgument;
}

IOReturn IOSurfaceUnlock(IOSurfaceRef buffer, IOSurfaceLockOptions options, uint32_t* seed) {
  Surface* s = S(buffer);
  return s ? s->Unlock(options, seed) : kIOReturnBadArgument;
}

uint32_t IOSurfaceGetSeed(IOSurfaceRef buffer) {
  Surface* s = S(buffer);
  return s ? s->header().seed.load(std::memory_order_acquire) : 0;
}

size_t IOSurfaceGetAllocSize(IOSurfaceRef b) { return LayoutField(b, [](auto& l) { return l.alloc_size; }); }
size_t IOSurfaceGetWidth(IOSurfaceRef b) { return LayoutField(b, [](auto& l) { return l.width; }); }
size_t IOSurfaceGetHeight(IOSurfaceRef b) { return LayoutField(b, [](auto& l) { return l.height; }); }
size_t IOSurfaceGetBytesPerElement(IOSurfaceRef b) { return LayoutField(b, [](auto& l) { return l.bytes_per_element; }); }
size_t IOSurfaceGetBytesPerRow(IOSurfaceRef b) { return LayoutField(b, [](auto& l) { return l.bytes_per_row; }); }
size_t IOSurfaceGetElementWidth(IOSurfaceRef b) { return LayoutField(b, [](auto& l) { return l.element_width; }); }
size_t IOSurfaceGetElementHeight(IOSurfaceRef b) { return LayoutField(b, [](auto& l) { return l.element_height; }); }
size_t IOSurfaceGetPlaneCount(IOSurfaceRef b) { return LayoutField(b, [](auto& l) { return l.plane_count; }); }
OSType IOSurfaceGetPixelFormat(IOSurfaceRef b) {
  return static_cast<OSType>(LayoutField(b, [](auto& l) { return l.pixel_format; }));
}

void* IOSurfaceGetBaseAddress(IOSurfaceRef buffer) {
  Surface* s = S(buffer);
  return s ? s->base() : nullptr;
}

size_t IOSurfaceGetWidthOfPlane(IOSurfaceRef b, size_t i) { return PlaneField(b, i, [](auto& p) { return p.width; }); }
size_t IOSurfaceGetHeightOfPlane(IOSurfaceRef b, size_t i) { return PlaneField(b, i, [](auto& p) { return p.height; }); }
size_t IOSurfaceGetBytesPerElementOfPlane(IOSurfaceRef b, size_t i) {
  return PlaneField(b, i, [](auto& p) { return p.bytes_per_element; });
}
size_t IOSurfaceGetBytesPerRowOfPlane(IOSurfaceRef b, size_t i) {
  return PlaneField(b, i, [](auto& p) { return p.bytes_per_row; });
}
size_t IOSurfaceGetElementWidthOfPlane(IOSurfaceRef b, size_t i) {
  return PlaneField(b, i, [](auto& p) { return p.element_width; });
}
size_t IOSurfaceGetElementHeightOfPlane(IOSurfaceRef b, size_t i) {
  return PlaneField(b, i, [](auto& p) { return p.element_height; });
}

void* IOSurfaceGetBaseAddressOfPlane(IOSurfaceRef buffer, size_t plane_index) {
  PlaneLayout whole;
  const PlaneLayout* p = Plane(buffer, plane_index, &whole);
  return p ? S(buffer)->base() + p->offset : nullptr;
}

void IOSurfaceSetValue(IOSurfaceRef buffer, CFStringRef key, CFTypeRef value) {
  if (Surface* s = S(buffer)) s->SetValue(key, value);
}

CFTypeRef IOSurfaceCopyValue(IOSurfaceRef buffer, CFStringRef key) {
  Surface* s = S(buffer);
  return s ? s->CopyValue(key) : nullptr;
}

void IOSurfaceRemoveValue(IOSurfaceRef buffer, CFStringRef key) {
  if (Surface* s = S(buffer)) s->RemoveValue(key);
}

CFDictionaryRef IOSurfaceCopyAllValues(IOSurfaceRef buffer) {
  Surface* s = S(buffer);
  return s ? s->CopyAllValues() : nullptr;
}

void IOSurfaceIncrementUseCount(IOSurfaceRef buffer) {
  if (Surface* s = S(buffer)) s->header().use_count.fetch_add(1, std::memory_order_acq_rel);
}

void IOSurfaceDecrementUseCount(IOSurfaceRef buffer) {
  Surface* s = S(buffer);
  if (!s) return;
  // Never below zero: an unbalanced decrement must not hide a later use.
  int32_t n = s->header().use_count.load(std::memory_order_relaxed);
  while (n > 0 && !s->header().use_count.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
  }
}

int32_t IOSurfaceGetUseCount(IOSurfaceRef buffer) {
  Surface* s = S(buffer);
  return s ? s->header().use_count.load(std::memory_order_acquire) : 0;
}

Boolean IOSurfaceIsInUse(IOSurfaceRef buffer) { return IOSurfaceGetUseCount(buffer) > 0; }

size_t IOSurfaceGetPropertyMaximum(CFStringRef property) {
  using namespace qrb::iosurface;
  if (CFEqual(property, kIOSurfaceWidth) || CFEqual(property, kIOSurfaceHeight) ||
      CFEqual(property, kIOSurfacePlaneWidth) || CFEqual(property, kIOSurfacePlaneHeight))
    return kMaxDimension;
  if (CFEqual(property, kIOSurfaceBytesPerRow) || CFEqual(property, kIOSurfacePlaneBytesPerRow))
    return size_t(kMaxDimension) * 16;
  if (CFEqual(property, kIOSurfaceAllocSize) || CFEqual(property, kIOSurfacePlaneSize) ||
      CFEqual(property, kIOSurfacePlaneOffset) || CFEqual(property, kIOSurfaceOffset))
    return static_cast<size_t>(kMaxAllocSize);
  return 0;
}

size_t IOSurfaceGetPropertyAlignment(CFStringRef property) {
  using namespace qrb::iosurface;
  if (CFEqual(property, kIOSurfaceBytesPerRow) || CFEqual(property, kIOSurfacePlaneBytesPerRow)) return kRowAlignment;
  if (CFEqual(property, kIOSurfacePlaneOffset) || CFEqual(property, kIOSurfaceAllocSize))
    return static_cast<size_t>(kPlaneAlignment);
  return 1;
}

size_t IOSurfaceAlignProperty(CFStringRef property, size_t value) {
  return static_cast<size_t>(qrb::iosurface::AlignUp(value, IOSurfaceGetPropertyAlignment(property)));
}

bool qrb_iosurface_is_live(const void* pointer) { return pointer && registry::IsLive(pointer); }

IOSurfaceRef qrb_iosurface_retain_if_live(const void* pointer) {
  return pointer ? Ref(registry::RetainIfLive(pointer)) : nullptr;
}

size_t qrb_iosurface_live_count(void) { return registry::LiveCount(); }

void qrb_sim_iosurface_fail_next_creates(uint32_t count) { failures_requested.store(count); }

}  // extern "C"
