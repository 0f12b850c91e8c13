#include "page_raster.h"

#include <algorithm>
#include <cmath>

namespace qrb::pdfrender {

namespace {

// The crop box within the media box; the media box when they do not overlap.
CGRect visibleBox(CGPDFPageRef page) {
  const CGRect media = CGPDFPageGetBoxRect(page, kCGPDFMediaBox);
  const CGRect box = CGRectIntersection(CGPDFPageGetBoxRect(page, kCGPDFCropBox), media);
  return CGRectIsNull(box) || CGRectIsEmpty(box) ? media : box;
}

bool isUsableSize(double w, double h) { return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0; }

size_t pixels(double length) { return size_t(std::max(1.0, std::round(length))); }

}  // namespace

std::optional<RasterPlan> planRaster(CGPDFPageRef page, double requestedWidth) {
  const CGRect box = visibleBox(page);
  const double w = box.size.width, h = box.size.height;
  if (!isUsableSize(w, h)) return std::nullopt;

  int rotation = CGPDFPageGetRotationAngle(page) % 360;
  if (rotation < 0) rotation += 360;
  const bool sideways = rotation == 90 || rotation == 270;
  const double shownWidth = sideways ? h : w;
  const double shownHeight = sideways ? w : h;

  const double scale = std::min({requestedWidth / shownWidth, kMaximumSide / std::max(shownWidth, shownHeight),
                                 std::sqrt(kMaximumArea / (w * h))});
  return RasterPlan{box, pixels(shownWidth * scale), pixels(shownHeight * scale)};
}

CGImageRef drawPage(CGPDFPageRef page, const RasterPlan& plan) {
  const CGFloat width = CGFloat(plan.pixelWidth), height = CGFloat(plan.pixelHeight);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, plan.pixelWidth, plan.pixelHeight, 8, 0, rgb,
                                               kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  if (!context) return nullptr;
  CGContextSetRGBFillColor(context, 1, 1, 1, 1);
  CGContextFillRect(context, CGRectMake(0, 0, width, height));

  // The drawing transform turns the page upright; the extra scale and offset
  // make it fill the bitmap, since that transform never enlarges a page.
  const CGAffineTransform fit =
      CGPDFPageGetDrawingTransform(page, kCGPDFCropBox, CGRectMake(0, 0, width, height), 0, true);
  const CGRect fitted = CGRectApplyAffineTransform(plan.pageBox, fit);
  if (!isUsableSize(fitted.size.width, fitted.size.height)) {
    CGContextRelease(context);
    return nullptr;
  }
  const CGFloat s = std::min(width / fitted.size.width, height / fitted.size.height);
  CGContextTranslateCTM(context, (width - fitted.size.width * s) / 2 - fitted.origin.x * s,
                        (height - fitted.size.height * s) / 2 - fitted.origin.y * s);
  CGContextScaleCTM(context, s, s);
  CGContextConcatCTM(context, fit);
  CGContextClipToRect(context, plan.pageBox);
  CGContextDrawPDFPage(context, page);

  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  return image;
}

}  // namespace qrb::pdfrender
