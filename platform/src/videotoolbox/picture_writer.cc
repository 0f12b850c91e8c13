#include "picture_writer.h"

#include <cstring>

namespace qrb::vt {
namespace {

void CopyRows(uint8_t* dst, size_t dst_stride, const uint8_t* src, size_t src_stride, size_t bytes, int rows) {
  for (int r = 0; r < rows; ++r) std::memcpy(dst + r * dst_stride, src + r * src_stride, bytes);
}

template <typename T, int kShift>
void Interleave(uint8_t* dst, size_t dst_stride, const codecs::DecodedPicture& p, int cw, int ch) {
  for (int r = 0; r < ch; ++r) {
    const T* u = reinterpret_cast<const T*>(p.planes[1] + r * p.strides[1]);
    const T* v = reinterpret_cast<const T*>(p.planes[2] + r * p.strides[2]);
    T* d = reinterpret_cast<T*>(dst + r * dst_stride);
    for (int x = 0; x < cw; ++x) {
      d[2 * x] = static_cast<T>(u[x] << kShift);
      d[2 * x + 1] = static_cast<T>(v[x] << kShift);
    }
  }
}

}  // namespace

OSType BiPlanarFormatFor(int depth) {
  if (depth == 8) return kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
  if (depth == 10) return kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
  return 0;
}

void WritePicture(CVPixelBufferRef pixels, const codecs::DecodedPicture& p) {
  auto* y = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 0));
  auto* uv = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 1));
  size_t ys = CVPixelBufferGetBytesPerRowOfPlane(pixels, 0), uvs = CVPixelBufferGetBytesPerRowOfPlane(pixels, 1);
  int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
  if (p.depth == 8) {
    CopyRows(y, ys, p.planes[0], p.strides[0], static_cast<size_t>(p.width), p.height);
    Interleave<uint8_t, 0>(uv, uvs, p, cw, ch);
    return;
  }
  for (int r = 0; r < p.height; ++r) {
    const auto* s = reinterpret_cast<const uint16_t*>(p.planes[0] + r * p.strides[0]);
    auto* d = reinterpret_cast<uint16_t*>(y + r * ys);
    for (int x = 0; x < p.width; ++x) d[x] = static_cast<uint16_t>(s[x] << 6);
  }
  Interleave<uint16_t, 6>(uv, uvs, p, cw, ch);
}

}  // namespace qrb::vt
