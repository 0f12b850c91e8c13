// Decoded libvips images as CGImages.
#pragma once

#include <CoreGraphics/CGImage.h>

#include <vips/vips.h>

namespace qrb::imageio {

// A CGImage holding the decoded pixels of image, brought to 8 or 16 bits per
// sample and at most four bands (grey, grey and alpha, RGB, RGBA). Takes
// ownership of image; NULL when it cannot be decoded.
CGImageRef imageFromVips(VipsImage* image);

}  // namespace qrb::imageio
