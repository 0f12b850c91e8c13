// What a bitmap context is inside the layer: 8-bit RGBA pixels, premultiplied,
// in the byte order its bitmap info names, rows top to bottom; the current
// transform, clip and fill colour with their saved copies.
#pragma once

#include <CoreGraphics/CGBitmapContext.h>

#include "cg_raster.h"

#include <CoreFoundation/CFRuntime.h>

#include <cstdint>
#include <vector>

struct CGContext : qrb::cf::Object {
  static CFTypeID StaticTypeID();
  CGContext() : Object(StaticTypeID()) {}
  ~CGContext() override;

  struct State {
    CGAffineTransform ctm;    // user space to the y-up device space
    qrb::cg::Polygon clip;    // in pixel space (y down); empty clips everything
    double fill[4];           // straight RGBA
  };

  uint8_t* data = nullptr;
  bool ownsData = false;
  size_t width = 0;
  size_t height = 0;
  size_t bytesPerRow = 0;
  int red = 0, green = 1, blue = 2, alpha = 3;  // byte offsets within a pixel
  bool opaque = false;                          // alpha skipped: images made from it have none
  State state{};
  std::vector<State> saved;
};

namespace qrb::cg {

// The transform from user space to pixel space (y down).
CGAffineTransform userToPixels(const CGContext* context);

// A straight-alpha RGBA source painted over the context at one pixel with
// the given coverage (0 to 1); the channels are 0 to 255.
inline void paintPixel(CGContext* context, uint8_t* pixel, float r, float g, float b, float a, float coverage) {
  const float alpha = a * coverage / 255;
  const float keep = 1 - alpha;
  pixel[context->red] = uint8_t(r * alpha + pixel[context->red] * keep + 0.5f);
  pixel[context->green] = uint8_t(g * alpha + pixel[context->green] * keep + 0.5f);
  pixel[context->blue] = uint8_t(b * alpha + pixel[context->blue] * keep + 0.5f);
  pixel[context->alpha] = uint8_t(255 * alpha + pixel[context->alpha] * keep + 0.5f);
}

}  // namespace qrb::cg
