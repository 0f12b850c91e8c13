// What a bitmap context is inside the layer: 8-bit RGBA pixels, premultiplied,
// in the byte order its bitmap info names, rows top to bottom; the current
// transform, clip and fill colour with their saved copies.
#pragma once

#include <CoreGraphics/CGBitmapContext.h>

#include "cg_raster.h"

#include <CoreFoundation/CFRuntime.h>

#include <cstdint>
#include <memory>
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

  uint8_t* data = nullptr;  // null until a context owning its memory needs it
  // The memory the context makes for itself (null over the caller's memory).
  // Images made from the context may share it until the context draws again.
  bool ownsMemory = false;
  std::shared_ptr<uint8_t> store;
  size_t width = 0;
  size_t height = 0;
  size_t bytesPerRow = 0;
  int red = 0, green = 1, blue = 2, alpha = 3;  // byte offsets within a pixel
  bool opaque = false;                          // alpha skipped: images made from it have none
  // A fill of the whole bitmap with one opaque colour is only noted here (for
  // memory the context owns: the caller's memory is written at once), and
  // written when the pixels are next needed, together with what is drawn
  // over it when that can be done row by row.
  bool pendingFill = false;
  std::vector<uint8_t> pendingRow;  // one row of the fill's colour
  // Every pixel is opaque: the whole bitmap was filled opaque and only
  // drawing that keeps it so (painting over) came after.
  bool knownOpaque = false;
  State state{};
  std::vector<State> saved;
};

namespace qrb::cg {

// To be called before anything reads or writes the context's pixels: gives
// the context memory of its own when images still share its pixels, and
// writes a pending fill. Drawing that only paints over what is there (never
// lowering alpha) says so with keepsOpaque; anything else clears knownOpaque.
bool prepareToDraw(CGContext* context, bool keepsOpaque = false);

// Like prepareToDraw, but leaves a pending fill to the caller, who writes it
// row by row with writePendingRow and clears pendingFill when done.
bool prepareToPaintOver(CGContext* context);
void writePendingRow(CGContext* context, size_t row);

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
