#include "static_frames.h"

#include "frame_provider/bgra_surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace OutputView {

IOSurfaceRef CreateStaticSurface(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxStaticSide || height > kMaxStaticSide) return nullptr;
  return qrb::frames::CreateBGRASurface(width, height);
}

namespace {

// Bilinear sample at the centre-aligned source position (sx, sy).
void Sample(const uint8_t* src, uint32_t w, uint32_t h, size_t stride, double sx, double sy, uint8_t* out) {
  sx = std::clamp(sx - 0.5, 0.0, double(w - 1));
  sy = std::clamp(sy - 0.5, 0.0, double(h - 1));
  const uint32_t x0 = uint32_t(sx), y0 = uint32_t(sy);
  const uint32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const double fx = sx - x0, fy = sy - y0;
  const uint8_t* a = src + y0 * stride + size_t(x0) * 4;
  const uint8_t* b = src + y0 * stride + size_t(x1) * 4;
  const uint8_t* c = src + y1 * stride + size_t(x0) * 4;
  const uint8_t* e = src + y1 * stride + size_t(x1) * 4;
  for (int i = 0; i < 4; ++i) {
    const double top = a[i] + (b[i] - a[i]) * fx, bottom = c[i] + (e[i] - c[i]) * fx;
    out[i] = uint8_t(std::lround(top + (bottom - top) * fy));
  }
}

}  // namespace

void DrawPixelsBottomUp(const uint8_t* pixels, uint32_t width, uint32_t height, size_t bytesPerRow,
                        IOSurfaceRef surface) {
  const uint32_t ow = uint32_t(IOSurfaceGetWidth(surface)), oh = uint32_t(IOSurfaceGetHeight(surface));
  const size_t stride = IOSurfaceGetBytesPerRow(surface);
  auto* base = static_cast<uint8_t*>(IOSurfaceGetBaseAddress(surface));
  if (ow == width && oh == height) {
    for (uint32_t i = 0; i < height; ++i)
      std::memcpy(base + size_t(height - 1 - i) * stride, pixels + size_t(i) * bytesPerRow, size_t(width) * 4);
    return;
  }
  const double scaleX = double(width) / ow, scaleY = double(height) / oh;
  for (uint32_t row = 0; row < oh; ++row) {
    uint8_t* out = base + size_t(oh - 1 - row) * stride;
    const double sy = (row + 0.5) * scaleY;
    for (uint32_t col = 0; col < ow; ++col) Sample(pixels, width, height, bytesPerRow, (col + 0.5) * scaleX, sy, out + size_t(col) * 4);
  }
}

}  // namespace OutputView
