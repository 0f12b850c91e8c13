// Drawing PDF pages into bitmap contexts with poppler's rasteriser.
//
// poppler draws a page as displayed: turned by its rotation, with the media
// box's top-left corner at the origin, y growing downwards, in pixels at a
// given resolution. When the context's transform maps that space onto its
// pixels by a plain scale and offset (for some extra quarter turns), only the
// pixels the clip lets through are drawn, at the context's own resolution.
// Any other transform draws the whole page once and resamples it.
#include <CoreGraphics/CGContext.h>

#include "cg_context_internal.h"
#include "cg_pdf_page_internal.h"

#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using qrb::cg::PdfPageGeometry;
using qrb::cg::PdfSlice;
using qrb::cg::Polygon;

// Maps the displayed space (in points) of a page turned by rotation back into
// its default user space.
CGAffineTransform displayedToUserSpace(const CGRect& media, int rotation) {
  const CGRect m = CGRectStandardize(media);
  const double x1 = m.origin.x, y1 = m.origin.y, x2 = x1 + m.size.width, y2 = y1 + m.size.height;
  switch (rotation) {
    case 90: return {0, 1, 1, 0, x1, y1};
    case 180: return {-1, 0, 0, 1, x2, y1};
    case 270: return {0, -1, -1, 0, x2, y2};
    default: return {1, 0, 0, -1, x1, y2};
  }
}

bool isPlainScale(const CGAffineTransform& t) {
  const double size = std::fabs(t.a) + std::fabs(t.d);
  return t.a > 0 && t.d > 0 && std::fabs(t.b) <= 1e-9 * size && std::fabs(t.c) <= 1e-9 * size &&
         std::isfinite(t.tx) && std::isfinite(t.ty);
}

Polygon transformed(const CGRect& rect, const CGAffineTransform& t) {
  const CGRect r = CGRectStandardize(rect);
  Polygon corners;
  for (const CGPoint p : {CGPoint{r.origin.x, r.origin.y}, CGPoint{r.origin.x + r.size.width, r.origin.y},
                          CGPoint{r.origin.x + r.size.width, r.origin.y + r.size.height},
                          CGPoint{r.origin.x, r.origin.y + r.size.height}}) {
    corners.push_back(CGPointApplyAffineTransform(p, t));
  }
  return corners;
}

struct PixelBounds {
  int x0, y0, x1, y1;
};

PixelBounds boundsOf(const Polygon& shape, const CGContext* context) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const CGPoint& p : shape) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  return {std::max(0, int(std::floor(x0))), std::max(0, int(std::floor(y0))),
          std::min(int(context->width), int(std::ceil(x1))), std::min(int(context->height), int(std::ceil(y1)))};
}

// Paints the page's pixels over the context within shape; source(x, y) gives
// the page pixel shown at context pixel (x, y) as its bitmap's column and row,
// or false where the page shows nothing.
template <class Source>
void composite(CGContext* context, const Polygon& shape, SplashBitmap& bitmap, Source source) {
  const unsigned char* rgb = bitmap.getDataPtr();
  const unsigned char* alpha = bitmap.getAlphaPtr();
  const size_t rowSize = size_t(bitmap.getRowSize()), alphaRowSize = size_t(bitmap.getAlphaRowSize());
  // A pending fill is written row by row just before the page is painted
  // over that row, while the row is at hand.
  size_t filled = context->pendingFill ? 0 : context->height;
  qrb::cg::rasterizeConvex(shape, int(context->width), int(context->height),
                           [&](int y, int x, int count, float coverage) {
                             for (; filled <= size_t(y); ++filled) qrb::cg::writePendingRow(context, filled);
                             uint8_t* pixel = context->data + size_t(y) * context->bytesPerRow + size_t(x) * 4;
                             for (int i = 0; i < count; ++i, pixel += 4) {
                               int u, v;
                               if (!source(x + i, y, &u, &v)) continue;
                               const unsigned char* c = rgb + size_t(v) * rowSize + size_t(u) * 3;
                               const unsigned char a = alpha[size_t(v) * alphaRowSize + size_t(u)];
                               if (a == 0) continue;
                               if (a == 255 && coverage == 1) {
                                 pixel[context->red] = c[0], pixel[context->green] = c[1], pixel[context->blue] = c[2];
                                 pixel[context->alpha] = 255;
                                 continue;
                               }
                               qrb::cg::paintPixel(context, pixel, c[0], c[1], c[2], a, coverage);
                             }
                           });
  for (; filled < context->height; ++filled) qrb::cg::writePendingRow(context, filled);
  context->pendingFill = false;
}

// Whether (nearly) the whole bitmap is about to be drawn over a pending white
// fill of memory the context owns alone: then poppler can draw straight onto
// white paper and its bitmap becomes the context's memory, nothing copied.
bool drawsWholeOverWhite(const CGContext* context, const Polygon& shape) {
  static const uint8_t kWhite[4] = {255, 255, 255, 255};
  const double w = double(context->width), h = double(context->height);
  return context->pendingFill && context->ownsMemory && (!context->store || context->store.use_count() == 1) &&
         std::memcmp(context->pendingRow.data(), kWhite, 4) == 0 && w > 4 && h > 4 &&
         qrb::cg::containsConvex(shape, qrb::cg::rectanglePolygon(2, 2, w - 4, h - 4));
}

