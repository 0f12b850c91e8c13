// Bitmap drawing contexts in plain memory.
//
// Core Graphics puts the origin at the bottom left with y growing upwards;
// the bitmap's rows run from the top. Drawing maps user space through the
// current transform and then that flip into pixel space.
#include "cg_context_internal.h"

#include "cg_image_internal.h"
#include "cg_pixel_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

CFTypeID CGContext::StaticTypeID() {
  static const CFTypeID id = qrb::cf::RegisterType("CGContext");
  return id;
}

CGContext::~CGContext() = default;

namespace qrb::cg {

bool prepareToPaintOver(CGContext* context) {
  if (context->ownsMemory && !context->data) {
    uint8_t* memory = allocatePixelMemory(context->bytesPerRow * context->height);
    if (!memory) return false;
    context->store.reset(memory, freePixelMemory);
    context->data = memory;
    return true;
  }
  if (!context->store || context->store.use_count() == 1) return true;
  const size_t size = context->bytesPerRow * context->height;
  uint8_t* own = allocatePixelMemory(size);
  if (!own) return false;
  // A pending fill is written later anyway: only the memory is needed.
  if (!context->pendingFill) std::memcpy(own, context->data, size);
  context->store.reset(own, freePixelMemory);
  context->data = own;
  return true;
}

void writePendingRow(CGContext* context, size_t row) {
  std::memcpy(context->data + row * context->bytesPerRow, context->pendingRow.data(), context->pendingRow.size());
}

bool prepareToDraw(CGContext* context, bool keepsOpaque) {
  if (!prepareToPaintOver(context)) return false;
  if (context->pendingFill) {
    for (size_t y = 0; y < context->height; ++y) writePendingRow(context, y);
    context->pendingFill = false;
  }
  if (!keepsOpaque) context->knownOpaque = false;
  return true;
}

CGAffineTransform userToPixels(const CGContext* context) {
  return CGAffineTransformConcat(context->state.ctm, {1, 0, 0, -1, 0, CGFloat(context->height)});
}

}  // namespace qrb::cg

namespace {

// Byte offsets of red, green, blue and alpha for a supported layout.
bool channelOffsets(uint32_t bitmapInfo, int offsets[4], bool* opaque) {
  const uint32_t alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
  const uint32_t order = bitmapInfo & kCGBitmapByteOrderMask;
  if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Little && order != kCGBitmapByteOrder32Big) {
    return false;
  }
  bool alphaFirst = false;
  switch (alpha) {
    case kCGImageAlphaPremultipliedLast: break;
    case kCGImageAlphaNoneSkipLast: *opaque = true; break;
    case kCGImageAlphaPremultipliedFirst: alphaFirst = true; break;
    case kCGImageAlphaNoneSkipFirst: alphaFirst = *opaque = true; break;
    default: return false;
  }
  // Big-endian order as named: RGBA or ARGB.
  int r = 0, g = 1, b = 2, a = 3;
  if (alphaFirst) a = 0, r = 1, g = 2, b = 3;
  if (order == kCGBitmapByteOrder32Little) r = 3 - r, g = 3 - g, b = 3 - b, a = 3 - a;
  offsets[0] = r, offsets[1] = g, offsets[2] = b, offsets[3] = a;
  return true;
}

qrb::cg::Polygon pixelPolygon(const CGContext* context, CGRect rect) {
  rect = CGRectStandardize(rect);
  const CGAffineTransform t = qrb::cg::userToPixels(context);
  qrb::cg::Polygon corners;
  for (const CGPoint p : {CGPoint{rect.origin.x, rect.origin.y}, CGPoint{rect.origin.x + rect.size.width, rect.origin.y},
                          CGPoint{rect.origin.x + rect.size.width, rect.origin.y + rect.size.height},
                          CGPoint{rect.origin.x, rect.origin.y + rect.size.height}}) {
    corners.push_back(CGPointApplyAffineTransform(p, t));
  }
  return corners;
}

// Opaque pixels are the same premultiplied or not: an image of an opaque
// RGBA context shares the context's memory instead of copying it.
CGImageRef sharedImage(CGContext* context) {
  const bool rgba = context->red == 0 && context->green == 1 && context->blue == 2 && context->alpha == 3;
  const bool bgra = context->red == 2 && context->green == 1 && context->blue == 0 && context->alpha == 3;
  if (!context->store || context->opaque || !(rgba || bgra) || context->bytesPerRow != context->width * 4) {
    return nullptr;
  }
  const uint8_t* alpha = context->data + 3;
  for (size_t i = 0, n = context->width * context->height; i < n && !context->knownOpaque; ++i, alpha += 4) {
    if (*alpha != 255) return nullptr;
  }
  return qrb::cg::createSharedImage(
      {context->width, context->height, 4, 1, context->bytesPerRow, nullptr, nullptr, bgra, context->knownOpaque},
      context->store);
}

uint8_t unpremultiply(unsigned c, unsigned a) { return uint8_t(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a)); }

}  // namespace

extern "C" {

CFTypeID CGContextGetTypeID(void) { return CGContext::StaticTypeID(); }

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo) {
  int offsets[4];
  bool opaque = false;
  if (bitsPerComponent != 8 || !space || CGColorSpaceGetNumberOfComponents(space) != 3) return nullptr;
  if (!channelOffsets(bitmapInfo, offsets, &opaque)) return nullptr;
  if (width == 0 || height == 0 || width > 32767 || height > 32767) return nullptr;
  if (bytesPerRow == 0) bytesPerRow = width * 4;
  if (bytesPerRow < width * 4) return nullptr;

  // A context's own memory is made when it is first needed: a page drawn over
  // a white fill may bring memory of its own.
  auto* context = new CGContext;
  context->data = static_cast<uint8_t*>(data);
  context->ownsMemory = data == nullptr;
  context->width = width;
  context->height = height;
  context->bytesPerRow = bytesPerRow;
  context->red = offsets[0], context->green = offsets[1], context->blue = offsets[2], context->alpha = offsets[3];
  context->opaque = opaque;
  context->state = {CGAffineTransformIdentity, qrb::cg::rectanglePolygon(0, 0, double(width), double(height)),
                    {0, 0, 0, 1}};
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
  if (context) context->saved.push_back(context->state);
}

