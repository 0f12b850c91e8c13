#include "cg_raster.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace qrb::cg {

namespace {

double cross(CGPoint o, CGPoint a, CGPoint b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double signedArea(const Polygon& p) {
  double area = 0;
  for (size_t i = 0; i < p.size(); ++i) area += cross({0, 0}, p[i], p[(i + 1) % p.size()]);
  return area / 2;
}

// The polygon with its vertices turning the positive way (counter-clockwise
// with y up), so that its inside is on the left of every edge.
Polygon oriented(Polygon p) {
  if (signedArea(p) < 0) std::reverse(p.begin(), p.end());
  return p;
}

bool inside(const Polygon& p, double x, double y) {
  for (size_t i = 0; i < p.size(); ++i) {
    if (cross(p[i], p[(i + 1) % p.size()], {x, y}) < 0) return false;
  }
  return true;
}

struct Extent {
  double left, right;
};

// Where the horizontal line at y crosses the polygon.
std::optional<Extent> crossing(const Polygon& p, double y) {
  double left = INFINITY, right = -INFINITY;
  for (size_t i = 0; i < p.size(); ++i) {
    const CGPoint a = p[i], b = p[(i + 1) % p.size()];
    if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) continue;
    if (a.y == b.y) {
      left = std::min({left, a.x, b.x});
      right = std::max({right, a.x, b.x});
      continue;
    }
    const double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
    left = std::min(left, x);
    right = std::max(right, x);
  }
  if (left > right) return std::nullopt;
  return Extent{left, right};
}

// The covered fraction of one pixel, from 4 x 4 samples.
float pixelCoverage(const Polygon& p, int x, int y) {
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) hits += inside(p, x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
  }
  return float(hits) / 16;
}

void rasterizeRow(const Polygon& p, int y, int width, double top, double bottom, const SpanFunction& span) {
  const double y0 = std::max<double>(y, top), y1 = std::min<double>(y + 1, bottom);
  double outerLeft = INFINITY, outerRight = -INFINITY;
  for (double at : {y0, y1}) {
    if (const auto e = crossing(p, at)) {
      outerLeft = std::min(outerLeft, e->left);
      outerRight = std::max(outerRight, e->right);
    }
  }
  for (const CGPoint& v : p) {
    if (v.y >= y0 && v.y <= y1) {
      outerLeft = std::min(outerLeft, v.x);
      outerRight = std::max(outerRight, v.x);
    }
  }
  if (outerLeft > outerRight) return;
  const int from = std::max(0, int(std::floor(outerLeft)));
  const int to = std::min(width, int(std::ceil(outerRight)));
  // A convex polygon's left edge is convex in y and its right edge concave,
  // so the pixels between the inner ends of the row's two crossings are
  // covered whole.
  int innerFrom = to, innerTo = to;
  const auto a = crossing(p, y), b = crossing(p, y + 1);
  if (y >= top && y + 1 <= bottom && a && b) {
    const int f = std::clamp(int(std::ceil(std::max(a->left, b->left))), from, to);
    const int t = std::clamp(int(std::floor(std::min(a->right, b->right))), from, to);
    if (f < t) innerFrom = f, innerTo = t;
  }
  for (int x = from; x < innerFrom; ++x) {
    if (const float c = pixelCoverage(p, x, y); c > 0) span(y, x, 1, c);
  }
  if (innerTo > innerFrom) span(y, innerFrom, innerTo - innerFrom, 1);
  for (int x = innerTo; x < to; ++x) {
    if (const float c = pixelCoverage(p, x, y); c > 0) span(y, x, 1, c);
  }
}

}  // namespace

Polygon rectanglePolygon(double x, double y, double width, double height) {
  return {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
}

Polygon intersectConvex(const Polygon& subject, const Polygon& clip) {
  if (subject.size() < 3 || clip.size() < 3) return {};
  Polygon result = oriented(subject);
  const Polygon edges = oriented(clip);
  for (size_t i = 0; i < edges.size() && !result.empty(); ++i) {
    const CGPoint a = edges[i], b = edges[(i + 1) % edges.size()];
    Polygon next;
    for (size_t j = 0; j < result.size(); ++j) {
      const CGPoint p = result[j], q = result[(j + 1) % result.size()];
      const double dp = cross(a, b, p), dq = cross(a, b, q);
      if (dp >= 0) next.push_back(p);
      if ((dp >= 0) != (dq >= 0)) {
        const double t = dp / (dp - dq);
        next.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
      }
    }
    result = std::move(next);
  }
  if (result.size() < 3 || std::fabs(signedArea(result)) < 1e-12) return {};
  return result;
}

bool containsConvex(const Polygon& polygon, const Polygon& inner) {
  if (polygon.size() < 3) return false;
  const Polygon p = oriented(polygon);
  for (const CGPoint corner : inner) {
    if (!inside(p, corner.x, corner.y)) return false;
  }
  return true;
}

bool containsRectangle(const Polygon& polygon, double width, double height) {
  return containsConvex(polygon, rectanglePolygon(0, 0, width, height));
}

void rasterizeConvex(const Polygon& polygon, int width, int height, const SpanFunction& span) {
  if (polygon.size() < 3) return;
  const Polygon p = oriented(polygon);
  double top = INFINITY, bottom = -INFINITY;
  for (const CGPoint& v : p) {
    top = std::min(top, v.y);
    bottom = std::max(bottom, v.y);
  }
  const int from = std::max(0, int(std::floor(top)));
  const int to = std::min(height, int(std::ceil(bottom)));
  for (int y = from; y < to; ++y) rasterizeRow(p, y, width, top, bottom, span);
}

}  // namespace qrb::cg
