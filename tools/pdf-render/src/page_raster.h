// Drawing one PDF page into a bitmap of a requested width.
#pragma once

#include <CoreGraphics/CoreGraphics.h>

#include <optional>

namespace qrb::pdfrender {

constexpr double kMaximumSide = 8192;
constexpr double kMaximumArea = 16777216;

struct RasterPlan {
  CGRect pageBox;  // the visible part of the page in its user space
  size_t pixelWidth;
  size_t pixelHeight;
};

// The page box and the bitmap size for drawing the page, as displayed, at
// requestedWidth pixels wide within the side and area limits. Nothing when
// the page has no usable box.
std::optional<RasterPlan> planRaster(CGPDFPageRef page, double requestedWidth);

// The page drawn on opaque white; null when the bitmap cannot be made.
CGImageRef drawPage(CGPDFPageRef page, const RasterPlan& plan);

}  // namespace qrb::pdfrender
