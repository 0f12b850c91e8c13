// The pixel buffers of one stream and what is drawn into them.
#pragma once
#include <CoreVideo/CoreVideo.h>
#include <ScreenCaptureKit/ScreenCaptureKit.hpp>

#include <vector>

namespace qrb::sck {

// `queueDepth` IOSurface-backed buffers of the configured size and format;
// remade when the configuration changes them.
class FramePool {
 public:
  FramePool() = default;
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;
  ~FramePool();
  // A buffer no one but the pool holds (one reference for the caller), or
  // null when every buffer is still held.
  CVPixelBufferRef Take(const SC::StreamConfiguration* configuration);
  std::vector<uint32_t> SurfaceIds() const;

 private:
  void Remake(size_t width, size_t height, OSType format, size_t depth);
  std::vector<CVPixelBufferRef> buffers_;
  size_t width_ = 0, height_ = 0, depth_ = 0;
  OSType format_ = 0;
};

// Fills the buffer with one colour (B, G, R, A) and writes the frame number
// into the first eight bytes of the first row, so a test can tell frames apart.
void FillFrame(CVPixelBufferRef buffer, const uint8_t bgra[4], uint64_t frameNumber);

}  // namespace qrb::sck
