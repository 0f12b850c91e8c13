// CVPixelBufferPool: IOSurface-backed buffers of one layout, recycled.
#include <CoreVideo/CVPixelBufferPool.h>
#include <sim/corevideo.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "pixel_buffer.h"

namespace qrb::cv {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<size_t> live_pools{0};

// The pool's memory, shared with the buffers it handed out, which give their
// surfaces back here when they go (also after the pool itself is gone).
class PoolState : public SurfaceRecycler {
 public:
  PoolState(const iosurface::SurfaceLayout& layout, size_t minimum, double max_age_seconds)
      : layout_(layout), minimum_(minimum), max_age_(std::chrono::duration<double>(max_age_seconds)) {}
  ~PoolState() override { Close(); }

  const iosurface::SurfaceLayout& layout() const { return layout_; }

  // A surface for a new buffer: an unused one nothing else holds, else a new
  // one unless the pool would then own more than `threshold` (0: no limit).
  CVReturn Take(uint64_t threshold, IOSurfaceRef* out) {
    std::vector<IOSurfaceRef> expired;
    {
      std::lock_guard lock(mutex_);
      Expire(Clock::now(), false, &expired);
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (CFGetRetainCount(it->surface) == 1 && !IOSurfaceIsInUse(it->surface)) {
          *out = it->surface;
          free_.erase(it);
          ++outstanding_;
          ReleaseAll(expired);
          return kCVReturnSuccess;
        }
      }
      if (threshold > 0 && outstanding_ + free_.size() >= threshold) {
        ReleaseAll(expired);
        return kCVReturnWouldExceedAllocationThreshold;
      }
      ++outstanding_;  // reserved while the surface is made
    }
    ReleaseAll(expired);
    *out = CreateSurfaceForLayout(layout_);
    if (*out) return kCVReturnSuccess;
    std::lock_guard lock(mutex_);
    --outstanding_;
    return kCVReturnAllocationFailed;
  }

  void Recycle(IOSurfaceRef surface) override {
    std::vector<IOSurfaceRef> expired;
    {
      std::lock_guard lock(mutex_);
      --outstanding_;
      if (open_) free_.push_back({surface, Clock::now()});
      else expired.push_back(surface);
      Expire(Clock::now(), false, &expired);
    }
    ReleaseAll(expired);
  }

  void Flush(bool all) {
    std::vector<IOSurfaceRef> expired;
    {
      std::lock_guard lock(mutex_);
      Expire(Clock::now(), all, &expired);
    }
    ReleaseAll(expired);
  }

  // The pool object is gone: unused surfaces go now, the others when returned.
  void Close() {
    std::vector<IOSurfaceRef> expired;
    {
      std::lock_guard lock(mutex_);
      open_ = false;
      for (auto& f : free_) expired.push_back(f.surface);
      free_.clear();
    }
    ReleaseAll(expired);
  }

 private:
  struct FreeSurface {
    IOSurfaceRef surface;
    Clock::time_point since;
  };

  // Moves unused surfaces past their age (or all of them) beyond the minimum
  // count to `expired`. Called with the lock held; the oldest come first.
  void Expire(Clock::time_point now, bool all, std::vector<IOSurfaceRef>* expired) {
    while (free_.size() > (all ? 0 : minimum_) && (all || now - free_.front().since > max_age_)) {
      expired->push_back(free_.front().surface);
      free_.erase(free_.begin());
    }
  }
  // Surfaces are released outside the lock.
  static void ReleaseAll(std::vector<IOSurfaceRef>& surfaces) {
    for (IOSurfaceRef s : surfaces) CFRelease(s);
    surfaces.clear();
  }

  const iosurface::SurfaceLayout layout_;
  const size_t minimum_;
  const std::chrono::duration<double> max_age_;
  std::mutex mutex_;
  std::vector<FreeSurface> free_;
  size_t outstanding_ = 0;
  bool open_ = true;
};

class Pool : public cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = cf::RegisterType("CVPixelBufferPool");
    return id;
  }
  Pool(std::shared_ptr<PoolState> state, CFDictionaryRef attributes, CFDictionaryRef buffer_attributes)
      : Object(StaticTypeID()),
        state_(std::move(state)),
        attributes_(attributes ? CFDictionaryCreateCopy(nullptr, attributes) : nullptr),
        buffer_attributes_(CFDictionaryCreateCopy(nullptr, buffer_attributes)) {
    live_pools.fetch_add(1);
  }
  ~Pool() override {
    state_->Close();
    if (attributes_) CFRelease(attributes_);
    CFRelease(buffer_attributes_);
    live_pools.fetch_sub(1);
  }

  const std::shared_ptr<PoolState>& state() const { return state_; }
  CFDictionaryRef attributes() const { return attributes_; }
  CFDictionaryRef buffer_attributes() const { return buffer_attributes_; }

 private:
  std::shared_ptr<PoolState> state_;
  CFDictionaryRef attributes_;
  CFDictionaryRef buffer_attributes_;
};

