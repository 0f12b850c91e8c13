#include "picture_writer.h"

#include <CoreFoundation/CFRuntime.h>
#include <CoreVideo/CVImageBuffer.h>

#include <cstring>
#include <utility>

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

OSType BiPlanarFormatFor(int depth, bool full_range) {
  if (depth == 8)
    return full_range ? kCVPixelFormatType_420YpCbCr8BiPlanarFullRange : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
  if (depth == 10)
    return full_range ? kCVPixelFormatType_420YpCbCr10BiPlanarFullRange
                      : kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
  return 0;
}

void AttachDescription(CVPixelBufferRef pixels, const codecs::DecodedPicture& p) {
  const std::pair<CFStringRef, CFStringRef> colour[] = {
      {kCVImageBufferColorPrimariesKey, CVColorPrimariesGetStringForIntegerCodePoint(p.primaries)},
      {kCVImageBufferTransferFunctionKey, CVTransferFunctionGetStringForIntegerCodePoint(p.transfer)},
      {kCVImageBufferYCbCrMatrixKey, CVYCbCrMatrixGetStringForIntegerCodePoint(p.matrix)},
  };
  for (const auto& [key, value] : colour)
    if (value) CVBufferSetAttachment(pixels, key, value, kCVAttachmentMode_ShouldPropagate);
  const CFStringRef sitings[] = {nullptr,
                                 kCVImageBufferChromaLocation_Left,
                                 kCVImageBufferChromaLocation_Center,
                                 kCVImageBufferChromaLocation_TopLeft,
                                 kCVImageBufferChromaLocation_Top,
                                 kCVImageBufferChromaLocation_BottomLeft,
                                 kCVImageBufferChromaLocation_Bottom};
  if (CFStringRef siting = sitings[static_cast<int>(p.chroma_siting)])
    CVBufferSetAttachment(pixels, kCVImageBufferChromaLocationTopFieldKey, siting, kCVAttachmentMode_ShouldPropagate);
  if (p.sar_num > 0 && p.sar_den > 0) {
    int32_t h = p.sar_num, v = p.sar_den;
    cf::Ref<CFNumberRef> hn(CFNumberCreate(nullptr, kCFNumberSInt32Type, &h));
    cf::Ref<CFNumberRef> vn(CFNumberCreate(nullptr, kCFNumberSInt32Type, &v));
    const void* keys[] = {kCVImageBufferPixelAspectRatioHorizontalSpacingKey,
                          kCVImageBufferPixelAspectRatioVerticalSpacingKey};
    const void* values[] = {hn.get(), vn.get()};
    cf::Ref<CFDictionaryRef> aspect(
        CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CVBufferSetAttachment(pixels, kCVImageBufferPixelAspectRatioKey, aspect.get(), kCVAttachmentMode_ShouldPropagate);
  }
  int32_t fields = p.interlaced ? 2 : 1;
  cf::Ref<CFNumberRef> count(CFNumberCreate(nullptr, kCFNumberSInt32Type, &fields));
  CVBufferSetAttachment(pixels, kCVImageBufferFieldCountKey, count.get(), kCVAttachmentMode_ShouldPropagate);
  if (p.interlaced)
    CVBufferSetAttachment(pixels, kCVImageBufferFieldDetailKey,
                          p.top_field_first ? kCVImageBufferFieldDetailTemporalTopFirst
                                            : kCVImageBufferFieldDetailTemporalBottomFirst,
                          kCVAttachmentMode_ShouldPropagate);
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
