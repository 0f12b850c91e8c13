#include "relay_shaders.h"

#include <Metal/ShaderFunctions.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace FrameRelay {

using namespace metal;

const char* const kThumbnailShaderSource = R"msl(
#include <metal_stdlib>
using namespace metal;

struct ThumbnailOut {
  float4 position [[position]];
  float2 uv;
};

vertex ThumbnailOut thumbnailVertex(uint vid [[vertex_id]]) {
  float2 uv = float2((vid << 1) & 2, vid & 2);
  ThumbnailOut out;
  out.position = float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
  out.uv = uv;
  return out;
}

fragment float4 thumbnailFragment(ThumbnailOut in [[stage_in]], texture2d<float> source [[texture(0)]]) {
  constexpr sampler s(coord::normalized, address::clamp_to_edge, filter::linear);
  return source.sample(s, in.uv);
}
)msl";

const char* const kConversionShaderSource = R"msl(
#include <metal_stdlib>
using namespace metal;

struct Geometry {
  float2 origin;
  float2 size;
  float2 offset;
  float scale;
  uint topDown;
};

static float luma709(float3 rgb) { return 0.2126 * rgb.r + 0.7152 * rgb.g + 0.0722 * rgb.b; }

kernel void fitAndConvert(texture2d<float> source [[texture(0)]],
                          texture2d<float, access::write> lumaPlane [[texture(1)]],
                          texture2d<float, access::write> chromaPlane [[texture(2)]],
                          constant Geometry& g [[buffer(0)]],
                          uint2 c [[thread_position_in_grid]]) {
  if (c.x >= chromaPlane.get_width() || c.y >= chromaPlane.get_height()) return;
  constexpr sampler s(coord::pixel, address::clamp_to_edge, filter::linear);
  float3 sum = float3(0.0);
  for (uint row = 0; row < 2; ++row) {
    for (uint column = 0; column < 2; ++column) {
      uint2 d = c * 2 + uint2(column, row);
      float2 p = (float2(d) + 0.5 - g.offset) / g.scale;
      float3 rgb = float3(0.0);
      if (all(p >= 0.0) && all(p < g.size)) {
        if (g.topDown == 0) p.y = g.size.y - p.y;
        rgb = source.sample(s, g.origin + clamp(p, float2(0.5), g.size - 0.5)).rgb;
      }
      lumaPlane.write(float4((16.0 + 219.0 * luma709(rgb)) / 255.0), d);
      sum += rgb;
    }
  }
  float3 average = sum / 4.0;
  float ya = luma709(average);
  float2 cbcr = float2((average.b - ya) / 1.8556, (average.r - ya) / 1.5748);
  chromaPlane.write(float4((cbcr * 224.0 + 128.0) / 255.0, 0.0, 1.0), c);
}
)msl";

