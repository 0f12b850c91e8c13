// Paths as lists of closed shapes (rectangles and ellipses, each under its
// own transform), which is all that masks are made of. Hit testing counts
// the shapes that contain the point, by winding for the non-zero rule and by
// parity for the even-odd rule (every shape winds the same way).
#include <CoreFoundation/CFRuntime.h>
#include <CoreGraphics/CGPath.h>
#include <sim/window_server.h>

#include <algorithm>
#include <cmath>
#include <vector>

struct CGPath : qrb::cf::Object {
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("CGPath");
    return id;
  }
  CGPath() : Object(StaticTypeID()) {}
  struct Shape {
    bool ellipse;
    CGRect rect;  // standardised, before the transform
    CGAffineTransform transform;
    bool operator==(const Shape& o) const {
      return ellipse == o.ellipse && Same(rect, o.rect) && Same(transform, o.transform);
    }
  };
  static bool Same(const CGRect& a, const CGRect& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
  }
  static bool Same(const CGAffineTransform& a, const CGAffineTransform& b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
  }
  std::vector<Shape> shapes;

  bool Equal(const Object& other) const override {
    return other.type_id() == type_id() && static_cast<const CGPath&>(other).shapes == shapes;
  }
};

namespace {

void AddShape(CGMutablePathRef path, const CGAffineTransform* m, CGRect rect, bool ellipse) {
  if (!path) return;
  path->shapes.push_back({ellipse, CGRectStandardize(rect), m ? *m : CGAffineTransformIdentity});
}

bool ShapeContains(const CGPath::Shape& s, CGPoint p) {
  const CGAffineTransform inverse = CGAffineTransformInvert(s.transform);
  const CGPoint q = CGPointApplyAffineTransform(p, inverse);
  const CGRect& r = s.rect;
  if (r.size.width <= 0 || r.size.height <= 0) return false;
  if (!s.ellipse) {
    return q.x >= r.origin.x && q.x < r.origin.x + r.size.width && q.y >= r.origin.y &&
           q.y < r.origin.y + r.size.height;
  }
  const double rx = r.size.width / 2, ry = r.size.height / 2;
  const double dx = (q.x - (r.origin.x + rx)) / rx, dy = (q.y - (r.origin.y + ry)) / ry;
  return dx * dx + dy * dy <= 1.0;
}

}  // namespace

extern "C" {

CFTypeID CGPathGetTypeID(void) { return CGPath::StaticTypeID(); }

CGMutablePathRef CGPathCreateMutable(void) { return new CGPath; }

CGPathRef CGPathCreateWithRect(CGRect rect, const CGAffineTransform* transform) {
  CGMutablePathRef path = CGPathCreateMutable();
  CGPathAddRect(path, transform, rect);
  return path;
}

CGPathRef CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform* transform) {
  CGMutablePathRef path = CGPathCreateMutable();
  CGPathAddEllipseInRect(path, transform, rect);
  return path;
}

CGPathRef CGPathCreateCopy(CGPathRef path) {
  if (!path) return nullptr;
  auto* copy = new CGPath;
  copy->shapes = path->shapes;
  return copy;
}

CGPathRef CGPathRetain(CGPathRef path) {
  if (path) CFRetain(path);
  return path;
}

void CGPathRelease(CGPathRef path) {
  if (path) CFRelease(path);
}

void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform* transform, CGRect rect) {
  AddShape(path, transform, rect, false);
}

void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform* transform, CGRect rect) {
  AddShape(path, transform, rect, true);
}

bool CGPathIsEmpty(CGPathRef path) { return !path || path->shapes.empty(); }

CGRect CGPathGetBoundingBox(CGPathRef path) {
  if (CGPathIsEmpty(path)) return CGRectNull;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& s : path->shapes) {
    const CGRect r = CGRectApplyAffineTransform(s.rect, s.transform);
    x0 = std::min(x0, r.origin.x);
    y0 = std::min(y0, r.origin.y);
    x1 = std::max(x1, r.origin.x + r.size.width);
    y1 = std::max(y1, r.origin.y + r.size.height);
  }
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool CGPathContainsPoint(CGPathRef path, const CGAffineTransform* transform, CGPoint point, bool eoFill) {
  if (!path) return false;
  if (transform) point = CGPointApplyAffineTransform(point, CGAffineTransformInvert(*transform));
  unsigned inside = 0;
  for (const auto& s : path->shapes) inside += ShapeContains(s, point) ? 1 : 0;
  return eoFill ? (inside % 2) == 1 : inside > 0;
}

bool CGPathEqualToPath(CGPathRef path1, CGPathRef path2) {
  if (!path1 || !path2) return path1 == path2;
  return path1->shapes == path2->shapes;
}

}  // extern "C"

namespace qrb::sim::window_server {

std::vector<PathShape> PathShapes(CGPathRef path) {
  std::vector<PathShape> out;
  if (!path) return out;
  for (const auto& s : path->shapes) out.push_back({s.ellipse, CGRectApplyAffineTransform(s.rect, s.transform)});
  return out;
}

}  // namespace qrb::sim::window_server
