// The direct conversion in fixed point. Each plane is sampled as the linear,
// clamp-to-edge sampler samples it: between two source rows with one weight
// per output row, then between two source columns with one weight per output
// column, weights in 1/4096. Sampled values travel as texel values times 256
// in 16 bits, and the BT.709 limited-range matrix turns them into 8-bit BGRA.
// Columns at the source's own spacing (luma at 1:1), at half of it (4:2:0
// chroma at 1:1) and at twice it (4K into 1080p) are read in place; any
// other spacing through per-column tables made once per draw.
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
// Sampled values carry six bits below the texel's 8.
constexpr int kValueBits = 6;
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
  kTwice,   // column x lies halfway between texels 2x + shift and 2x + shift + 1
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
  bool stream;      // the target is stored around the caches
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

// The rows mixed by `weight`, times 64 (0..16320): the difference times
// the weight in the high half of a 16-bit product.
[[gnu::always_inline]] inline void BlendRows(const std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom,
                                             std::uint32_t weight, int count, std::uint16_t* __restrict out) {
  if (weight == 0) {
    for (int i = 0; i < count; ++i) out[i] = static_cast<std::uint16_t>(top[i] << kValueBits);
    return;
  }
  const auto w = static_cast<std::int16_t>(weight << (15 - kWeightBits));
  for (int i = 0; i < count; ++i) {
    const auto d = static_cast<std::int16_t>((bottom[i] - top[i]) * 128);
    out[i] = static_cast<std::uint16_t>((top[i] << kValueBits) + static_cast<std::int16_t>((d * w) >> 16));
  }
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

typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
typedef std::uint16_t Words8 __attribute__((vector_size(16)));
typedef std::uint32_t Pairs4 __attribute__((vector_size(16)));

template <typename V>
[[gnu::always_inline]] inline V Load(const void* from) {
  V v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

// A quarter texel from `near` towards `far`: (3 near + far) / 4, rounded.
template <typename T>
[[gnu::always_inline]] inline T Quarter(const T& near, const T& far) {
  return static_cast<T>((3 * near + far + 2) >> 2);
}

// Texels from two vectors of 8 / C texels each: their first halves or their
// second halves interleaved, or the even or the odd texels of both in turn.
enum class Pick { kFirstHalves, kSecondHalves, kEven, kOdd };

template <typename Mask, int N>
constexpr Mask PickMask(Pick pick) {
  Mask mask{};
  for (int i = 0; i < N; ++i) {
    const int interleaved = i / 2 + (i % 2) * N;
    mask[i] = pick == Pick::kFirstHalves ? interleaved
              : pick == Pick::kSecondHalves ? interleaved + N / 2
              : pick == Pick::kEven ? 2 * i
                                    : 2 * i + 1;
  }
  return mask;
}

template <int C, Pick P>
[[gnu::always_inline]] inline Words8 PickTexels(const Words8& a, const Words8& b) {
  if constexpr (C == 1) {
    return __builtin_shuffle(a, b, PickMask<Words8, 8>(P));
  } else {
    const auto texels = __builtin_shuffle(reinterpret_cast<Pairs4>(a), reinterpret_cast<Pairs4>(b), PickMask<Pairs4, 4>(P));
    return reinterpret_cast<Words8>(texels);
  }
}

// Even and odd pixels of texel pairs stored alternately, texel by texel.
template <int C>
[[gnu::always_inline]] inline void StoreAlternating(const Words8& even, const Words8& odd, std::uint16_t* out) {
  const Words8 first = PickTexels<C, Pick::kFirstHalves>(even, odd);
  const Words8 second = PickTexels<C, Pick::kSecondHalves>(even, odd);
  std::memcpy(out, &first, sizeof first);
  std::memcpy(out + 8, &second, sizeof second);
}

// Columns at half the texel spacing from blended texels v: pixel pair k
// centres on v[k + 1], the even pixel a quarter texel to its left, the odd
// one a quarter to its right; a block starting at an odd column begins with
// the odd pixel on v[0]. Eight values (8 / C texels) of pairs at a time.
template <int C>
[[gnu::always_inline]] inline void HalfColumns(const std::uint16_t* __restrict v, bool odd, int n,
                                               std::uint16_t* __restrict out) {
  int j = 0;
  if (odd) {
    for (int c = 0; c < C; ++c) out[c] = Quarter<std::uint16_t>(v[c], v[C + c]);
    j = 1;
  }
  const int pairs = (n - j) / 2;
  std::uint16_t* __restrict o = out + j * C;
  constexpr int kTexels = 8 / C;
  int k = 0;
  for (; k + kTexels <= pairs; k += kTexels) {
    const auto left = Load<Words8>(v + k * C), centre = Load<Words8>(v + (k + 1) * C);
    const auto right = Load<Words8>(v + (k + 2) * C);
    StoreAlternating<C>(Quarter(centre, left), Quarter(centre, right), o + 2 * k * C);
  }
  for (; k < pairs; ++k) {
    for (int c = 0; c < C; ++c) {
      o[2 * k * C + c] = Quarter<std::uint16_t>(v[(k + 1) * C + c], v[k * C + c]);
      o[(2 * k + 1) * C + c] = Quarter<std::uint16_t>(v[(k + 1) * C + c], v[(k + 2) * C + c]);
    }
  }
  if (j + 2 * pairs < n) {
    for (int c = 0; c < C; ++c) o[2 * pairs * C + c] = Quarter<std::uint16_t>(v[(pairs + 1) * C + c], v[pairs * C + c]);
  }
}

// Columns at twice the texel spacing: the mean of texels 2x and 2x + 1 of
// v, texel by texel (C = 1) or pair by pair (C = 2), eight values at a time.
template <int C>
[[gnu::always_inline]] inline void TwiceColumns(const std::uint16_t* __restrict v, int n, std::uint16_t* __restrict out) {
  int j = 0;
  for (; j + 8 / C <= n; j += 8 / C) {
    const auto a = Load<Words8>(v + 2 * j * C), b = Load<Words8>(v + 2 * j * C + 8);
    const Words8 left = PickTexels<C, Pick::kEven>(a, b), right = PickTexels<C, Pick::kOdd>(a, b);
    const Words8 mean = (left + right + 1) >> 1;  // values below 2^14: no carry out
    std::memcpy(out + j * C, &mean, sizeof mean);
  }
  for (; j < n; ++j)
    for (int c = 0; c < C; ++c) out[j * C + c] = static_cast<std::uint16_t>((v[2 * j * C + c] + v[(2 * j + 1) * C + c] + 1) >> 1);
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

// The samples of `n` output columns from x on, C channels each, times 64.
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
    case ColumnMode::kTwice: {
      const int lo = static_cast<int>(2 * x + p.shift);
      alignas(64) std::uint16_t v[2 * kBlock * C];
      BlendRows(r.top + lo * C, r.bottom + lo * C, r.weight, 2 * n * C, v);
      TwiceColumns<C>(v, n, out);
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
// and cb, cr = (C - 128) / 224, in 16-bit lanes on values times 32: each
// coefficient as its whole part and a 15-bit fraction, the fraction applied
// to the value times 64 as the high half of a 16-bit product. Every sum stays
// within 16 bits.
constexpr std::int16_t Fraction(double c) { return static_cast<std::int16_t>(c * 32768.0 + 0.5); }
constexpr std::int16_t kLumaFraction = Fraction(255.0 / 219.0 - 1.0);
constexpr std::int16_t kRedCrFraction = Fraction(1.5748 * 255.0 / 224.0 - 1.0);
constexpr std::int16_t kGreenCb = Fraction(0.187324 * 255.0 / 224.0);
constexpr std::int16_t kGreenCr = Fraction(0.468124 * 255.0 / 224.0);
constexpr std::int16_t kBlueCbFraction = Fraction(1.8556 * 255.0 / 224.0 - 2.0);

// v64 (a value times 64) times the fraction, times 32.
[[gnu::always_inline]] inline std::int16_t Times(std::int16_t v64, std::int16_t fraction) {
  return static_cast<std::int16_t>((v64 * fraction) >> 16);
}

[[gnu::always_inline]] inline std::uint8_t Unorm8(std::int16_t v32) {
  const auto v = static_cast<std::int16_t>(static_cast<std::int16_t>(v32 + 16) >> 5);
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The matrix for n pixels into planar blue, green and red bytes.
[[gnu::always_inline]] inline void Convert(const std::uint16_t* __restrict y64, const std::uint16_t* __restrict c64,
                                           int n, std::uint8_t* __restrict blue, std::uint8_t* __restrict green,
                                           std::uint8_t* __restrict red) {
  for (int j = 0; j < n; ++j) {
    // Less their offsets, times 64 and times 32.
    const auto y = static_cast<std::int16_t>(y64[j] - 16 * 64);
    const auto cb = static_cast<std::int16_t>(c64[2 * j] - 128 * 64);
    const auto cr = static_cast<std::int16_t>(c64[2 * j + 1] - 128 * 64);
    const auto y32 = static_cast<std::int16_t>(y >> 1), cb32 = static_cast<std::int16_t>(cb >> 1);
    const auto cr32 = static_cast<std::int16_t>(cr >> 1);
    const auto luma = static_cast<std::int16_t>(y32 + Times(y, kLumaFraction));
    blue[j] = Unorm8(static_cast<std::int16_t>(luma + 2 * cb32 + Times(cb, kBlueCbFraction)));
    green[j] = Unorm8(static_cast<std::int16_t>(luma - Times(cb, kGreenCb) - Times(cr, kGreenCr)));
    red[j] = Unorm8(static_cast<std::int16_t>(luma + cr32 + Times(cr, kRedCrFraction)));
  }
}

// Sixteen pixels' 64 bytes to the target, streamed for a large one.
[[gnu::always_inline]] inline void StorePixels(const Words8 (&pixels)[4], bool stream, std::uint8_t* out) {
  if (stream) {
    MTL::StreamBytes(out, reinterpret_cast<const std::uint8_t*>(pixels), sizeof pixels);
  } else {
    std::memcpy(out, pixels, sizeof pixels);
  }
}

// Blue, green, red and an opaque alpha of n pixels interleaved into BGRA
// bytes, sixteen pixels at a time with byte and pair unpacking.
[[gnu::always_inline]] inline void Interleave(const std::uint8_t* blue, const std::uint8_t* green,
                                              const std::uint8_t* red, int n, bool stream, std::uint8_t* out) {
  const Bytes16 alpha = Bytes16{} + 255;
  int j = 0;
  for (; j + 16 <= n; j += 16) {
    const auto b = Load<Bytes16>(blue + j), g = Load<Bytes16>(green + j), r = Load<Bytes16>(red + j);
    const Bytes16 low{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
    const Bytes16 high = low + 8;
    const auto bgLow = reinterpret_cast<Words8>(__builtin_shuffle(b, g, low));
    const auto bgHigh = reinterpret_cast<Words8>(__builtin_shuffle(b, g, high));
    const auto raLow = reinterpret_cast<Words8>(__builtin_shuffle(r, alpha, low));
    const auto raHigh = reinterpret_cast<Words8>(__builtin_shuffle(r, alpha, high));
    const Words8 first{0, 8, 1, 9, 2, 10, 3, 11}, second = first + 4;
    const Words8 pixels[4] = {__builtin_shuffle(bgLow, raLow, first), __builtin_shuffle(bgLow, raLow, second),
                              __builtin_shuffle(bgHigh, raHigh, first), __builtin_shuffle(bgHigh, raHigh, second)};
    StorePixels(pixels, stream, out + 4 * j);
  }
  for (; j < n; ++j) {
    out[4 * j] = blue[j], out[4 * j + 1] = green[j], out[4 * j + 2] = red[j], out[4 * j + 3] = 255;
  }
}

[[gnu::flatten]] QRB_METAL_SPAN_TARGETS void ShadeDirectSpan(const void* state, const MTL::PlannedSpan& span) {
  const DirectRows& d = *static_cast<const DirectRows*>(state);
  const PlaneRows luma = RowsAt(d.luma, span.y), chroma = RowsAt(d.chroma, span.y);
  alignas(64) std::uint16_t y64[kBlock], c64[2 * kBlock];
  alignas(64) std::uint8_t blue[kBlock], green[kBlock], red[kBlock];
  for (std::int64_t done = 0; done < span.count;) {
    const int n = static_cast<int>(std::min<std::int64_t>(d.block, span.count - done));
    const std::int64_t x = span.x + done;
    SampleColumns<1>(d.luma, luma, x, n, d.x0, y64);
    SampleColumns<2>(d.chroma, chroma, x, n, d.x0, c64);
    Convert(y64, c64, n, blue, green, red);
    Interleave(blue, green, red, n, d.stream, span.out + done * 4);
    done += n;
  }
  if (d.stream) MTL::StreamedStoresDone();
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
  // Twice the spacing: coordinate 2x + 1/2 + m, every texel pair inside.
  const double pair = std::round(first - 2.0 * static_cast<double>(x0) - 0.5);
  if (Near((line.per - 2.0) * span, 0.0) && Near(first - 2.0 * static_cast<double>(x0) - 0.5, pair) &&
      2 * x0 + pair >= 0 && 2 * (x1 - 1) + pair + 1 <= p->width - 1) {
    p->mode = ColumnMode::kTwice;
    p->shift = static_cast<std::int64_t>(pair);
    return;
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
  rows->stream = MTL::StreamsTarget(draw.target);
  if (!PlanPlane(draw, args.textures[0], u, v, scratch, &rows->luma, &rows->block) ||
      !PlanPlane(draw, args.textures[1], u, v, scratch, &rows->chroma, &rows->block))
    return false;
  plan->shade = &ShadeDirectSpan;
  plan->state = rows;
  return true;
}

}  // namespace qrb::video_source
