// CVPixelBuffer.
#include "pixel_buffer.h"

#include <sim/corevideo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../iosurface/surface.h"

namespace qrb::cv {
namespace {

std::atomic<size_t> live_buffers{0};
std::atomic<size_t> failing_read_locks{0};

// Takes one of the read-only lock failures asked for; false when none is left.
bool TakeReadLockFailure() {
  size_t left = failing_read_locks.load(std::memory_order_relaxed);
  do {
    if (!left) return false;
  } while (!failing_read_locks.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel));
  return true;
}

// Takes one lock of a kind; false when none was held.
bool TakeLock(std::atomic<int>& locks) {
  int held = locks.load(std::memory_order_relaxed);
  do {
    if (held <= 0) return false;
  } while (!locks.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel));
  return true;
}

}  // namespace

CFTypeID PixelBuffer::StaticTypeID() {
  static const CFTypeID id = cf::RegisterType("CVPixelBuffer");
  return id;
}

PixelBuffer::PixelBuffer(IOSurfaceRef surface, const iosurface::SurfaceLayout& layout,
                         std::shared_ptr<SurfaceRecycler> recycler)
    : Buffer(StaticTypeID()),
      layout_(layout),
      surface_(surface),
      base_(static_cast<uint8_t*>(IOSurfaceGetBaseAddress(surface))),
      own_memory_(nullptr),
      recycler_(std::move(recycler)) {
  live_buffers.fetch_add(1);
}

PixelBuffer::PixelBuffer(const iosurface::SurfaceLayout& layout, uint8_t* memory)
    : Buffer(StaticTypeID()), layout_(layout), surface_(nullptr), base_(memory), own_memory_(memory) {
  live_buffers.fetch_add(1);
}

PixelBuffer::~PixelBuffer() {
  RemoveAllAttachments();
  if (surface_ && recycler_) recycler_->Recycle(surface_);
  else if (surface_) CFRelease(surface_);
  std::free(own_memory_);
  live_buffers.fetch_sub(1);
}

CVReturn PixelBuffer::Lock(CVPixelBufferLockFlags flags) {
  bool read_only = flags & kCVPixelBufferLock_ReadOnly;
  if (read_only && TakeReadLockFailure()) return kCVReturnError;
  if (surface_) {
    return IOSurfaceLock(surface_, read_only ? kIOSurfaceLockReadOnly : 0, nullptr) == kIOReturnSuccess
               ? kCVReturnSuccess
               : kCVReturnError;
  }
  (read_only ? read_locks_ : write_locks_).fetch_add(1, std::memory_order_acq_rel);
  return kCVReturnSuccess;
}

CVReturn PixelBuffer::Unlock(CVPixelBufferLockFlags flags) {
  bool read_only = flags & kCVPixelBufferLock_ReadOnly;
  if (surface_) {
    return IOSurfaceUnlock(surface_, read_only ? kIOSurfaceLockReadOnly : 0, nullptr) == kIOReturnSuccess
               ? kCVReturnSuccess
               : kCVReturnError;
  }
  return TakeLock(read_only ? read_locks_ : write_locks_) ? kCVReturnSuccess : kCVReturnError;
}

std::string PixelBuffer::Describe() const {
  char text[128];
  OSType f = layout_.pixel_format;
  std::snprintf(text, sizeof text, "<CVPixelBuffer %p %ux%u '%c%c%c%c' surface %u>", static_cast<const void*>(this),
                layout_.width, layout_.height, char(f >> 24), char(f >> 16), char(f >> 8), char(f),
                surface_ ? IOSurfaceGetID(surface_) : 0);
  return text;
}

size_t LivePixelBufferCount() { return live_buffers.load(); }
void FailNextReadOnlyLocks(size_t count) { failing_read_locks.store(count); }

bool GetNumber(CFDictionaryRef dict, CFStringRef key, double* out) {
  const void* v = dict && CFGetTypeID(dict) == CFDictionaryGetTypeID() ? CFDictionaryGetValue(dict, key) : nullptr;
  if (v && CFGetTypeID(v) == CFArrayGetTypeID()) v = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(v), 0);
  if (!v || CFGetTypeID(v) != CFNumberGetTypeID()) return false;
  CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberFloat64Type, out);
  return true;
}

