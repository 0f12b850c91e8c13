// What a CGImage is inside the layer: decoded pixels in memory, rows top to
// bottom, 8 or 16 bits per sample (16-bit samples in native byte order), one
// to four bands (grey, grey and alpha, RGB, RGBA), alpha last and not
// premultiplied.
#pragma once

#include <CoreGraphics/CGImage.h>

#include <CoreFoundation/CFRuntime.h>

#include <cstdint>
#include <memory>

struct CGImage : qrb::cf::Object {
  static CFTypeID StaticTypeID();
  CGImage() : Object(StaticTypeID()) {}

  size_t width = 0;
  size_t height = 0;
  size_t bands = 0;
  size_t bytesPerSample = 1;
  size_t bytesPerRow = 0;
  std::shared_ptr<uint8_t> pixels;  // may be shared with the bitmap context it came from
  bool bgr = false;          // colour bands in the order blue, green, red
  bool knownOpaque = false;  // the alpha band is known to be 255 throughout
};

namespace qrb::cg {

struct ImagePixels {
  size_t width;
  size_t height;
  size_t bands;           // 1 to 4; 2 and 4 have alpha last
  size_t bytesPerSample;  // 1 or 2
  size_t bytesPerRow;
  uint8_t* data;          // owned by the image from now on
  void (*freeData)(void*);
  bool bgr = false;          // colour bands in the order blue, green, red
  bool knownOpaque = false;  // every alpha sample is at its maximum
};

// An image (one reference) taking ownership of the pixels; NULL for a layout
// it does not hold, in which case the pixels are freed.
CGImageRef createImage(const ImagePixels& pixels);

// An image over pixels it shares with their other owners, who must not
// change them while it lives.
CGImageRef createSharedImage(const ImagePixels& layout, std::shared_ptr<uint8_t> pixels);

// The image's pixels, still owned by it.
ImagePixels imagePixels(CGImageRef image);

}  // namespace qrb::cg
