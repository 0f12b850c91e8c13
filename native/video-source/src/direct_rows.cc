// The direct conversion in fixed point. Each plane is sampled as the linear,
// clamp-to-edge sampler samples it: between two source rows with one weight
// per output row, then between two source columns with one weight per output
// column, weights in 1/4096. Sampled values travel as texel values times 256
// in 16 bits, and the BT.709 limited-range matrix turns them into 8-bit BGRA.
// Columns at the source's own spacing (luma at 1:1) and at half of it (4:2:0
// chroma at 1:1) are read in place; any other spacing through per-column
// tables made once per draw.
#include "direct_rows.h"

#include <Metal/ShaderFunctions.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace qrb::video_source {
namespace {

using metal::texture_memory;

constexpr int kWeightBits = 12;
constexpr std::uint32_t kWhole = 1u << kWeightBits;
// Output pixels shaded at once, and texels of one plane row a block may read.
constexpr int kBlock = 256;
constexpr int kSourceBlock = 1024;
// How far, in texels over the whole target, a mapped coordinate may stray
// from a spacing or offset it is read with (a few ten-thousandths of a step).
constexpr double kSlack = 1e-4;

// A texel coordinate along one axis (less half a texel): at + p * per for
// output pixel p.
struct Line {
  double at, per;
  double At(std::int64_t p) const { return at + static_cast<double>(p) * per; }
};

// The two texels a sample falls between and the second one's weight.
struct Taps {
  std::int32_t first, second;
  std::uint32_t weight;
};

Taps TapsAt(double coordinate, int size) {
  const double s = std::clamp(coordinate, 0.0, static_cast<double>(size - 1));
  int first = static_cast<int>(s);
  auto weight = static_cast<std::uint32_t>(std::lround((s - first) * kWhole));
  if (weight == kWhole) ++first, weight = 0;
  return {first, std::min(first + 1, size - 1), weight};
}

enum class ColumnMode {
  kSame,    // column x reads texel x + shift
  kHalf,    // columns 2q and 2q + 1 centre on texel q + shift, at a quarter texel either side
  kTables,  // column x reads taps[x - x0]
};

struct PlanePlan {
  const std::uint8_t* bytes;
  std::size_t stride;
  int width, height;
  Line rows;
  ColumnMode mode;
  std::int64_t shift;
  const Taps* taps;
};

struct DirectRows {
  PlanePlan luma, chroma;
  std::int64_t x0;  // the column of the tables' first entry
  int block;        // output pixels per block, so that no block reads more than kSourceBlock texels
};

// The two source rows of one output row and the second one's weight.
struct PlaneRows {
  const std::uint8_t* top;
  const std::uint8_t* bottom;
  std::uint32_t weight;
  int width;
};

PlaneRows RowsAt(const PlanePlan& p, std::int64_t y) {
  const Taps t = TapsAt(p.rows.At(y), p.height);
  return {p.bytes + static_cast<std::size_t>(t.first) * p.stride, p.bytes + static_cast<std::size_t>(t.second) * p.stride,
          t.weight, p.width};
}

// The rows mixed by `weight`, times 256 (0..65280).
[[gnu::always_inline]] inline void BlendRows(const std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom,
                                             std::uint32_t weight, int count, std::uint16_t* __restrict out) {
  const std::uint32_t keep = kWhole - weight;
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<std::uint16_t>((top[i] * keep + bottom[i] * weight + 8) >> 4);
}

// BlendRows for texels lo..hi of `C` channels, those beyond the edges
// repeating the edge texel (clamp to edge).
template <int C>
[[gnu::always_inline]] inline void BlendRange(const PlaneRows& r, int lo, int hi, std::uint16_t* out) {
  const int a = std::max(lo, 0), b = std::min(hi, r.width - 1);
  BlendRows(r.top + a * C, r.bottom + a * C, r.weight, (b - a + 1) * C, out + (a - lo) * C);
  for (int k = lo; k < a; ++k)
    for (int c = 0; c < C; ++c) out[(k - lo) * C + c] = out[(a - lo) * C + c];
  for (int k = b + 1; k <= hi; ++k)
    for (int c = 0; c < C; ++c) out[(k - lo) * C + c] = out[(b - lo) * C + c];
}

// Columns at half the texel spacing from blended texels v: pixel pair k
// centres on v[k + 1], the even pixel a quarter texel to its left, the odd
// one a quarter to its right; a block starting at an odd column begins with
// the odd pixel on v[0].
template <int C>
[[gnu::always_inline]] inline void HalfColumns(const std::uint16_t* __restrict v, bool odd, int n,
                                               std::uint16_t* __restrict out) {
  int j = 0;
  if (odd) {
    for (int c = 0; c < C; ++c) out[c] = static_cast<std::uint16_t>((3 * v[c] + v[C + c] + 2) >> 2);
    j = 1;
  }
  const int pairs = (n - j) / 2;
  std::uint16_t* __restrict o = out + j * C;
  for (int k = 0; k < pairs; ++k) {
    for (int c = 0; c < C; ++c) {
      const std::uint32_t left = v[k * C + c], centre = 3u * v[(k + 1) * C + c], right = v[(k + 2) * C + c];
      o[2 * k * C + c] = static_cast<std::uint16_t>((left + centre + 2) >> 2);
      o[(2 * k + 1) * C + c] = static_cast<std::uint16_t>((centre + right + 2) >> 2);
    }
  }
  if (j + 2 * pairs < n) {
    for (int c = 0; c < C; ++c)
      o[2 * pairs * C + c] = static_cast<std::uint16_t>((v[pairs * C + c] + 3 * v[(pairs + 1) * C + c] + 2) >> 2);
  }
}

template <int C>
[[gnu::always_inline]] inline void TableColumns(const std::uint16_t* __restrict v, const Taps* __restrict taps, int lo,
                                                int n, std::uint16_t* __restrict out) {
  for (int j = 0; j < n; ++j) {
    const Taps t = taps[j];
    const std::uint16_t* first = v + (t.first - lo) * C;
    const std::uint16_t* second = v + (t.second - lo) * C;
    for (int c = 0; c < C; ++c)
      out[j * C + c] =
          static_cast<std::uint16_t>((first[c] * (kWhole - t.weight) + second[c] * t.weight + kWhole / 2) >> kWeightBits);
  }
}

// The samples of `n` output columns from x on, C channels each, times 256.
template <int C>
[[gnu::always_inline]] inline void SampleColumns(const PlanePlan& p, const PlaneRows& r, std::int64_t x, int n,
                                                 std::int64_t x0, std::uint16_t* out) {
  switch (p.mode) {
    case ColumnMode::kSame: {
      const std::size_t first = static_cast<std::size_t>(x + p.shift) * C;
      BlendRows(r.top + first, r.bottom + first, r.weight, n * C, out);
      return;
    }
    case ColumnMode::kHalf: {
      const int lo = static_cast<int>(((x + 1) >> 1) - 1 + p.shift);
      const int hi = static_cast<int>(((x + n) >> 1) + p.shift);
      alignas(64) std::uint16_t v[(kBlock / 2 + 3) * C];
      BlendRange<C>(r, lo, hi, v);
      HalfColumns<C>(v, (x & 1) != 0, n, out);
      return;
    }
    case ColumnMode::kTables: {
      const Taps* taps = p.taps + (x - x0);
      const int lo = std::min(taps[0].first, taps[n - 1].first);
      const int hi = std::max(taps[0].second, taps[n - 1].second);
      alignas(64) std::uint16_t v[kSourceBlock * C];
      BlendRange<C>(r, lo, hi, v);
      TableColumns<C>(v, taps, lo, n, out);
      return;
    }
  }
}

// BT.709 limited range to full-range 8-bit: red = y + 1.5748 cr, green =
// y - 0.187324 cb - 0.468124 cr, blue = y + 1.8556 cb with y = (Y - 16) / 219
// and cb, cr = (C - 128) / 224, applied to values times 256 with
// coefficients times 8192 (the sum then carries 2^21 per output step).
constexpr int kMatrixShift = 21;
constexpr std::int32_t Coefficient(double c) { return static_cast<std::int32_t>(c * 8192.0 + (c < 0 ? -0.5 : 0.5)); }
constexpr std::int32_t kLuma = Coefficient(255.0 / 219.0);
constexpr std::int32_t kRedCr = Coefficient(1.5748 * 255.0 / 224.0);
constexpr std::int32_t kGreenCb = Coefficient(-0.187324 * 255.0 / 224.0);
constexpr std::int32_t kGreenCr = Coefficient(-0.468124 * 255.0 / 224.0);
constexpr std::int32_t kBlueCb = Coefficient(1.8556 * 255.0 / 224.0);

[[gnu::always_inline]] inline std::uint32_t Unorm8(std::int32_t sum) {
  return static_cast<std::uint32_t>(std::clamp(sum >> kMatrixShift, 0, 255));
}

[[gnu::always_inline]] inline void Convert(const std::uint16_t* __restrict y16, const std::uint16_t* __restrict c16,
                                           int n, std::uint32_t* __restrict out) {
  for (int j = 0; j < n; ++j) {
    const std::int32_t y = (static_cast<std::int32_t>(y16[j]) - 16 * 256) * kLuma + (1 << (kMatrixShift - 1));
    const std::int32_t cb = static_cast<std::int32_t>(c16[2 * j]) - 128 * 256;
    const std::int32_t cr = static_cast<std::int32_t>(c16[2 * j + 1]) - 128 * 256;
    const std::uint32_t red = Unorm8(y + kRedCr * cr);
    const std::uint32_t green = Unorm8(y + kGreenCb * cb + kGreenCr * cr);
    const std::uint32_t blue = Unorm8(y + kBlueCb * cb);
    out[j] = blue | green << 8 | red << 16 | 0xff000000u;
  }
}

[[gnu::flatten]] QRB_METAL_SPAN_TARGETS void ShadeDirectSpan(const void* state, const MTL::PlannedSpan& span) {
  const DirectRows& d = *static_cast<const DirectRows*>(state);
  const PlaneRows luma = RowsAt(d.luma, span.y), chroma = RowsAt(d.chroma, span.y);
  alignas(64) std::uint16_t y16[kBlock], c16[2 * kBlock];
  alignas(64) std::uint32_t bgra[kBlock];
  for (std::int64_t done = 0; done < span.count;) {
    const int n = static_cast<int>(std::min<std::int64_t>(d.block, span.count - done));
    const std::int64_t x = span.x + done;
    SampleColumns<1>(d.luma, luma, x, n, d.x0, y16);
    SampleColumns<2>(d.chroma, chroma, x, n, d.x0, c16);
    Convert(y16, c16, n, bgra);
    std::memcpy(span.out + done * 4, bgra, static_cast<std::size_t>(n) * 4);
    done += n;
  }
}

bool Near(double a, double b) { return std::fabs(a - b) <= kSlack; }

// How columns x0..x1-1 read a plane whose texel column coordinate is
// `line`; narrows the block where a table's block would read too many texels
// (a target far smaller than the source).
void PlanColumns(const Line& line, std::int64_t x0, std::int64_t x1, MTL::PlanScratch& scratch, PlanePlan* p,
                 int* block) {
  const double span = static_cast<double>(x1 - x0);
  const double first = line.At(x0), last = line.At(x1 - 1);
  const double rounded = std::round(first);
  if (Near((line.per - 1.0) * span, 0.0) && Near(first, rounded) && rounded >= 0 && std::round(last) <= p->width - 1) {
    p->mode = ColumnMode::kSame;
    p->shift = static_cast<std::int64_t>(rounded) - x0;
    return;
  }
  // Half spacing: coordinate x / 2 - 1/4 + m.
  const double m = std::round(first - 0.5 * static_cast<double>(x0) + 0.25);
  if (Near((line.per - 0.5) * span, 0.0) && Near(first - 0.5 * static_cast<double>(x0) + 0.25, m)) {
    const auto shift = static_cast<std::int64_t>(m);
    const std::int64_t lo = ((x0 + 1) >> 1) - 1 + shift, hi = (x1 >> 1) + shift;
    if (lo >= -1 && hi <= p->width) {
      p->mode = ColumnMode::kHalf;
      p->shift = shift;
      return;
    }
  }
  const double spacing = std::fabs(line.per);
  if (spacing * kBlock > kSourceBlock - 3) *block = std::min(*block, static_cast<int>((kSourceBlock - 3) / spacing) + 1);
  Taps* taps = scratch.take<Taps>(static_cast<std::size_t>(x1 - x0));
  for (std::int64_t x = x0; x < x1; ++x) taps[x - x0] = TapsAt(line.At(x), p->width);
  p->mode = ColumnMode::kTables;
  p->taps = taps;
}

// The interpolated coordinate turned by the rotation, per axis: 0 + 1 * c or
// 1 - c. Quarter turns swap the axes, which this plan leaves to the span loop.
struct Turn {
  double offset, sign;
};

bool Straight(std::uint32_t rotation, Turn* u, Turn* v) {
  if (rotation == 90u || rotation == 270u) return false;
  const bool half = rotation == 180u;
  *u = *v = half ? Turn{1.0, -1.0} : Turn{0.0, 1.0};
  return true;
}

// A plane's rows and columns from the draw's uv, or false when a column
// coordinate changes down the target or a row coordinate along it.
bool PlanPlane(const MTL::AffineDraw& draw, const texture_memory& t, const Turn& u, const Turn& v,
               MTL::PlanScratch& scratch, PlanePlan* p, int* block) {
  const double w = t.width, h = t.height;
  const Line columns{(u.offset + u.sign * draw.at[0]) * w - 0.5, u.sign * draw.perX[0] * w};
  const Line rows{(v.offset + v.sign * draw.at[1]) * h - 0.5, v.sign * draw.perY[1] * h};
  const double across = std::fabs(draw.perY[0] * w) * (draw.y1 - draw.y0);
  const double down = std::fabs(draw.perX[1] * h) * (draw.x1 - draw.x0);
  if (!(across <= kSlack && down <= kSlack)) return false;  // NaN too
  for (double value : {columns.at, columns.per, rows.at, rows.per})
    if (!std::isfinite(value)) return false;
  *p = PlanePlan{.bytes = t.bytes, .stride = t.bytes_per_row, .width = static_cast<int>(t.width),
                 .height = static_cast<int>(t.height), .rows = rows, .mode = ColumnMode::kSame, .shift = 0,
                 .taps = nullptr};
  PlanColumns(columns, draw.x0, draw.x1, scratch, p, block);
  return true;
}

}  // namespace