namespace {

// Over its float type, so that the thumbnail is shaded several pixels at a
// time (see ShaderLanes.hpp).
template <typename F>
struct ThumbnailOutOf {
  vec<F, 4> position;
  vec<F, 2> uv;
};
using ThumbnailOut = ThumbnailOutOf<float>;

ThumbnailOut ThumbnailVertex(uint vid, const arguments&) {
  float2 uv(static_cast<float>((vid << 1) & 2), static_cast<float>(vid & 2));
  ThumbnailOut out;
  out.position = float4(uv.x * 2.0f - 1.0f, uv.y * -2.0f + 1.0f, 0.0f, 1.0f);
  out.uv = uv;
  return out;
}

template <typename F>
vec<F, 4> ThumbnailFragment(const ThumbnailOutOf<F>& in, const arguments& args) {
  constexpr sampler s(coord::normalized, address::clamp_to_edge, filter::linear);
  return args.texture(0).sample(s, in.uv);
}

// A unorm8 store as the GPU rounds it: clamped, to nearest.
std::uint8_t Unorm8(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// Cb = (B - Y) / 1.8556 and Cr = (R - Y) / 1.5748 as unorm8 codes,
// (C x 224 + 128) / 255, folded into one multiply and add each, as a GPU
// compiler folds the divisions by constants.
constexpr float kCbScale = static_cast<float>(224.0 / (1.8556 * 255.0));
constexpr float kCrScale = static_cast<float>(224.0 / (1.5748 * 255.0));
constexpr float kChromaOffset = static_cast<float>(128.0 / 255.0);

// The kernel's bindings when they are the formats the encoder binds (BGRA
// source, R8 luma, RG8 chroma), so texels are read and written in place.
struct Planes {
  const texture_memory& source;
  const texture_memory& luma;
  const texture_memory& chroma;
  bool Direct() const {
    return source.bytes && luma.bytes && chroma.bytes && source.pixel_format == MTL::PixelFormatBGRA8Unorm &&
           luma.pixel_format == MTL::PixelFormatR8Unorm && chroma.pixel_format == MTL::PixelFormatRG8Unorm;
  }
};

// The conversion of whole texels, in byte units: colour channels 0..255
// and the codes rounded by adding one half and truncating.
//   luma code = 16 + 219 x Y(R, G, B) / 255
//   chroma code = 128 + (B or R - Y) x 224 / (1.8556 or 1.5748) / 255,
// with R, G, B of the chroma the sums of the four pixels' (so over 1020).
constexpr float kYr = static_cast<float>(0.2126 * 219.0 / 255.0);
constexpr float kYg = static_cast<float>(0.7152 * 219.0 / 255.0);
constexpr float kYb = static_cast<float>(0.0722 * 219.0 / 255.0);
constexpr float kLumaRounded = 16.5f;
constexpr float kCbSums = static_cast<float>(224.0 / (1.8556 * 1020.0));
constexpr float kCrSums = static_cast<float>(224.0 / (1.5748 * 1020.0));
constexpr float kChromaRounded = 128.5f;

// A code already rounded, clamped to 0..255.
std::uint8_t Saturated(float v) {
  if (!(v > 0.0f)) return 0;
  return v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
}

#if defined(__SSE2__)
// Four BGRA8 texels, a channel per vector, 0..255.
struct Lanes {
  __m128 r, g, b;
  static Lanes Load(const std::uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i mask = _mm_set1_epi32(0xFF);
    auto channel = [&](int shift) { return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, shift), mask)); };
    return Lanes{.r = channel(16), .g = channel(8), .b = channel(0)};
  }
  __m128 Weighted(float wr, float wg, float wb) const {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(wr), r), _mm_mul_ps(_mm_set1_ps(wg), g)),
                      _mm_mul_ps(_mm_set1_ps(wb), b));
  }
};

// Codes already rounded, truncated to 32-bit lanes; packing them to bytes
// with saturation clamps them to 0..255 (NaN becomes the integer minimum, 0).
__m128i Codes(__m128 v, float rounded) { return _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(rounded))); }
#endif

// Where one output pixel column or row falls in the source, on one axis.
struct AxisSample {
  bool inside = false;  // within the fitted picture
  float q = 0;          // the source position (pixel coordinates) to sample
  int texel = -1;       // the texel whose centre q is, or -1 when q lies between texels
};

// The source position of the output pixel column or row `d` (its centre).
// `flip` turns a bottom-up source upright.
AxisSample SourceAxis(float d, float offset, float inverseScale, float size, float origin, bool flip) {
  AxisSample a;
  float p = (d + 0.5f - offset) * inverseScale;
  if (!(p >= 0.0f && p < size)) return a;
  if (flip) p = size - p;
  a.inside = true;
  a.q = origin + clamp(p, 0.5f, size - 0.5f);
  // A texel centre is at a whole number plus one half; q is non-negative
  // and far below 2^31, so truncation tells whole numbers apart.
  float t = a.q - 0.5f;
  int whole = static_cast<int>(t);
  if (t == static_cast<float>(whole)) a.texel = whole;
  return a;
}

// Plain floats: the hot loop keeps its colours in registers.
struct Colour {
  float r = 0, g = 0, b = 0;
};

float Luma709(const Colour& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }
float LumaCode(const Colour& c) { return (16.0f + 219.0f * Luma709(c)) * (1.0f / 255.0f); }

// A BGRA8 texel in memory as the sampler returns it.
Colour TexelColour(const std::uint8_t* p) {
  constexpr float k = 1.0f / 255.0f;
  return Colour{p[2] * k, p[1] * k, p[0] * k};
}

