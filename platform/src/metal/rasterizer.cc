#include "rasterizer.h"

#include <cmath>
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

}  // namespace

void RasterizeTriangle(PassContext& context, const DrawTarget& target, const ShaderFunctionEntry& fragment,
                       const metal::arguments& fragmentArgs, const float* r0, const float* r1, const float* r2,
                       std::size_t stageFloats, std::size_t positionFloat) {
  const Viewport& vp = target.viewport;
  WindowVertex v[3];
  const float* records[3] = {r0, r1, r2};
  for (int i = 0; i < 3; ++i) {
    const float* p = records[i] + positionFloat;
    double w = p[3];
    // Without clipping against the near plane, a vertex behind the eye
    // cannot be placed: such triangles are not drawn.
    if (!(w > 0.0) || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return;
    double nx = p[0] / w, ny = p[1] / w, nz = p[2] / w;
    double wx = vp.originX + (nx + 1.0) * 0.5 * vp.width;
    double wy = vp.originY + (1.0 - ny) * 0.5 * vp.height;
    constexpr double kLimit = 1u << 30;  // keeps edge products inside 64 bits
    if (std::fabs(wx * kSubpixels) > kLimit || std::fabs(wy * kSubpixels) > kLimit) return;
    v[i] = WindowVertex{std::llround(wx * kSubpixels), std::llround(wy * kSubpixels), nz, 1.0 / w, records[i]};
  }
  std::int64_t area = Edge(v[0].x, v[0].y, v[1].x, v[1].y, v[2].x, v[2].y);
  if (area == 0) return;
  if (area < 0) {  // either winding is drawn (no culling); make E > 0 inside
    std::swap(v[1], v[2]);
    area = -area;
  }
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

  // Attributes divided by w, per vertex, for perspective-correct weights.
  std::vector<double> scaled(3 * stageFloats);
  for (int k = 0; k < 3; ++k)
    for (std::size_t f = 0; f < stageFloats; ++f) scaled[k * stageFloats + f] = v[k].record[f] * v[k].invW;
  const double invArea = 1.0 / static_cast<double>(area);
  const auto format = static_cast<PixelFormat>(target.memory.pixel_format);
  const NS::UInteger bpp = PixelFormatBytesPerPixel(format);

  context.parallelRows(static_cast<std::uint32_t>(maxY - minY + 1), [&](std::uint32_t rowBegin, std::uint32_t rowEnd) {
    std::vector<float> record(stageFloats);
    for (std::int64_t y = minY + rowBegin; y < minY + rowEnd; ++y) {
      const std::int64_t py = static_cast<std::int64_t>((y + 0.5) * kSubpixels);
      const std::int64_t px0 = static_cast<std::int64_t>((minX + 0.5) * kSubpixels);
      std::int64_t e[3];
      for (int k = 0; k < 3; ++k) e[k] = Edge(a[k]->x, a[k]->y, b[k]->x, b[k]->y, px0, py);
      std::uint8_t* row = target.memory.bytes + static_cast<std::size_t>(y) * target.memory.bytes_per_row;
      for (std::int64_t x = minX; x <= maxX; ++x) {
        bool inside = true;
        for (int k = 0; k < 3; ++k) inside = inside && (e[k] > 0 || (e[k] == 0 && edges[k].inclusive));
        if (inside) {
          const double w0 = e[0], w1 = e[1], w2 = e[2];
          const double z = (w0 * v[0].z + w1 * v[1].z + w2 * v[2].z) * invArea;
          if (z >= 0.0 && z <= 1.0) {
            const double invW = (w0 * v[0].invW + w1 * v[1].invW + w2 * v[2].invW) * invArea;
            const double norm = 1.0 / (invW / invArea);
            for (std::size_t f = 0; f < stageFloats; ++f) {
              record[f] = static_cast<float>(
                  (w0 * scaled[f] + w1 * scaled[stageFloats + f] + w2 * scaled[2 * stageFloats + f]) * norm);
            }
            float* pos = record.data() + positionFloat;
            pos[0] = static_cast<float>(x + 0.5);
            pos[1] = static_cast<float>(y + 0.5);
            pos[2] = static_cast<float>(vp.znear + z * (vp.zfar - vp.znear));
            pos[3] = static_cast<float>(invW);
            metal::float4 colour = fragment.fragment(fragment.function, record.data(), fragmentArgs);
            EncodeTexel(format, colour, row + static_cast<std::size_t>(x) * bpp);
          }
        }
        for (int k = 0; k < 3; ++k) e[k] += edges[k].stepX;
      }
    }
  });
}

}  // namespace MTL::detail
