// Immutable decoded images.
#include "cg_image_internal.h"

CFTypeID CGImage::StaticTypeID() {
  static const CFTypeID id = qrb::cf::RegisterType("CGImage");
  return id;
}

namespace qrb::cg {

namespace {

bool isUsableLayout(const ImagePixels& p) {
  return p.width > 0 && p.height > 0 && p.bands >= 1 && p.bands <= 4 && (p.bytesPerSample == 1 || p.bytesPerSample == 2) &&
         p.bytesPerRow >= p.width * p.bands * p.bytesPerSample;
}

}  // namespace

CGImageRef createSharedImage(const ImagePixels& p, std::shared_ptr<uint8_t> pixels) {
  if (!pixels || !isUsableLayout(p)) return nullptr;
  auto* image = new CGImage;
  image->width = p.width;
  image->height = p.height;
  image->bands = p.bands;
  image->bytesPerSample = p.bytesPerSample;
  image->bytesPerRow = p.bytesPerRow;
  image->pixels = std::move(pixels);
  image->bgr = p.bgr;
  image->knownOpaque = p.knownOpaque;
  return image;
}

CGImageRef createImage(const ImagePixels& p) {
  if (!p.data || !p.freeData) return nullptr;
  std::shared_ptr<uint8_t> pixels(p.data, p.freeData);
  return isUsableLayout(p) ? createSharedImage(p, std::move(pixels)) : nullptr;
}

ImagePixels imagePixels(CGImageRef image) {
  if (!image) return {};
  return {image->width, image->height, image->bands, image->bytesPerSample, image->bytesPerRow,
          image->pixels.get(), nullptr, image->bgr, image->knownOpaque};
}

}  // namespace qrb::cg

extern "C" {

CFTypeID CGImageGetTypeID(void) { return CGImage::StaticTypeID(); }

CGImageRef CGImageRetain(CGImageRef image) {
  if (image) CFRetain(image);
  return image;
}

void CGImageRelease(CGImageRef image) {
  if (image) CFRelease(image);
}

size_t CGImageGetWidth(CGImageRef image) { return image ? image->width : 0; }

size_t CGImageGetHeight(CGImageRef image) { return image ? image->height : 0; }

size_t CGImageGetBitsPerComponent(CGImageRef image) { return image ? image->bytesPerSample * 8 : 0; }

size_t CGImageGetBitsPerPixel(CGImageRef image) { return image ? image->bytesPerSample * 8 * image->bands : 0; }

CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image) {
  if (!image) return kCGImageAlphaNone;
  return image->bands == 2 || image->bands == 4 ? kCGImageAlphaLast : kCGImageAlphaNone;
}

}  // extern "C"