// The source colour at the sample (column x, row y). A linear sample at a
// texel centre (the usual case of a texture the encoder's own size) has
// weights 1 and 0, so that texel is read directly.
Colour SourceColour(const Planes& planes, bool direct, const texture2d<float>& source, const AxisSample& x,
                    const AxisSample& y) {
  constexpr sampler s(coord::pixel, address::clamp_to_edge, filter::linear);
  const texture_memory& m = planes.source;
  float4 texel;
  if (x.texel >= 0 && y.texel >= 0 && static_cast<uint>(x.texel) < m.width && static_cast<uint>(y.texel) < m.height) {
    if (direct) {
      return TexelColour(m.bytes + static_cast<std::size_t>(y.texel) * m.bytes_per_row +
                         static_cast<std::size_t>(x.texel) * 4);
    }
    texel = source.read(uint2(static_cast<uint>(x.texel), static_cast<uint>(y.texel)));
  } else {
    texel = source.sample(s, float2(x.q, y.q));
  }
  return Colour{texel.r, texel.g, texel.b};
}

// One row of the kernel's grid: chroma row `cy` and its two luma rows,
// with what every sample of the row shares worked out once.
class RowConverter {
 public:
  RowConverter(const arguments& args, uint cy)
      : source_(args.texture(0)),
        luma_(args.texture<float, access::write>(1)),
        chroma_(args.texture<float, access::write>(2)),
        g_(args.constant<Geometry>(0)),
        planes_{args.textures[0], args.textures[1], args.textures[2]},
        direct_(planes_.Direct()),
        inverseScale_(1.0f / g_.scale),
        cy_(cy) {
    for (uint i = 0; i < 2; ++i) {
      rows_[i] = SourceAxis(static_cast<float>(cy * 2 + i), g_.offset[1], inverseScale_, g_.size[1], g_.origin[1],
                            g_.topDown == 0);
    }
  }

  // Converts the samples [0, columns) of the row.
  void Convert(uint columns) {
    columns = std::min(columns, chroma_.get_width());
    uint cx = 0;
    uint fastEnd = FastRange(columns, &cx);
    for (uint x = 0; x < cx; ++x) ConvertSample(x);
    ConvertFast(cx, fastEnd);
    for (uint x = fastEnd; x < columns; ++x) ConvertSample(x);
  }

 private:
  // The samples whose four pixels are whole source texels read in place
  // (scale 1 with whole-pixel offsets: the encoder's own size, or a
  // pillar- or letter-boxed picture at full height or width): [*begin, end).
  uint FastRange(uint columns, uint* begin) const {
    const texture_memory& m = planes_.source;
    auto wholeNumber = [](float v) { return v == std::floor(v); };
    const bool whole = g_.scale == 1.0f && wholeNumber(g_.offset[0]) && g_.origin[0] >= 0.0f &&
                       wholeNumber(g_.origin[0]) && wholeNumber(g_.size[0]);
    if (!direct_ || !whole || rows_[0].texel < 0 || rows_[1].texel < 0 ||
        static_cast<uint>(std::max(rows_[0].texel, rows_[1].texel)) >= m.height || cy_ * 2 + 1 >= planes_.luma.height) {
      *begin = 0;
      return 0;
    }
    // Output column d reads texel origin + d - offset while 0 <= d - offset < size.
    const long first = static_cast<long>(g_.offset[0]), last = first + static_cast<long>(g_.size[0]);
    const long texelEnd = first + static_cast<long>(m.width) - static_cast<long>(g_.origin[0]);
    const long lumaEnd = std::min<long>({last, texelEnd, static_cast<long>(planes_.luma.width)});
    const long lo = std::max<long>(0, (first + 1) / 2), hi = std::max<long>(lo, lumaEnd / 2);
    *begin = static_cast<uint>(std::min<long>(lo, columns));
    return static_cast<uint>(std::min<long>(hi, columns));
  }

