// Bitmap drawing contexts over cairo image surfaces.
//
// Core Graphics puts the origin at the bottom left with y growing upwards;
// cairo's image rows run from the top. The context keeps cairo's matrix equal
// to the Core Graphics transform followed by that flip.
#include <CoreGraphics/CGBitmapContext.h>

#include "cg_image_internal.h"
#include "cg_pdf_page_internal.h"
#include "vips_runtime.h"

#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <array>
#include <CoreFoundation/CFRuntime.h>

#include <vector>

struct CGContext : qrb::cf::Object {
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("CGContext");
    return id;
  }
  CGContext() : Object(StaticTypeID()) {}
  ~CGContext() override {
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
  }

  cairo_surface_t* surface = nullptr;
  cairo_t* cairo = nullptr;
  size_t width = 0;
  size_t height = 0;
  bool opaque = false;  // kCGImageAlphaNoneSkipLast: images made from it have no alpha
  double fill[4] = {0, 0, 0, 1};
  std::vector<std::array<double, 4>> savedFills;
};

namespace {

cairo_matrix_t toCairo(CGAffineTransform t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }

CGAffineTransform fromCairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

CGAffineTransform flipOf(const CGContext* context) { return {1, 0, 0, -1, 0, CGFloat(context->height)}; }

// poppler draws a page as displayed: rotated, cropped to its crop box, with
// the origin at the top left and y growing downwards, in points. This maps
// that space back into the page's default user space.
cairo_matrix_t displayedToUserSpace(const qrb::cg::PdfPageGeometry& g) {
  const CGRect c = CGRectStandardize(g.cropBox);
  const double x1 = c.origin.x, y1 = c.origin.y, x2 = x1 + c.size.width, y2 = y1 + c.size.height;
  switch (g.rotation) {
    case 90: return {0, 1, 1, 0, x1, y1};
    case 180: return {-1, 0, 0, 1, x2, y1};
    case 270: return {0, -1, -1, 0, x2, y2};
    default: return {1, 0, 0, -1, x1, y2};
  }
}

}  // namespace

extern "C" {

CFTypeID CGContextGetTypeID(void) { return CGContext::StaticTypeID(); }

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo) {
  const uint32_t alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
  if (data || bitsPerComponent != 8 || !space || CGColorSpaceGetNumberOfComponents(space) != 3) return nullptr;
  if (alpha != kCGImageAlphaPremultipliedLast && alpha != kCGImageAlphaNoneSkipLast) return nullptr;
  if (width == 0 || height == 0 || width > 32767 || height > 32767) return nullptr;
  if (bytesPerRow != 0 && bytesPerRow < width * 4) return nullptr;

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t* cairo = cairo_create(surface);
  if (cairo_status(cairo) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto* context = new CGContext;
  context->surface = surface;
  context->cairo = cairo;
  context->width = width;
  context->height = height;
  context->opaque = alpha == kCGImageAlphaNoneSkipLast;
  const cairo_matrix_t flip = toCairo(flipOf(context));
  cairo_set_matrix(cairo, &flip);
  return context;
}

CGContextRef CGContextRetain(CGContextRef context) {
  if (context) CFRetain(context);
  return context;
}

void CGContextRelease(CGContextRef context) {
  if (context) CFRelease(context);
}

size_t CGBitmapContextGetWidth(CGContextRef context) { return context ? context->width : 0; }

size_t CGBitmapContextGetHeight(CGContextRef context) { return context ? context->height : 0; }

void CGContextSaveGState(CGContextRef context) {
  if (!context) return;
  cairo_save(context->cairo);
  context->savedFills.push_back({context->fill[0], context->fill[1], context->fill[2], context->fill[3]});
}

void CGContextRestoreGState(CGContextRef context) {
  if (!context || context->savedFills.empty()) return;
  cairo_restore(context->cairo);
  const auto fill = context->savedFills.back();
  context->savedFills.pop_back();
  std::copy(fill.begin(), fill.end(), context->fill);
}

void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty) {
  if (context) cairo_translate(context->cairo, tx, ty);
}

void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy) {
  if (context) cairo_scale(context->cairo, sx, sy);
}

void CGContextConcatCTM(CGContextRef context, CGAffineTransform transform) {
  if (!context) return;
  const cairo_matrix_t m = toCairo(transform);
  cairo_transform(context->cairo, &m);
}

CGAffineTransform CGContextGetCTM(CGContextRef context) {
  if (!context) return CGAffineTransformIdentity;
  cairo_matrix_t m;
  cairo_get_matrix(context->cairo, &m);
  // cairo's matrix is the transform followed by the flip; the flip is its own inverse.
  return CGAffineTransformConcat(fromCairo(m), flipOf(context));
}

void CGContextClipToRect(CGContextRef context, CGRect rect) {
  if (!context) return;
  rect = CGRectStandardize(rect);
  cairo_rectangle(context->cairo, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(context->cairo);
}

void CGContextSetRGBFillColor(CGContextRef context, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  if (!context) return;
  context->fill[0] = red;
  context->fill[1] = green;
  context->fill[2] = blue;
  context->fill[3] = alpha;
}

void CGContextFillRect(CGContextRef context, CGRect rect) {
  if (!context) return;
  rect = CGRectStandardize(rect);
  cairo_t* cr = context->cairo;
  cairo_set_source_rgba(cr, context->fill[0], context->fill[1], context->fill[2], context->fill[3]);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_fill(cr);
}

void CGContextDrawPDFPage(CGContextRef context, CGPDFPageRef page) {
  if (!context || !page) return;
  PopplerPage* drawable = page->file->drawablePage(page->index);
  if (!drawable) return;
  cairo_t* cr = context->cairo;
  cairo_save(cr);
  const cairo_matrix_t toUser = displayedToUserSpace(page->geometry);
  cairo_transform(cr, &toUser);
  poppler_page_render(drawable, cr);
  cairo_restore(cr);
}

CGImageRef CGBitmapContextCreateImage(CGContextRef context) {
  if (!context || !qrb::vips::ensureStarted()) return nullptr;
  cairo_surface_flush(context->surface);
  const unsigned char* data = cairo_image_surface_get_data(context->surface);
  const int stride = cairo_image_surface_get_stride(context->surface);
  const size_t bands = context->opaque ? 3 : 4;
  std::vector<unsigned char> pixels(context->width * context->height * bands);
  unsigned char* out = pixels.data();
  // cairo holds premultiplied ARGB in native-endian 32-bit words; images hold
  // straight RGB(A) bytes.
  for (size_t y = 0; y < context->height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * size_t(stride));
    for (size_t x = 0; x < context->width; ++x) {
      const uint32_t p = row[x];
      const unsigned a = p >> 24;
      unsigned rgb[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
      if (a != 0 && a != 255) {
        for (unsigned& c : rgb) c = std::min(255u, (c * 255 + a / 2) / a);
      }
      *out++ = uint8_t(rgb[0]);
      *out++ = uint8_t(rgb[1]);
      *out++ = uint8_t(rgb[2]);
      if (bands == 4) *out++ = uint8_t(a);
    }
  }
  VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), int(context->width),
                                                     int(context->height), int(bands), VIPS_FORMAT_UCHAR);
  if (!image) return nullptr;
  image->Type = VIPS_INTERPRETATION_sRGB;
  return qrb::cg::createImage(image);
}

}  // extern "C"
