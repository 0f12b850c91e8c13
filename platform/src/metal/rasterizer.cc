#include "rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <vector>

namespace MTL::detail {
namespace {

constexpr double kSubpixels = 256.0;

struct WindowVertex {
  std::int64_t x, y;  // 1/256 pixel
  double z;           // normalised depth
  double invW;
  const float* record;
};

// E(p) for the edge a -> b, in 1/256-pixel units squared.
inline std::int64_t Edge(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t px,
                         std::int64_t py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

struct EdgeSetup {
  std::int64_t stepX, stepY;  // change of E per pixel in x and y
  bool inclusive;             // pixels exactly on the edge belong to the triangle
};

// With E > 0 inside, the inward normal is (ay - by, bx - ax); an edge is
// left when the normal points right, top when it is horizontal and points
// down (row numbers grow downwards).
EdgeSetup SetupEdge(const WindowVertex& a, const WindowVertex& b) {
  std::int64_t nx = a.y - b.y, ny = b.x - a.x;
  return EdgeSetup{nx * static_cast<std::int64_t>(kSubpixels), ny * static_cast<std::int64_t>(kSubpixels),
                   nx > 0 || (nx == 0 && ny > 0)};
}

// Narrows [first, last] (pixel offsets from the row start, where the edge
// function is e) to the pixels inside this edge: E >= 1, or E >= 0 for an
// inclusive edge, with E growing by stepX per pixel.
inline void CoverSpan(std::int64_t e, const EdgeSetup& edge, std::int64_t* first, std::int64_t* last) {
  const std::int64_t need = edge.inclusive ? 0 : 1;
  const std::int64_t step = edge.stepX;
  if (step == 0) {
    if (e < need) *last = -1, *first = 0;
    return;
  }
  if (step > 0) {  // inside from ceil((need - e) / step) on
    std::int64_t d = need - e;
    std::int64_t k = d <= 0 ? -((-d) / step) : (d + step - 1) / step;
    *first = std::max(*first, k);
  } else {  // inside up to floor((e - need) / -step)
    std::int64_t d = e - need, s = -step;
    std::int64_t k = d >= 0 ? d / s : -((-d + s - 1) / s);
    *last = std::min(*last, k);
  }
}

// Stage records are small; the usual ones keep their attribute tables here.
constexpr std::size_t kInlineAttributes = 16;

struct TriangleSetup {
  WindowVertex v[3];
  const WindowVertex* a[3];
  const WindowVertex* b[3];
  EdgeSetup edges[3];
  std::size_t m = 0;                 // floats of the record that are interpolated
  double* scaled = nullptr;          // per vertex attribute / w (3 × m)
  double* stepNum = nullptr;         // per-pixel steps (m)
  double inlineTables[4 * kInlineAttributes];
  std::vector<double> heapTables;    // for records beyond kInlineAttributes
  double stepDen = 0, stepZ = 0, invArea = 0;
  std::int64_t minX = 0, maxX = 0, minY = 0;
  bool depthInside = false;  // every vertex depth within 0..1, so every fragment's is
};

// The covered pixels of row y as offsets [first, last] from the box's first
// column, solved exactly from the edge functions, which `e` receives at that
// column; false when the row has none.
bool CoveredSpan(const TriangleSetup& t, std::int64_t y, std::int64_t e[3], std::int64_t* first, std::int64_t* last) {
  const std::int64_t py = static_cast<std::int64_t>((y + 0.5) * kSubpixels);
  const std::int64_t px0 = static_cast<std::int64_t>((t.minX + 0.5) * kSubpixels);
  for (int k = 0; k < 3; ++k) e[k] = Edge(t.a[k]->x, t.a[k]->y, t.b[k]->x, t.b[k]->y, px0, py);
  *first = 0, *last = t.maxX - t.minX;
  for (int k = 0; k < 3; ++k) CoverSpan(e[k], t.edges[k], first, last);
  return *first <= *last;
}

// Shades rows [rowBegin, rowEnd) of the triangle's box, one covered span per
// row through the fragment function's span loop.
void ShadeRows(const TriangleSetup& t, const DrawTarget& target, const ShaderFunctionEntry& fragment,
               const metal::arguments& args, std::uint32_t rowBegin, std::uint32_t rowEnd) {
  const std::size_t m = t.m;
  const auto format = static_cast<PixelFormat>(target.memory.pixel_format);
  const NS::UInteger bpp = PixelFormatBytesPerPixel(format);
  const Viewport& vp = target.viewport;
  double inlineNum[kInlineAttributes];
  std::vector<double> heapNum(m > kInlineAttributes ? m : 0);
  double* num = m > kInlineAttributes ? heapNum.data() : inlineNum;
  FragmentSpan span{};
  span.attributes = m;
  span.num = num;
  span.stepNum = t.stepNum;
  span.stepDen = t.stepDen;
  span.stepZ = t.stepZ;
  span.invArea = t.invArea;
  span.znear = vp.znear;
  span.zfar = vp.zfar;
  span.depthInside = t.depthInside;
  span.format = static_cast<std::uint32_t>(format);
  span.bytesPerPixel = static_cast<std::uint32_t>(bpp);
  for (std::int64_t y = t.minY + rowBegin; y < t.minY + rowEnd; ++y) {
    std::int64_t e[3], first, last;
    if (!CoveredSpan(t, y, e, &first, &last)) continue;
    const double e0 = static_cast<double>(e[0]), e1 = static_cast<double>(e[1]), e2 = static_cast<double>(e[2]);
    const double skip = static_cast<double>(first);
    for (std::size_t i = 0; i < m; ++i) {
      num[i] = e0 * t.scaled[i] + e1 * t.scaled[m + i] + e2 * t.scaled[2 * m + i];
      num[i] += skip * t.stepNum[i];
    }
    span.den = e0 * t.v[0].invW + e1 * t.v[1].invW + e2 * t.v[2].invW + skip * t.stepDen;
    span.zSum = e0 * t.v[0].z + e1 * t.v[1].z + e2 * t.v[2].z + skip * t.stepZ;
    span.x = t.minX + first;
    span.count = last - first + 1;
    span.y = y;
    span.out = target.memory.bytes + static_cast<std::size_t>(y) * target.memory.bytes_per_row +
               static_cast<std::size_t>(span.x) * bpp;
    fragment.span(fragment.function, span, args);
  }
}

// The same rows shaded by a planned draw.
void ShadePlannedRows(const TriangleSetup& t, const DrawTarget& target, const DrawPlan& plan, std::uint32_t rowBegin,
                      std::uint32_t rowEnd) {
  const std::size_t bpp = PixelFormatBytesPerPixel(static_cast<PixelFormat>(target.memory.pixel_format));
  const std::size_t m = t.m;
  float inlineFloats[2 * kInlineAttributes];
  std::vector<float> heapFloats(m > kInlineAttributes ? 2 * m : 0);
  float* base = m > kInlineAttributes ? heapFloats.data() : inlineFloats;
  float* step = base + m;
  for (std::int64_t y = t.minY + rowBegin; y < t.minY + rowEnd; ++y) {
    std::int64_t e[3], first, last;
    if (!CoveredSpan(t, y, e, &first, &last)) continue;
    // As ShadeRows and the affine span loop compute them.
    const double e0 = static_cast<double>(e[0]), e1 = static_cast<double>(e[1]), e2 = static_cast<double>(e[2]);
    const double skip = static_cast<double>(first);
    const double den = e0 * t.v[0].invW + e1 * t.v[1].invW + e2 * t.v[2].invW + skip * t.stepDen;
    const double norm = 1.0 / den;
    for (std::size_t i = 0; i < m; ++i) {
      double num = e0 * t.scaled[i] + e1 * t.scaled[m + i] + e2 * t.scaled[2 * m + i];
      num += skip * t.stepNum[i];
      base[i] = static_cast<float>(num * norm);
      step[i] = static_cast<float>(t.stepNum[i] * norm);
    }
    const std::int64_t x = t.minX + first;
    std::uint8_t* out = target.memory.bytes + static_cast<std::size_t>(y) * target.memory.bytes_per_row +
                        static_cast<std::size_t>(x) * bpp;
    plan.shade(plan.state, PlannedSpan{x, last - first + 1, y, out, base, step});
  }
}

// Offers an affine triangle to the fragment function's planner: each
// attribute as its value at pixel (0, 0) and its change per pixel across and
// down, from the same tables the span loops step with. The planner's memory
// is this thread's (the timeline runs one draw at a time).
bool PlanTriangle(const TriangleSetup& t, const DrawTarget& target, const ShaderFunctionEntry& fragment,
                  const metal::arguments& args, DrawPlan* plan) {
  if (!fragment.planner || !t.depthInside || t.v[0].invW != t.v[1].invW || t.v[1].invW != t.v[2].invW) return false;
  const std::size_t m = t.m;
  double inlinePlanes[3 * kInlineAttributes];
  std::vector<double> heapPlanes(m > kInlineAttributes ? 3 * m : 0);
  double* at = m > kInlineAttributes ? heapPlanes.data() : inlinePlanes;
  double* perX = at + m;
  double* perY = perX + m;
  constexpr std::int64_t kCentre = static_cast<std::int64_t>(kSubpixels / 2);
  double e[3];
  for (int k = 0; k < 3; ++k) e[k] = static_cast<double>(Edge(t.a[k]->x, t.a[k]->y, t.b[k]->x, t.b[k]->y, kCentre, kCentre));
  // One 1/w for all three corners: the denominator is the same at every pixel.
  const double den = e[0] * t.v[0].invW + e[1] * t.v[1].invW + e[2] * t.v[2].invW;
  for (std::size_t i = 0; i < m; ++i) {
    double value = 0, down = 0;
    for (int k = 0; k < 3; ++k) {
      value += e[k] * t.scaled[k * m + i];
      down += static_cast<double>(t.edges[k].stepY) * t.scaled[k * m + i];
    }
    at[i] = value / den;
    perX[i] = t.stepNum[i] / den;
    perY[i] = down / den;
  }
  const AffineDraw draw{target.memory, target.x0, target.y0, target.x1, target.y1, m, at, perX, perY};
  thread_local PlanScratch scratch;
  scratch.reset();
  return fragment.planner(draw, args, scratch, plan);
}

}  // namespace

namespace {

// The triangle's corners in window coordinates, wound so that E > 0 inside,
// and its doubled area. False for a triangle that is not drawn.
bool PlaceTriangle(const Viewport& vp, const float* const records[3], std::size_t positionFloat, WindowVertex v[3],
                   std::int64_t* area) {
  for (int i = 0; i < 3; ++i) {
    const float* p = records[i] + positionFloat;
    double w = p[3];
    // Without clipping against the near plane, a vertex behind the eye
    // cannot be placed: such triangles are not drawn.
    if (!(w > 0.0) || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
    double nx = p[0] / w, ny = p[1] / w, nz = p[2] / w;
    double wx = vp.originX + (nx + 1.0) * 0.5 * vp.width;
    double wy = vp.originY + (1.0 - ny) * 0.5 * vp.height;
    constexpr double kLimit = 1u << 30;  // keeps edge products inside 64 bits
    if (std::fabs(wx * kSubpixels) > kLimit || std::fabs(wy * kSubpixels) > kLimit) return false;
    v[i] = WindowVertex{std::llround(wx * kSubpixels), std::llround(wy * kSubpixels), nz, 1.0 / w, records[i]};
  }
  *area = Edge(v[0].x, v[0].y, v[1].x, v[1].y, v[2].x, v[2].y);
  if (*area == 0) return false;
  if (*area < 0) {  // either winding is drawn (no culling); make E > 0 inside
    std::swap(v[1], v[2]);
    *area = -*area;
  }
  return true;
}

}  // namespace

bool TriangleCoversTarget(const DrawTarget& target, const float* r0, const float* r1, const float* r2,
                          std::size_t positionFloat) {
  if (target.x0 != 0 || target.y0 != 0 || target.x1 != target.memory.width || target.y1 != target.memory.height)
    return false;
  const float* records[3] = {r0, r1, r2};
  WindowVertex v[3];
  std::int64_t area = 0;
  if (!PlaceTriangle(target.viewport, records, positionFloat, v, &area)) return false;
  // A depth outside 0..1 drops fragments.
  for (const auto& vertex : v)
    if (!(vertex.z >= 0.0 && vertex.z <= 1.0)) return false;
  const WindowVertex* a[3] = {&v[1], &v[2], &v[0]};
  const WindowVertex* b[3] = {&v[2], &v[0], &v[1]};
  // The triangle is convex: it covers every pixel centre of the target when
  // it covers the four corner ones, by the fill rule the rows are shaded with.
  for (std::int64_t x : {std::int64_t{target.x0}, std::int64_t{target.x1} - 1}) {
    for (std::int64_t y : {std::int64_t{target.y0}, std::int64_t{target.y1} - 1}) {
      const std::int64_t px = static_cast<std::int64_t>((x + 0.5) * kSubpixels);
      const std::int64_t py = static_cast<std::int64_t>((y + 0.5) * kSubpixels);
      for (int k = 0; k < 3; ++k) {
        const EdgeSetup edge = SetupEdge(*a[k], *b[k]);
        if (Edge(a[k]->x, a[k]->y, b[k]->x, b[k]->y, px, py) < (edge.inclusive ? 0 : 1)) return false;
      }
    }
  }
  return true;
}

void RasterizeTriangle(PassContext& context, const DrawTarget& target, const ShaderFunctionEntry& fragment,
                       const metal::arguments& fragmentArgs, const float* r0, const float* r1, const float* r2,
                       std::size_t stageFloats, std::size_t positionFloat) {
  WindowVertex v[3];
  const float* records[3] = {r0, r1, r2};
  std::int64_t area = 0;
  if (!PlaceTriangle(target.viewport, records, positionFloat, v, &area)) return;
  // Edge k is opposite vertex k: E_k(p) weights vertex k.
  const WindowVertex* a[3] = {&v[1], &v[2], &v[0]};
  const WindowVertex* b[3] = {&v[2], &v[0], &v[1]};
  EdgeSetup edges[3];
  for (int k = 0; k < 3; ++k) edges[k] = SetupEdge(*a[k], *b[k]);

  auto pixelMin = [](std::int64_t lo) { return static_cast<std::int64_t>(std::floor(lo / kSubpixels - 0.5)); };
  auto pixelMax = [](std::int64_t hi) { return static_cast<std::int64_t>(std::ceil(hi / kSubpixels - 0.5)); };
  std::int64_t minX = std::max<std::int64_t>(target.x0, pixelMin(std::min({v[0].x, v[1].x, v[2].x})));
  std::int64_t maxX = std::min<std::int64_t>(target.x1 - 1, pixelMax(std::max({v[0].x, v[1].x, v[2].x})));
  std::int64_t minY = std::max<std::int64_t>(target.y0, pixelMin(std::min({v[0].y, v[1].y, v[2].y})));
  std::int64_t maxY = std::min<std::int64_t>(target.y1 - 1, pixelMax(std::max({v[0].y, v[1].y, v[2].y})));
  if (minX > maxX || minY > maxY) return;

  // Along a row, E_k grows by stepX_k per pixel, so the numerators
  // sum_k E_k a_k / w_k of the perspective-correct attributes and their
  // denominator sum_k E_k / w_k grow by constant steps too. The position is
  // not interpolated: the fragment gets its window position instead.
  TriangleSetup t;
  std::size_t attributes[kInlineAttributes];
  std::vector<std::size_t> heapAttributes;
  const std::size_t m = stageFloats - 4;
  if (m > kInlineAttributes) {
    heapAttributes.resize(m);
    t.heapTables.assign(4 * m, 0.0);
  }
  std::size_t* attribute = m > kInlineAttributes ? heapAttributes.data() : attributes;
  t.scaled = m > kInlineAttributes ? t.heapTables.data() : t.inlineTables;
  t.stepNum = t.scaled + 3 * m;
  t.m = m;
  for (std::size_t f = 0, i = 0; f < stageFloats; ++f)
    if (f < positionFloat || f >= positionFloat + 4) attribute[i++] = f;
  for (std::size_t i = 0; i < m; ++i) t.stepNum[i] = 0.0;
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = 0; i < m; ++i) t.scaled[k * m + i] = v[k].record[attribute[i]] * v[k].invW;
  for (int k = 0; k < 3; ++k) {
    const double step = static_cast<double>(edges[k].stepX);
    for (std::size_t i = 0; i < m; ++i) t.stepNum[i] += step * t.scaled[k * m + i];
    t.stepDen += step * v[k].invW;
    t.stepZ += step * v[k].z;
    t.edges[k] = edges[k];
    t.a[k] = a[k];
    t.b[k] = b[k];
  }
  for (int k = 0; k < 3; ++k) t.v[k] = v[k];
  t.invArea = 1.0 / static_cast<double>(area);
  t.minX = minX, t.maxX = maxX, t.minY = minY;
  t.depthInside = true;
  for (const auto& vertex : v) t.depthInside = t.depthInside && vertex.z >= 0.0 && vertex.z <= 1.0;

  const auto rowCount = static_cast<std::uint32_t>(maxY - minY + 1);
  DrawPlan plan;
  if (PlanTriangle(t, target, fragment, fragmentArgs, &plan)) {
    auto rows = [&](std::uint32_t rowBegin, std::uint32_t rowEnd) { ShadePlannedRows(t, target, plan, rowBegin, rowEnd); };
    context.parallelRows(rowCount, rows, plan.threads);
    return;
  }
  auto rows = [&](std::uint32_t rowBegin, std::uint32_t rowEnd) {
    ShadeRows(t, target, fragment, fragmentArgs, rowBegin, rowEnd);
  };
  context.parallelRows(rowCount, rows);
}

}  // namespace MTL::detail