bool GetUInt(CFDictionaryRef dict, CFStringRef key, uint64_t* out) {
  double v = 0;
  if (!GetNumber(dict, key, &v) || !(v >= 0 && v <= double(iosurface::kMaxAllocSize))) return false;
  *out = static_cast<uint64_t>(v);
  return true;
}

}  // namespace qrb::cv

using qrb::cv::PixelBuffer;
using qrb::iosurface::PlaneLayout;
using qrb::iosurface::SurfaceLayout;

namespace {

PixelBuffer* P(CVPixelBufferRef ref) { return qrb::cf::Cast<PixelBuffer>(ref); }

const PlaneLayout* Plane(CVPixelBufferRef ref, size_t i) {
  PixelBuffer* b = P(ref);
  return b && i < b->layout().plane_count ? &b->layout().planes[i] : nullptr;
}

// Row alignment asked for by the attributes: a power of two, at least 16.
uint32_t RowAlignment(CFDictionaryRef attributes) {
  uint64_t asked = 0;
  uint32_t alignment = qrb::iosurface::kRowAlignment;
  if (qrb::cv::GetUInt(attributes, kCVPixelBufferBytesPerRowAlignmentKey, &asked) && asked > 0 && asked <= 4096) {
    alignment = 16;
    while (alignment < asked) alignment *= 2;
  }
  return alignment;
}

CVReturn Fail(CVPixelBufferRef* out, CVReturn status) {
  if (out) *out = nullptr;
  return status;
}

}  // namespace

namespace qrb::cv {

CVReturn LayoutForBuffer(size_t width, size_t height, OSType format, CFDictionaryRef attributes,
                         iosurface::SurfaceLayout* out) {
  if (attributes && CFGetTypeID(attributes) != CFDictionaryGetTypeID()) return kCVReturnInvalidPixelBufferAttributes;
  if (width == 0 || height == 0 || width > iosurface::kMaxDimension || height > iosurface::kMaxDimension)
    return kCVReturnInvalidSize;
  if (!iosurface::IsKnownPixelFormat(format)) return kCVReturnInvalidPixelFormat;
  int64_t values[] = {static_cast<int64_t>(width), static_cast<int64_t>(height), static_cast<int64_t>(format)};
  CFStringRef keys[] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfacePixelFormat};
  cf::Ref<CFMutableDictionaryRef> props(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  for (int i = 0; i < 3; ++i) {
    cf::Ref<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt64Type, &values[i]));
    CFDictionarySetValue(props.get(), keys[i], n.get());
  }
  auto layout = iosurface::LayoutFromProperties(props.get(), RowAlignment(attributes));
  if (!layout) return kCVReturnInvalidSize;
  *out = *layout;
  return kCVReturnSuccess;
}

IOSurfaceRef CreateSurfaceForLayout(const iosurface::SurfaceLayout& layout) {
  cf::Ref<CFDictionaryRef> props(iosurface::CreatePropertiesForLayout(layout));
  return IOSurfaceCreate(props.get());
}

CVReturn CreatePixelBuffer(size_t width, size_t height, OSType format, CFDictionaryRef attributes, bool with_surface,
                           CVPixelBufferRef* out) {
  if (!out) return kCVReturnInvalidArgument;
  iosurface::SurfaceLayout layout;
  if (CVReturn status = LayoutForBuffer(width, height, format, attributes, &layout)) return Fail(out, status);
  if (with_surface) {
    IOSurfaceRef surface = CreateSurfaceForLayout(layout);
    if (!surface) return Fail(out, kCVReturnAllocationFailed);
    *out = cf::AsMutableRef<CVPixelBufferRef>(new PixelBuffer(surface, layout));
    return kCVReturnSuccess;
  }
  void* memory = std::aligned_alloc(iosurface::kPlaneAlignment, layout.alloc_size);
  if (!memory) return Fail(out, kCVReturnAllocationFailed);
  std::memset(memory, 0, layout.alloc_size);
  *out = cf::AsMutableRef<CVPixelBufferRef>(new PixelBuffer(layout, static_cast<uint8_t*>(memory)));
  return kCVReturnSuccess;
}

}  // namespace qrb::cv

