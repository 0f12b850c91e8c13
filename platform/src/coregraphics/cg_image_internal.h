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
  std::unique_ptr<uint8_t, void (*)(void*)> pixels{nullptr, nullptr};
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
};

// An image (one reference) taking ownership of the pixels; NULL for a layout
// it does not hold, in which case the pixels are freed.
CGImageRef createImage(const ImagePixels& pixels);

// The image's pixels, still owned by it.
ImagePixels imagePixels(CGImageRef image);

}  // namespace qrb::cg