bool BiplanarPlanesBound(const metal::arguments& args) {
  const texture_memory& luma = args.textures[0];
  const texture_memory& chroma = args.textures[1];
  return luma.bytes && chroma.bytes && luma.width && luma.height && chroma.width && chroma.height &&
         luma.pixel_format == MTL::PixelFormatR8Unorm && chroma.pixel_format == MTL::PixelFormatRG8Unorm;
}

bool PlanDirectRows(const MTL::AffineDraw& draw, const metal::arguments& args, MTL::PlanScratch& scratch,
                    MTL::DrawPlan* plan) {
  if (draw.target.pixel_format != MTL::PixelFormatBGRA8Unorm || draw.attributes < 2 || !BiplanarPlanesBound(args) ||
      !args.buffers[0].bytes || args.buffers[0].length < sizeof(std::uint32_t) || draw.x1 <= draw.x0)
    return false;
  std::uint32_t rotation;
  std::memcpy(&rotation, args.buffers[0].bytes, sizeof rotation);
  Turn u, v;
  if (!Straight(rotation, &u, &v)) return false;
  auto* rows = new (scratch.take(sizeof(DirectRows))) DirectRows{};
  rows->x0 = draw.x0;
  rows->block = kBlock;
  if (!PlanPlane(draw, args.textures[0], u, v, scratch, &rows->luma, &rows->block) ||
      !PlanPlane(draw, args.textures[1], u, v, scratch, &rows->chroma, &rows->block))
    return false;
  plan->shade = &ShadeDirectSpan;
  plan->state = rows;
  return true;
}

}  // namespace qrb::video_source
