#include "top_left_bounds.h"

#include <algorithm>
#include <cmath>

namespace OutputView {

namespace {

double Or(const std::optional<double>& v, double fallback) { return v && !std::isnan(*v) ? *v : fallback; }

}  // namespace

CGRect TopLeftToFrame(const TopLeftBounds& b, CGSize parent) {
  const double W = std::max(parent.width, 1.0), H = std::max(parent.height, 1.0);
  const double x = std::min(std::max(Or(b.x, 0), 0.0), W - 1);
  const double width = std::min(std::max(Or(b.width, 1), 1.0), W - x);
  const double top = std::min(std::max(Or(b.y, 0), 0.0), H - 1);
  const double height = std::min(std::max(Or(b.height, 1), 1.0), H - top);
  return CGRectMake(x, H - top - height, width, height);
}

}  // namespace OutputView
