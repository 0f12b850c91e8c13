// Pixel buffer pools of the ScreenCaptureKit stand-in and the frame picture.
#include "frame_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qrb::sck {

FramePool::~FramePool() {
  for (CVPixelBufferRef b : buffers_) CVPixelBufferRelease(b);
}

void FramePool::Remake(size_t width, size_t height, OSType format, size_t depth) {
  for (CVPixelBufferRef b : buffers_) CVPixelBufferRelease(b);
  buffers_.clear();
  CFMutableDictionaryRef surface =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFMutableDictionaryRef attributes =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(attributes, kCVPixelBufferIOSurfacePropertiesKey, surface);
  for (size_t i = 0; i < depth; ++i) {
    CVPixelBufferRef b = nullptr;
    if (CVPixelBufferCreate(nullptr, width, height, format, attributes, &b) == kCVReturnSuccess) buffers_.push_back(b);
  }
  CFRelease(attributes);
  CFRelease(surface);
  width_ = width;
  height_ = height;
  format_ = format;
  depth_ = depth;
}

CVPixelBufferRef FramePool::Take(const SC::StreamConfiguration* c) {
  const size_t width = std::max<size_t>(1, c->width()), height = std::max<size_t>(1, c->height());
  const size_t depth = size_t(std::clamp<NS::Integer>(c->queueDepth(), 1, 8));
  const OSType format = c->pixelFormat() == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange
                            ? kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange
                            : kCVPixelFormatType_32BGRA;
  if (width != width_ || height != height_ || format != format_ || depth != depth_)
    Remake(width, height, format, depth);
  for (CVPixelBufferRef b : buffers_)
    if (CFGetRetainCount(b) == 1) return CVPixelBufferRetain(b);
  return nullptr;
}

std::vector<uint32_t> FramePool::SurfaceIds() const {
  std::vector<uint32_t> ids;
  for (CVPixelBufferRef b : buffers_)
    if (IOSurfaceRef s = CVPixelBufferGetIOSurface(b)) ids.push_back(IOSurfaceGetID(s));
  return ids;
}

namespace {

void FillPlane(uint8_t* base, size_t bytesPerRow, size_t rowBytes, size_t rows, const uint8_t* unit, size_t unitSize) {
  for (size_t y = 0; y < rows; ++y) {
    uint8_t* row = base + y * bytesPerRow;
    for (size_t x = 0; x + unitSize <= rowBytes; x += unitSize) std::memcpy(row + x, unit, unitSize);
  }
}

}  // namespace

void FillFrame(CVPixelBufferRef buffer, const uint8_t bgra[4], uint64_t frameNumber) {
  CVPixelBufferLockBaseAddress(buffer, 0);
  const size_t width = CVPixelBufferGetWidth(buffer), height = CVPixelBufferGetHeight(buffer);
  uint8_t* first = nullptr;
  size_t firstRowBytes = 0;
  if (CVPixelBufferGetPixelFormatType(buffer) == kCVPixelFormatType_32BGRA) {
    first = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    firstRowBytes = width * 4;
    FillPlane(first, CVPixelBufferGetBytesPerRow(buffer), firstRowBytes, height, bgra, 4);
  } else {
    // BT.709 video range from the colour.
    const double r = bgra[2], g = bgra[1], b = bgra[0];
    const double yv = 16 + (0.2126 * r + 0.7152 * g + 0.0722 * b) * 219 / 255;
    const double cb = 128 + (b - (0.2126 * r + 0.7152 * g + 0.0722 * b)) / 1.8556 * 224 / 255;
    const double cr = 128 + (r - (0.2126 * r + 0.7152 * g + 0.0722 * b)) / 1.5748 * 224 / 255;
    const uint8_t luma = uint8_t(std::lround(yv)), chroma[2] = {uint8_t(std::lround(cb)), uint8_t(std::lround(cr))};
    first = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 0));
    firstRowBytes = width;
    FillPlane(first, CVPixelBufferGetBytesPerRowOfPlane(buffer, 0), width, height, &luma, 1);
    FillPlane(static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 1)),
              CVPixelBufferGetBytesPerRowOfPlane(buffer, 1), (width + 1) / 2 * 2, (height + 1) / 2, chroma, 2);
  }
  if (first && firstRowBytes >= 8) std::memcpy(first, &frameNumber, 8);
  CVPixelBufferUnlockBaseAddress(buffer, 0);
}

}  // namespace qrb::sck
