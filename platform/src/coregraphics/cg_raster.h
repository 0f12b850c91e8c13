// Coverage of convex polygons on the pixel grid, for the bitmap contexts'
// fills, clips and image drawing. Pixel space: x to the right, y down, pixel
// (x, y) covering [x, x+1) x [y, y+1).
#pragma once

#include <CoreGraphics/CGGeometry.h>

#include <functional>
#include <vector>

namespace qrb::cg {

using Polygon = std::vector<CGPoint>;

// The part of subject inside clip; both convex. Empty when they do not meet.
Polygon intersectConvex(const Polygon& subject, const Polygon& clip);

// The rectangle [0, width) x [0, height).
Polygon rectanglePolygon(double x, double y, double width, double height);

// Whether the convex polygon covers all of [0, width) x [0, height).
bool containsRectangle(const Polygon& polygon, double width, double height);
// Whether the convex polygon covers all of the convex polygon inner.
bool containsConvex(const Polygon& polygon, const Polygon& inner);

// Calls span(y, x, count, coverage) for runs of pixels within [0, width) x
// [0, height) that the convex polygon covers: whole pixels in runs of
// coverage 1, pixels on its edges one at a time with their covered fraction.
using SpanFunction = std::function<void(int y, int x, int count, float coverage)>;
void rasterizeConvex(const Polygon& polygon, int width, int height, const SpanFunction& span);

}  // namespace qrb::cg