// The pixels the shape leaves partly or wholly uncovered, brought back
// towards the white they would have kept.
void whitenOutside(CGContext* context, const Polygon& shape) {
  struct Span {
    int x, count;
    float coverage;
  };
  std::vector<std::vector<Span>> rows(context->height);
  qrb::cg::rasterizeConvex(shape, int(context->width), int(context->height),
                           [&](int y, int x, int count, float coverage) { rows[size_t(y)].push_back({x, count, coverage}); });
  for (size_t y = 0; y < context->height; ++y) {
    uint8_t* row = context->data + y * context->bytesPerRow;
    int x = 0;
    auto whiten = [&](int from, int to, float coverage) {
      for (uint8_t* p = row + size_t(from) * 4; p < row + size_t(to) * 4; p += 4) {
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(255 - (255 - p[c]) * coverage + 0.5f);
      }
    };
    for (const Span& span : rows[y]) {
      whiten(x, span.x, 0);
      if (span.coverage < 1) whiten(span.x, span.x + span.count, span.coverage);
      x = span.x + span.count;
    }
    whiten(x, int(context->width), 0);
  }
}

// Takes over poppler's bitmap, which holds B, G, R, 255 pixels.
bool adoptWhitePage(CGContext* context, SplashBitmap& bitmap, const Polygon& shape) {
  if (size_t(bitmap.getWidth()) != context->width || size_t(bitmap.getHeight()) != context->height ||
      size_t(bitmap.getRowSize()) != context->width * 4) {
    return false;
  }
  uint8_t* pixels = bitmap.takeData();
  context->store.reset(pixels, std::free);
  context->data = pixels;
  context->bytesPerRow = context->width * 4;
  context->red = 2, context->green = 1, context->blue = 0, context->alpha = 3;
  context->pendingFill = false;
  whitenOutside(context, shape);
  return true;
}

// The context maps the displayed page by a scale and an offset: draw just the
// pixels within shape at that scale.
void drawScaled(CGContext* context, CGPDFPageRef page, const Polygon& shape, const CGAffineTransform& m, int turn,
                bool mayAdopt = true) {
  const PixelBounds b = boundsOf(shape, context);
  if (b.x0 >= b.x1 || b.y0 >= b.y1) return;
  // poppler places the page on whole pixels: the offset is rounded.
  const int ox = int(std::lround(m.tx)), oy = int(std::lround(m.ty));
  const bool onWhite = mayAdopt && drawsWholeOverWhite(context, shape);
  const PdfSlice slice = onWhite ? PdfSlice{m.a, m.d, turn, -ox, -oy, int(context->width), int(context->height), true}
                                 : PdfSlice{m.a, m.d, turn, b.x0 - ox, b.y0 - oy, b.x1 - b.x0, b.y1 - b.y0};
  const auto bitmap = page->file->draw(page->index, slice);
  if (!bitmap || (onWhite && adoptWhitePage(context, *bitmap, shape))) return;
  if (onWhite) return drawScaled(context, page, shape, m, turn, false);  // another size: the usual way
  if (!qrb::cg::prepareToPaintOver(context)) return;
  const int w = bitmap->getWidth(), h = bitmap->getHeight();
  composite(context, shape, *bitmap, [&](int x, int y, int* u, int* v) {
    *u = x - b.x0, *v = y - b.y0;
    return *u < w && *v < h;
  });
}

// Any other transform: the whole page drawn at about the context's
// resolution, then sampled through the inverse transform.
void drawResampled(CGContext* context, CGPDFPageRef page, const Polygon& shape, const CGAffineTransform& m,
                   const CGRect& media) {
  constexpr double kMaximumPixels = 16777216;
  const CGRect box = CGRectStandardize(media);
  double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
  scale = std::min(scale, std::sqrt(kMaximumPixels / (box.size.width * box.size.height)));
  if (!std::isfinite(scale) || scale <= 0) return;
  const bool sideways = page->geometry.rotation % 180 != 0;
  const double shownWidth = sideways ? box.size.height : box.size.width;
  const double shownHeight = sideways ? box.size.width : box.size.height;
  const PdfSlice slice{scale, scale, 0, 0, 0, std::max(1, int(std::ceil(shownWidth * scale))),
                       std::max(1, int(std::ceil(shownHeight * scale)))};
  const auto bitmap = page->file->draw(page->index, slice);
  if (!bitmap || !qrb::cg::prepareToPaintOver(context)) return;
  const int w = bitmap->getWidth(), h = bitmap->getHeight();
  const CGAffineTransform back = CGAffineTransformInvert(m);
  composite(context, shape, *bitmap, [&](int x, int y, int* u, int* v) {
    const CGPoint p = CGPointApplyAffineTransform({x + 0.5, y + 0.5}, back);
    *u = int(std::floor(p.x * scale)), *v = int(std::floor(p.y * scale));
    return *u >= 0 && *v >= 0 && *u < w && *v < h;
  });
}

}  // namespace

extern "C" {

void CGContextDrawPDFPage(CGContextRef context, CGPDFPageRef page) {
  if (!context || !page || !page->file->hasPage(page->index)) return;
  const PdfPageGeometry& g = page->geometry;
  if (CGRectIsEmpty(g.mediaBox)) return;
  const CGAffineTransform toPixels = qrb::cg::userToPixels(context);
  const Polygon shape = qrb::cg::intersectConvex(transformed(g.mediaBox, toPixels), context->state.clip);
  if (shape.empty()) return;
  for (int turn = 0; turn < 360; turn += 90) {
    const CGAffineTransform m =
        CGAffineTransformConcat(displayedToUserSpace(g.mediaBox, (g.rotation + turn) % 360), toPixels);
    if (isPlainScale(m)) return drawScaled(context, page, shape, m, turn);
  }
  drawResampled(context, page, shape, CGAffineTransformConcat(displayedToUserSpace(g.mediaBox, g.rotation), toPixels),
                g.mediaBox);
}

}  // extern "C"
