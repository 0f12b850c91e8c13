// Immutable decoded images.
#include "cg_image_internal.h"

CFTypeID CGImage::StaticTypeID() {
  static const CFTypeID id = qrb::cf::RegisterType("CGImage");
  return id;
}

CGImage::~CGImage() {
  if (pixels) g_object_unref(pixels);
}

namespace qrb::cg {

CGImageRef createImage(VipsImage* decoded) {
  if (!decoded) return nullptr;
  // Decode now, so the image never goes back to its file.
  VipsImage* memory = vips_image_copy_memory(decoded);
  g_object_unref(decoded);
  if (!memory) return nullptr;
  auto* image = new CGImage;
  image->pixels = memory;
  return image;
}

VipsImage* imagePixels(CGImageRef image) { return image ? image->pixels : nullptr; }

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

size_t CGImageGetWidth(CGImageRef image) { return image ? size_t(vips_image_get_width(image->pixels)) : 0; }

size_t CGImageGetHeight(CGImageRef image) { return image ? size_t(vips_image_get_height(image->pixels)) : 0; }

size_t CGImageGetBitsPerComponent(CGImageRef image) {
  if (!image) return 0;
  return vips_format_sizeof(vips_image_get_format(image->pixels)) * 8;
}

size_t CGImageGetBitsPerPixel(CGImageRef image) {
  return image ? CGImageGetBitsPerComponent(image) * size_t(vips_image_get_bands(image->pixels)) : 0;
}

CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image) {
  if (!image) return kCGImageAlphaNone;
  return vips_image_hasalpha(image->pixels) ? kCGImageAlphaLast : kCGImageAlphaNone;
}

}  // extern "C"
