// The CVPixelBuffer object: a layout over an IOSurface or over memory of its own.
#pragma once
#include <CoreVideo/CVBufferRuntime.h>
#include <CoreVideo/CVPixelBufferIOSurface.h>

#include <atomic>
#include <memory>

#include "../iosurface/surface_layout.h"

namespace qrb::cv {

// What a pool buffer returns its surface to when it goes.
class SurfaceRecycler {
 public:
  virtual ~SurfaceRecycler() = default;
  // Takes over the buffer's reference to `surface`.
  virtual void Recycle(IOSurfaceRef surface) = 0;
};

class PixelBuffer : public Buffer {
 public:
  static CFTypeID StaticTypeID();

  // Over `surface`, taking over one reference to it; `recycler` (optional)
  // gets the surface back when the buffer goes.
  PixelBuffer(IOSurfaceRef surface, const iosurface::SurfaceLayout& layout,
              std::shared_ptr<SurfaceRecycler> recycler = nullptr);
  // Over zeroed memory of its own.
  PixelBuffer(const iosurface::SurfaceLayout& layout, uint8_t* memory);
  ~PixelBuffer() override;

  const iosurface::SurfaceLayout& layout() const { return layout_; }
  IOSurfaceRef surface() const { return surface_; }
  uint8_t* base() const { return base_; }

  CVReturn Lock(CVPixelBufferLockFlags flags);
  CVReturn Unlock(CVPixelBufferLockFlags flags);

  std::string Describe() const override;

 private:
  const iosurface::SurfaceLayout layout_;
  IOSurfaceRef const surface_;
  uint8_t* const base_;
  uint8_t* const own_memory_;
  std::shared_ptr<SurfaceRecycler> recycler_;
  std::atomic<int> read_locks_{0};
  std::atomic<int> write_locks_{0};
};

// The layout of a buffer as CVPixelBufferCreate makes it (rows aligned as the
// attributes ask); kCVReturnSuccess or the reason it cannot be made.
CVReturn LayoutForBuffer(size_t width, size_t height, OSType format, CFDictionaryRef attributes,
                         iosurface::SurfaceLayout* out);
// A new IOSurface with exactly `layout`, or nullptr.
IOSurfaceRef CreateSurfaceForLayout(const iosurface::SurfaceLayout& layout);
CVReturn CreatePixelBuffer(size_t width, size_t height, OSType format, CFDictionaryRef attributes, bool with_surface,
                           CVPixelBufferRef* out);
size_t LivePixelBufferCount();
void FailNextReadOnlyLocks(size_t count);

// A number attribute (the first element when it is an array of numbers);
// false when absent or not a number.
bool GetNumber(CFDictionaryRef dict, CFStringRef key, double* out);
// The same for a non-negative integer.
bool GetUInt(CFDictionaryRef dict, CFStringRef key, uint64_t* out);

}  // namespace qrb::cv
