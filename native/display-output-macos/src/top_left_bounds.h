// Surface bounds given by the host with the origin at the parent's top-left
// corner, turned into the frame of a subview of the parent (bottom-left
// origin), clamped so that it lies inside the parent and is at least 1 x 1.
#pragma once
#include <CoreGraphics/CGGeometry.h>

#include <optional>

namespace OutputView {

struct TopLeftBounds {
  // Missing (or NaN) values: x 0, y 0, width 1, height 1.
  std::optional<double> x, y, width, height;
};

CGRect TopLeftToFrame(const TopLeftBounds& bounds, CGSize parentSize);

}  // namespace OutputView