Pool* AsPool(CVPixelBufferPoolRef ref) { return cf::Cast<Pool>(ref); }

}  // namespace
}  // namespace qrb::cv

using qrb::cv::Pool;
using qrb::cv::PoolState;

extern "C" {

CFTypeID CVPixelBufferPoolGetTypeID(void) { return Pool::StaticTypeID(); }

CVPixelBufferPoolRef CVPixelBufferPoolRetain(CVPixelBufferPoolRef pool) {
  if (pool) CFRetain(pool);
  return pool;
}

void CVPixelBufferPoolRelease(CVPixelBufferPoolRef pool) {
  if (pool) CFRelease(pool);
}

CVReturn CVPixelBufferPoolCreate(CFAllocatorRef, CFDictionaryRef pool_attributes,
                                 CFDictionaryRef pixel_buffer_attributes, CVPixelBufferPoolRef* pool_out) {
  if (!pool_out) return kCVReturnInvalidArgument;
  *pool_out = nullptr;
  if (pool_attributes && CFGetTypeID(pool_attributes) != CFDictionaryGetTypeID()) return kCVReturnInvalidPoolAttributes;
  uint64_t width = 0, height = 0, format = 0;
  if (!qrb::cv::GetUInt(pixel_buffer_attributes, kCVPixelBufferWidthKey, &width) ||
      !qrb::cv::GetUInt(pixel_buffer_attributes, kCVPixelBufferHeightKey, &height) ||
      !qrb::cv::GetUInt(pixel_buffer_attributes, kCVPixelBufferPixelFormatTypeKey, &format))
    return kCVReturnInvalidPixelBufferAttributes;
  qrb::iosurface::SurfaceLayout layout;
  if (CVReturn status = qrb::cv::LayoutForBuffer(width, height, static_cast<OSType>(format), pixel_buffer_attributes,
                                                 &layout))
    return status;
  uint64_t minimum = 0;
  double max_age = 1.0;
  if (pool_attributes) {
    bool has_minimum = CFDictionaryContainsKey(pool_attributes, kCVPixelBufferPoolMinimumBufferCountKey);
    bool has_age = CFDictionaryContainsKey(pool_attributes, kCVPixelBufferPoolMaximumBufferAgeKey);
    if ((has_minimum && !qrb::cv::GetUInt(pool_attributes, kCVPixelBufferPoolMinimumBufferCountKey, &minimum)) ||
        (has_age && (!qrb::cv::GetNumber(pool_attributes, kCVPixelBufferPoolMaximumBufferAgeKey, &max_age) ||
                     !(max_age >= 0))))
      return kCVReturnInvalidPoolAttributes;
  }
  auto state = std::make_shared<PoolState>(layout, static_cast<size_t>(minimum), max_age);
  *pool_out = qrb::cf::AsMutableRef<CVPixelBufferPoolRef>(
      new Pool(std::move(state), pool_attributes, pixel_buffer_attributes));
  return kCVReturnSuccess;
}

CFDictionaryRef CVPixelBufferPoolGetAttributes(CVPixelBufferPoolRef pool) {
  Pool* p = qrb::cv::AsPool(pool);
  return p ? p->attributes() : nullptr;
}

CFDictionaryRef CVPixelBufferPoolGetPixelBufferAttributes(CVPixelBufferPoolRef pool) {
  Pool* p = qrb::cv::AsPool(pool);
  return p ? p->buffer_attributes() : nullptr;
}

CVReturn CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(CFAllocatorRef, CVPixelBufferPoolRef pool,
                                                             CFDictionaryRef aux_attributes,
                                                             CVPixelBufferRef* pixel_buffer_out) {
  if (!pixel_buffer_out) return kCVReturnInvalidArgument;
  *pixel_buffer_out = nullptr;
  Pool* p = qrb::cv::AsPool(pool);
  if (!p) return kCVReturnInvalidArgument;
  uint64_t threshold = 0;
  qrb::cv::GetUInt(aux_attributes, kCVPixelBufferPoolAllocationThresholdKey, &threshold);
  IOSurfaceRef surface = nullptr;
  if (CVReturn status = p->state()->Take(threshold, &surface)) return status;
  *pixel_buffer_out = qrb::cf::AsMutableRef<CVPixelBufferRef>(
      new qrb::cv::PixelBuffer(surface, p->state()->layout(), p->state()));
  return kCVReturnSuccess;
}

CVReturn CVPixelBufferPoolCreatePixelBuffer(CFAllocatorRef allocator, CVPixelBufferPoolRef pool,
                                            CVPixelBufferRef* pixel_buffer_out) {
  return CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(allocator, pool, nullptr, pixel_buffer_out);
}

void CVPixelBufferPoolFlush(CVPixelBufferPoolRef pool, CVPixelBufferPoolFlushFlags options) {
  if (Pool* p = qrb::cv::AsPool(pool)) p->state()->Flush(options & kCVPixelBufferPoolFlushExcessBuffers);
}

size_t qrb_cv_live_pool_count(void) { return qrb::cv::live_pools.load(); }

}  // extern "C"
