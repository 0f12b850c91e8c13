// A decoder-like pixel buffer for the direct path's tests and benchmark: an
// IOSurface-backed biplanar 4:2:0 video-range buffer holding tight planes.
#pragma once
#include <CoreVideo/CoreVideo.h>

#include <cstdint>
#include <cstring>

namespace qrb::video_source {

// `luma` holds width x height bytes, `chroma` the Cb Cr pairs of the
// half-size plane; nullptr when no buffer could be made.
inline CVPixelBufferRef MakeNv12Buffer(uint32_t width, uint32_t height, const uint8_t* luma, const uint8_t* chroma) {
  CFDictionaryRef surface =
      CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  const void* keys[] = {kCVPixelBufferIOSurfacePropertiesKey};
  const void* values[] = {surface};
  CFDictionaryRef attrs =
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CVPixelBufferRef pb = nullptr;
  CVPixelBufferCreate(nullptr, width, height, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, attrs, &pb);
  CFRelease(attrs);
  CFRelease(surface);
  if (!pb) return nullptr;
  CVPixelBufferLockBaseAddress(pb, 0);
  for (size_t plane = 0; plane < 2; ++plane) {
    auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pb, plane));
    const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(pb, plane), rows = plane ? height / 2 : height;
    const uint8_t* from = plane ? chroma : luma;
    for (size_t y = 0; y < rows; ++y) std::memcpy(base + y * stride, from + y * width, width);
  }
  CVPixelBufferUnlockBaseAddress(pb, 0);
  return pb;
}

}  // namespace qrb::video_source