  void ConvertFast(uint begin, uint end) {
    const texture_memory& m = planes_.source;
    const long shift = static_cast<long>(g_.origin[0]) - static_cast<long>(g_.offset[0]);
    const std::uint8_t* source[2] = {m.bytes + static_cast<std::size_t>(rows_[0].texel) * m.bytes_per_row,
                                     m.bytes + static_cast<std::size_t>(rows_[1].texel) * m.bytes_per_row};
    std::uint8_t* luma[2] = {planes_.luma.bytes + cy_ * 2 * planes_.luma.bytes_per_row,
                             planes_.luma.bytes + (cy_ * 2 + 1) * planes_.luma.bytes_per_row};
    std::uint8_t* chroma = planes_.chroma.bytes + cy_ * planes_.chroma.bytes_per_row;
#if defined(__SSE2__)
    for (; begin + 4 <= end; begin += 4) {
      const std::size_t d = begin * 2, texel = static_cast<std::size_t>(static_cast<long>(d) + shift) * 4;
      ConvertFour(source[0] + texel, source[1] + texel, luma[0] + d, luma[1] + d, chroma + begin * 2);
    }
#endif
    for (uint cx = begin; cx < end; ++cx) {
      const std::size_t d = cx * 2, texel = static_cast<std::size_t>(static_cast<long>(d) + shift) * 4;
      float sr = 0, sg = 0, sb = 0;
      for (uint row = 0; row < 2; ++row) {
        for (uint column = 0; column < 2; ++column) {
          const std::uint8_t* p = source[row] + texel + column * 4;
          const float r = p[2], g = p[1], b = p[0];
          luma[row][d + column] = Saturated(kYr * r + kYg * g + kYb * b + kLumaRounded);
          sr += r;
          sg += g;
          sb += b;
        }
      }
      const float ya = 0.2126f * sr + 0.7152f * sg + 0.0722f * sb;
      chroma[cx * 2] = Saturated((sb - ya) * kCbSums + kChromaRounded);
      chroma[cx * 2 + 1] = Saturated((sr - ya) * kCrSums + kChromaRounded);
    }
  }

#if defined(__SSE2__)
  // Four samples at once: eight pixels of each of the two rows.
  static void ConvertFour(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* lumaTop,
                          std::uint8_t* lumaBottom, std::uint8_t* chroma) {
    Lanes rows[2][2];  // [row][pixels 0-3, 4-7]
    const std::uint8_t* source[2] = {top, bottom};
    std::uint8_t* luma[2] = {lumaTop, lumaBottom};
    for (int row = 0; row < 2; ++row) {
      rows[row][0] = Lanes::Load(source[row]);
      rows[row][1] = Lanes::Load(source[row] + 16);
      const __m128i low = Codes(rows[row][0].Weighted(kYr, kYg, kYb), kLumaRounded);
      const __m128i high = Codes(rows[row][1].Weighted(kYr, kYg, kYb), kLumaRounded);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(luma[row]),
                       _mm_packus_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128()));
    }
    // Per sample: top-left, top-right, bottom-left, bottom-right, added in that order.
    auto sum = [&](__m128 Lanes::*channel) {
      auto even = [&](int row) {
        return _mm_shuffle_ps(rows[row][0].*channel, rows[row][1].*channel, _MM_SHUFFLE(2, 0, 2, 0));
      };
      auto odd = [&](int row) {
        return _mm_shuffle_ps(rows[row][0].*channel, rows[row][1].*channel, _MM_SHUFFLE(3, 1, 3, 1));
      };
      return _mm_add_ps(_mm_add_ps(_mm_add_ps(even(0), odd(0)), even(1)), odd(1));
    };
    const Lanes sums{.r = sum(&Lanes::r), .g = sum(&Lanes::g), .b = sum(&Lanes::b)};
    const __m128 ya = sums.Weighted(0.2126f, 0.7152f, 0.0722f);
    const __m128i cb = Codes(_mm_mul_ps(_mm_sub_ps(sums.b, ya), _mm_set1_ps(kCbSums)), kChromaRounded);
    const __m128i cr = Codes(_mm_mul_ps(_mm_sub_ps(sums.r, ya), _mm_set1_ps(kCrSums)), kChromaRounded);
    // Bytes cb0..cb3 cr0..cr3, then interleaved as the chroma plane keeps them.
    const __m128i planar = _mm_packus_epi16(_mm_packs_epi32(cb, cr), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(chroma), _mm_unpacklo_epi8(planar, _mm_srli_si128(planar, 4)));
  }
