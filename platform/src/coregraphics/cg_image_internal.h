// What a CGImage is inside the layer: a fully decoded libvips memory image,
// 8 or 16 bits per sample, one to four bands, alpha last and not premultiplied.
#pragma once

#include <CoreGraphics/CGImage.h>

#include <vips/vips.h>

#include <atomic>

struct CGImage {
  std::atomic<int> references{1};
  VipsImage* pixels = nullptr;  // owned
};

namespace qrb::cg {

// Takes ownership of a decoded image; NULL when it is not in memory yet and
// cannot be brought there.
CGImageRef createImage(VipsImage* decoded);

// The pixels of an image, still owned by it.
VipsImage* imagePixels(CGImageRef image);

}  // namespace qrb::cg