extern "C" {

CFTypeID CVPixelBufferGetTypeID(void) { return PixelBuffer::StaticTypeID(); }

CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef pixel_buffer) { return CVBufferRetain(pixel_buffer); }
void CVPixelBufferRelease(CVPixelBufferRef pixel_buffer) { CVBufferRelease(pixel_buffer); }

CVReturn CVPixelBufferCreate(CFAllocatorRef, size_t width, size_t height, OSType pixel_format_type,
                             CFDictionaryRef pixel_buffer_attributes, CVPixelBufferRef* pixel_buffer_out) {
  bool with_surface = pixel_buffer_attributes && CFGetTypeID(pixel_buffer_attributes) == CFDictionaryGetTypeID() &&
                      CFDictionaryContainsKey(pixel_buffer_attributes, kCVPixelBufferIOSurfacePropertiesKey);
  return qrb::cv::CreatePixelBuffer(width, height, pixel_format_type, pixel_buffer_attributes, with_surface,
                                    pixel_buffer_out);
}

CVReturn CVPixelBufferCreateWithIOSurface(CFAllocatorRef, IOSurfaceRef surface, CFDictionaryRef,
                                          CVPixelBufferRef* pixel_buffer_out) {
  if (!pixel_buffer_out) return kCVReturnInvalidArgument;
  auto* s = qrb::cf::Cast<qrb::iosurface::Surface>(surface);
  if (!s) return Fail(pixel_buffer_out, kCVReturnInvalidArgument);
  CFRetain(surface);
  *pixel_buffer_out = qrb::cf::AsMutableRef<CVPixelBufferRef>(new PixelBuffer(surface, s->layout()));
  return kCVReturnSuccess;
}

IOSurfaceRef CVPixelBufferGetIOSurface(CVPixelBufferRef pixel_buffer) {
  PixelBuffer* b = P(pixel_buffer);
  return b ? b->surface() : nullptr;
}

CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef pixel_buffer, CVPixelBufferLockFlags lock_flags) {
  PixelBuffer* b = P(pixel_buffer);
  return b ? b->Lock(lock_flags) : kCVReturnInvalidArgument;
}

CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef pixel_buffer, CVPixelBufferLockFlags unlock_flags) {
  PixelBuffer* b = P(pixel_buffer);
  return b ? b->Unlock(unlock_flags) : kCVReturnInvalidArgument;
}

size_t CVPixelBufferGetWidth(CVPixelBufferRef b) { return P(b) ? P(b)->layout().width : 0; }
size_t CVPixelBufferGetHeight(CVPixelBufferRef b) { return P(b) ? P(b)->layout().height : 0; }
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef b) { return P(b) ? P(b)->layout().pixel_format : 0; }
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef b) { return P(b) ? P(b)->base() : nullptr; }
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef b) { return P(b) ? P(b)->layout().bytes_per_row : 0; }
size_t CVPixelBufferGetDataSize(CVPixelBufferRef b) { return P(b) ? P(b)->layout().alloc_size : 0; }
Boolean CVPixelBufferIsPlanar(CVPixelBufferRef b) { return P(b) && P(b)->layout().plane_count > 0; }
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef b) { return P(b) ? P(b)->layout().plane_count : 0; }

size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef b, size_t i) {
  const PlaneLayout* p = Plane(b, i);
  return p ? p->width : 0;
}

size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef b, size_t i) {
  const PlaneLayout* p = Plane(b, i);
  return p ? p->height : 0;
}

size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef b, size_t i) {
  const PlaneLayout* p = Plane(b, i);
  return p ? p->bytes_per_row : 0;
}

void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef b, size_t i) {
  const PlaneLayout* p = Plane(b, i);
  return p ? P(b)->base() + p->offset : nullptr;
}

size_t qrb_cv_live_pixel_buffer_count(void) { return qrb::cv::LivePixelBufferCount(); }

void qrb_cv_fail_next_read_only_locks(size_t count) { qrb::cv::FailNextReadOnlyLocks(count); }

}  // extern "C"
