// What a CGImage is inside the layer: a fully decoded libvips memory image,
// 8 or 16 bits per sample, one to four bands, alpha last and not premultiplied.
#pragma once

#include <CoreGraphics/CGImage.h>

#include <vips/vips.h>

#include <CoreFoundation/CFRuntime.h>

struct CGImage : qrb::cf::Object {
  static CFTypeID StaticTypeID();
  CGImage() : Object(StaticTypeID()) {}
  ~CGImage() override;

  VipsImage* pixels = nullptr;  // owned
};

namespace qrb::cg {

// Takes ownership of a decoded image; NULL when it is not in memory yet and
// cannot be brought there.
CGImageRef createImage(VipsImage* decoded);

// The pixels of an image, still owned by it.
VipsImage* imagePixels(CGImageRef image);

}  // namespace qrb::cg