void CGContextRestoreGState(CGContextRef context) {
  if (!context || context->saved.empty()) return;
  context->state = std::move(context->saved.back());
  context->saved.pop_back();
}

void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty) {
  if (context) CGContextConcatCTM(context, CGAffineTransformMakeTranslation(tx, ty));
}

void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy) {
  if (context) CGContextConcatCTM(context, CGAffineTransformMakeScale(sx, sy));
}

void CGContextConcatCTM(CGContextRef context, CGAffineTransform transform) {
  // The new transform applies first, in user space.
  if (context) context->state.ctm = CGAffineTransformConcat(transform, context->state.ctm);
}

CGAffineTransform CGContextGetCTM(CGContextRef context) {
  return context ? context->state.ctm : CGAffineTransformIdentity;
}

void CGContextClipToRect(CGContextRef context, CGRect rect) {
  if (!context) return;
  context->state.clip = qrb::cg::intersectConvex(pixelPolygon(context, rect), context->state.clip);
}

void CGContextSetRGBFillColor(CGContextRef context, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  if (!context) return;
  const CGFloat values[4] = {red, green, blue, alpha};
  for (int i = 0; i < 4; ++i) context->state.fill[i] = std::clamp<CGFloat>(values[i], 0, 1);
}

void CGContextFillRect(CGContextRef context, CGRect rect) {
  if (!context) return;
  const qrb::cg::Polygon shape = qrb::cg::intersectConvex(pixelPolygon(context, rect), context->state.clip);
  const float r = float(context->state.fill[0] * 255), g = float(context->state.fill[1] * 255);
  const float b = float(context->state.fill[2] * 255), a = float(context->state.fill[3] * 255);
  uint8_t solid[4];
  solid[context->red] = uint8_t(r * a / 255 + 0.5f);
  solid[context->green] = uint8_t(g * a / 255 + 0.5f);
  solid[context->blue] = uint8_t(b * a / 255 + 0.5f);
  solid[context->alpha] = uint8_t(a + 0.5f);
  if (context->ownsMemory && solid[context->alpha] == 255 &&
      qrb::cg::containsRectangle(shape, double(context->width), double(context->height))) {
    // The whole bitmap in one opaque colour: noted now, written when needed.
    // Memory still shared with an image is left to the image.
    if (context->store && context->store.use_count() > 1) {
      context->store.reset();
      context->data = nullptr;
    }
    context->pendingRow.resize(context->width * 4);
    for (size_t i = 0; i < context->pendingRow.size(); i += 4) std::memcpy(&context->pendingRow[i], solid, 4);
    context->pendingFill = context->knownOpaque = true;
    return;
  }
  // Painting over never lowers alpha.
  if (!qrb::cg::prepareToDraw(context, true)) return;
  // Whole opaque runs are copied from one row of the colour.
  std::vector<uint8_t> row;
  if (solid[context->alpha] == 255) {
    row.resize(context->width * 4);
    for (size_t i = 0; i < row.size(); i += 4) std::memcpy(&row[i], solid, 4);
  }
  qrb::cg::rasterizeConvex(shape, int(context->width), int(context->height),
                           [&](int y, int x, int count, float coverage) {
                             uint8_t* pixel = context->data + size_t(y) * context->bytesPerRow + size_t(x) * 4;
                             if (coverage == 1 && !row.empty()) {
                               std::memcpy(pixel, row.data(), size_t(count) * 4);
                               return;
                             }
                             for (int i = 0; i < count; ++i, pixel += 4) {
                               qrb::cg::paintPixel(context, pixel, r, g, b, a, coverage);
                             }
                           });
}

CGImageRef CGBitmapContextCreateImage(CGContextRef context) {
  if (!context || !qrb::cg::prepareToDraw(context, true)) return nullptr;
  if (CGImageRef shared = sharedImage(context)) return shared;
  const size_t bands = context->opaque ? 3 : 4;
  const size_t rowBytes = context->width * bands;
  uint8_t* pixels = qrb::cg::allocatePixelMemory(rowBytes * context->height);
  if (!pixels) return nullptr;
  // The context holds premultiplied pixels; images hold straight RGB(A).
  const int r = context->red, g = context->green, b = context->blue, alpha = context->alpha;
  for (size_t y = 0; y < context->height; ++y) {
    const uint8_t* in = context->data + y * context->bytesPerRow;
    uint8_t* out = pixels + y * rowBytes;
    if (bands == 3) {
      for (size_t x = 0; x < context->width; ++x, in += 4, out += 3) {
        out[0] = in[r], out[1] = in[g], out[2] = in[b];
      }
      continue;
    }
    for (size_t x = 0; x < context->width; ++x, in += 4, out += 4) {
      const unsigned a = in[alpha];
      if (a == 255) {
        out[0] = in[r], out[1] = in[g], out[2] = in[b];
      } else {
        out[0] = unpremultiply(in[r], a), out[1] = unpremultiply(in[g], a), out[2] = unpremultiply(in[b], a);
      }
      out[3] = uint8_t(a);
    }
  }
  return qrb::cg::createImage({context->width, context->height, bands, 1, rowBytes, pixels, qrb::cg::freePixelMemory});
}

}  // extern "C"