#endif

  void ConvertSample(uint cx) {
    AxisSample columns[2];
    for (uint i = 0; i < 2; ++i) {
      columns[i] = SourceAxis(static_cast<float>(cx * 2 + i), g_.offset[0], inverseScale_, g_.size[0], g_.origin[0],
                              false);
    }
    Colour sum;
    for (uint row = 0; row < 2; ++row) {
      for (uint column = 0; column < 2; ++column) {
        const uint dx = cx * 2 + column, dy = cy_ * 2 + row;
        const Colour c = columns[column].inside && rows_[row].inside
                             ? SourceColour(planes_, direct_, source_, columns[column], rows_[row])
                             : Colour{};
        const float y = LumaCode(c);
        if (direct_ && dx < planes_.luma.width && dy < planes_.luma.height) {
          planes_.luma.bytes[dy * planes_.luma.bytes_per_row + dx] = Unorm8(y);
        } else {
          luma_.write(float4(y), uint2(dx, dy));
        }
        sum.r += c.r;
        sum.g += c.g;
        sum.b += c.b;
      }
    }
    StoreChroma(sum, direct_ ? planes_.chroma.bytes + cy_ * planes_.chroma.bytes_per_row + cx * 2 : nullptr, cx);
  }

  // The chroma of the four pixels whose colours add up to `sum`, in place
  // at `p` or, without it, through the texture.
  void StoreChroma(const Colour& sum, std::uint8_t* p, uint cx) const {
    const Colour average{sum.r / 4.0f, sum.g / 4.0f, sum.b / 4.0f};
    const float ya = Luma709(average);
    const float cb = (average.b - ya) * kCbScale + kChromaOffset;
    const float cr = (average.r - ya) * kCrScale + kChromaOffset;
    if (p) {
      p[0] = Unorm8(cb);
      p[1] = Unorm8(cr);
    } else {
      chroma_.write(float4(cb, cr, 0.0f, 1.0f), uint2(cx, cy_));
    }
  }

  const texture2d<float> source_;
  const texture2d<float, access::write> luma_, chroma_;
  const Geometry& g_;
  const Planes planes_;
  const bool direct_;
  const float inverseScale_;
  const uint cy_;
  AxisSample rows_[2];
};

// The first thread of a row converts the whole row, so that the set-up its
// samples share is done once and the samples run in one tight loop; the
// row's other threads have nothing left to do, and nothing they would
// write is written by two threads.
[[gnu::noinline]] void ConvertRow(const thread_position& t, const arguments& args) {
  RowConverter(args, t.thread_position_in_grid.y).Convert(t.threads_per_grid.x);
}

// Kept apart from the row's work, so that the threads with nothing to do
// return without its set-up.
void FitAndConvert(const thread_position& t, const arguments& args) {
  if (t.thread_position_in_grid.x == 0 && t.thread_position_in_grid.y < args.textures[2].height) ConvertRow(t, args);
}

// The CPU executor's row runner for the kernel: as only a row's first thread
// has work, it alone is called, instead of looping over the row's threads
// that return at once (a third of the conversion's time at 1080p).
void FitAndConvertRows(void*, const uint3& group, const uint3& total, std::uint32_t begin, std::uint32_t end,
                       const arguments& args) {
  if (total.x == 0) return;
  thread_position t;
  t.threads_per_threadgroup = group;
  t.threads_per_grid = total;
  for (std::uint32_t row = begin; row < end; ++row) {
    const uint y = row % total.y, z = row / total.y;
    t.thread_position_in_grid = uint3(0, y, z);
    t.threadgroup_position_in_grid = uint3(0, y / group.y, z / group.z);
    t.thread_position_in_threadgroup = uint3(0, y % group.y, z % group.z);
    FitAndConvert(t, args);
  }
}

}  // namespace

void EnsureRelayShadersRegistered() {
  static const MTL::ShaderRegistration vertex = MTL::RegisterVertexFunction("thumbnailVertex", ThumbnailVertex);
  static const MTL::ShaderRegistration fragment =
      MTL::RegisterFragmentFunction<ThumbnailFragment<float>, ThumbnailFragment<float_lanes>>("thumbnailFragment");
  static const MTL::ShaderRegistration kernel =
      MTL::detail::KernelRegistration("fitAndConvert", FitAndConvert, FitAndConvertRows);
}

}  // namespace FrameRelay
