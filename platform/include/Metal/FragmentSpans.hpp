// The executor's inner loop: one row span of a triangle's covered pixels,
// shaded and stored. It lives in a header so that each registered fragment
// function gets its own instance of the loop, compiled with the shader: with
// the function known at compile time (RegisterFragmentFunction<fn>) the
// compiler inlines the shader into the loop, with no call per pixel.
#pragma once
#include <Metal/MTLTypes.hpp>
#include <Metal/ShaderMath.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace metal {
class arguments;
}

// Span loops are built twice on x86-64, for AVX2 and for the baseline, and
// the loader picks one by the CPU. AVX2 without FMA: no multiply-add is
// fused, so both compute the same values.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define QRB_METAL_SPAN_TARGETS __attribute__((target_clones("avx2", "default")))
#else
#define QRB_METAL_SPAN_TARGETS
#endif

namespace MTL::detail {

// The covered pixels of one row, with everything the loop steps along it.
// Every float of the stage record but the position is interpolated
// perspective-correct as numerator / denominator, both growing by constant
// steps per pixel: num[i] / den, with num[i] += stepNum[i], den += stepDen.
struct FragmentSpan {
  std::uint8_t* out;  // bytes of the first pixel
  std::int64_t x;     // its column
  std::int64_t count;
  std::int64_t y;
  std::size_t attributes;
  const double* num;  // attributes values at the first pixel, and steps
  const double* stepNum;
  double den, stepDen;
  double zSum, stepZ;  // depth numerator: z = zSum * invArea
  double invArea;
  double znear, zfar;
  bool depthInside;  // every fragment's depth lies in 0..1
  std::uint32_t format;
  std::uint32_t bytesPerPixel;
};

// Writes a colour into one texel of a format (as many bytes as it has).
void EncodeTexel(PixelFormat format, metal::float4 value, std::uint8_t* out);

// BGRA8Unorm store of a colour: clamp to 0..1 (NaN to 0), round to nearest.
inline void StoreBgra8(const metal::float4& c, std::uint8_t* out) {
#if defined(__SSE2__)
  __m128 v = _mm_loadu_ps(&c.v[0]);
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));  // max(NaN, 0) is 0
  __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
  i = _mm_shuffle_epi32(i, _MM_SHUFFLE(3, 0, 1, 2));  // r g b a -> b g r a
  i = _mm_packus_epi16(_mm_packs_epi32(i, i), i);
  const std::uint32_t bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(i));
  std::memcpy(out, &bytes, 4);
#else
  auto unorm = [](float v) -> std::uint8_t {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
  };
  out[0] = unorm(c.b), out[1] = unorm(c.g), out[2] = unorm(c.r), out[3] = unorm(c.a);
#endif
}

// Shades a span with `shade(V, args)` in double, perspective-correct: the
// general loop, for spans whose 1/w changes along the row and for depths
// that may leave 0..1. V is the stage record: its floats before and after
// the position are the attributes, in order.
template <typename V, int PositionFloat, typename Shade>
void ShadePerspectiveSpan(const FragmentSpan& s, const metal::arguments& args, const Shade& shade) {
  constexpr int kFloats = static_cast<int>(sizeof(V) / sizeof(float));
  constexpr int kAttributes = kFloats - 4;
  constexpr int kSlots = kAttributes > 0 ? kAttributes : 1;
  // Everything the loop reads is local, so that the shader's stores cannot
  // make the compiler read it again per pixel.
  double num[kSlots], step[kSlots];
  for (int i = 0; i < kAttributes; ++i) num[i] = s.num[i], step[i] = s.stepNum[i];
  const double stepDen = s.stepDen, stepZ = s.stepZ, invArea = s.invArea;
  const double znear = s.znear, zrange = s.zfar - s.znear;
  const bool depthInside = s.depthInside;
  const auto format = static_cast<PixelFormat>(s.format);
  const bool bgra8 = format == PixelFormatBGRA8Unorm;
  const std::size_t bytesPerPixel = s.bytesPerPixel;
  const std::int64_t count = s.count, x0 = s.x;
  const float y = static_cast<float>(static_cast<double>(s.y) + 0.5);
  double den = s.den, zSum = s.zSum;
  std::uint8_t* out = s.out;
  for (std::int64_t k = 0; k < count; ++k, out += bytesPerPixel) {
    const double z = zSum * invArea;
    if (depthInside || (z >= 0.0 && z <= 1.0)) {
      const double norm = 1.0 / den;
      float record[kFloats];
      for (int i = 0; i < kAttributes; ++i)
        record[i < PositionFloat ? i : i + 4] = static_cast<float>(num[i] * norm);
      record[PositionFloat] = static_cast<float>(static_cast<double>(x0 + k) + 0.5);
      record[PositionFloat + 1] = y;
      record[PositionFloat + 2] = static_cast<float>(znear + z * zrange);
      record[PositionFloat + 3] = static_cast<float>(den * invArea);
      V in;
      std::memcpy(static_cast<void*>(&in), record, sizeof(V));
      const metal::float4 colour = shade(in, args);
      if (bgra8) {
        StoreBgra8(colour, out);
      } else {
        EncodeTexel(format, colour, out);
      }
    }
    for (int i = 0; i < kAttributes; ++i) num[i] += step[i];
    den += stepDen;
    zSum += stepZ;
  }
}

// Pixels shaded between two stores to the target: their colours wait in a
// local block, so that no store the compiler cannot see through happens
// while the shader runs (it would have to read the shader's arguments again
// for every pixel).
constexpr int kSpanBlock = 64;

// The affine case, every 2D quad: 1/w is the same at the three corners, so
// every attribute and the depth change by a constant step per pixel. They
// are stepped in float from the span's first pixel (value + k * step), and
// when every depth lies in 0..1 no pixel is dropped.
template <typename V, int PositionFloat, typename Shade>
void ShadeAffineSpan(const FragmentSpan& s, const metal::arguments& args, const Shade& shade) {
  constexpr int kFloats = static_cast<int>(sizeof(V) / sizeof(float));
  constexpr int kAttributes = kFloats - 4;
  constexpr int kSlots = kAttributes > 0 ? kAttributes : 1;
  const double norm = 1.0 / s.den;
  float base[kSlots], step[kSlots];
  for (int i = 0; i < kAttributes; ++i) {
    base[i] = static_cast<float>(s.num[i] * norm);
    step[i] = static_cast<float>(s.stepNum[i] * norm);
  }
  const double zrange = s.zfar - s.znear;
  const float zBase = static_cast<float>(s.znear + s.zSum * s.invArea * zrange);
  const float zStep = static_cast<float>(s.stepZ * s.invArea * zrange);
  const float w = static_cast<float>(s.den * s.invArea);
  const float y = static_cast<float>(static_cast<double>(s.y) + 0.5);
  const float x0 = static_cast<float>(static_cast<double>(s.x) + 0.5);  // exact: columns are far below 2^23
  const auto format = static_cast<PixelFormat>(s.format);
  const bool bgra8 = format == PixelFormatBGRA8Unorm;
  const std::size_t bytesPerPixel = s.bytesPerPixel;
  const std::int64_t count = s.count;
  std::uint8_t* out = s.out;
  for (std::int64_t first = 0; first < count; first += kSpanBlock) {
    const int n = static_cast<int>(count - first < kSpanBlock ? count - first : kSpanBlock);
    alignas(16) metal::float4 colours[kSpanBlock];
    std::uint32_t packed[kSpanBlock];
    for (int j = 0; j < n; ++j) {
      const float k = static_cast<float>(first + j);
      float record[kFloats];
      for (int i = 0; i < kAttributes; ++i) record[i < PositionFloat ? i : i + 4] = base[i] + k * step[i];
      record[PositionFloat] = x0 + k;
      record[PositionFloat + 1] = y;
      record[PositionFloat + 2] = zBase + k * zStep;
      record[PositionFloat + 3] = w;
      V in;
      std::memcpy(static_cast<void*>(&in), record, sizeof(V));
      const metal::float4 colour = shade(in, args);
      if (bgra8) {
        StoreBgra8(colour, reinterpret_cast<std::uint8_t*>(&packed[j]));
      } else {
        colours[j] = colour;
      }
    }
    if (bgra8) {
      std::memcpy(out, packed, static_cast<std::size_t>(n) * 4);
    } else {
      for (int j = 0; j < n; ++j) EncodeTexel(format, colours[j], out + static_cast<std::size_t>(j) * bytesPerPixel);
    }
    out += static_cast<std::size_t>(n) * bytesPerPixel;
  }
}

// The affine loop of a shader that also has a wide form (ShaderLanes.hpp):
// into a BGRA8Unorm target, W pixels per call of `shadeWide`, the span's
// last pixels one by one through `shade`. A wide call gets in each lane
// what the scalar loop gives that pixel: the same float operations on the
// same values.
template <typename V, typename VW, int W, int PositionFloat, typename Shade, typename ShadeWide>
void ShadeAffineSpanWide(const FragmentSpan& s, const metal::arguments& args, const Shade& shade,
                         const ShadeWide& shadeWide) {
  using L = metal::lanes<W>;
  constexpr int kFloats = static_cast<int>(sizeof(V) / sizeof(float));
  constexpr int kAttributes = kFloats - 4;
  constexpr int kSlots = kAttributes > 0 ? kAttributes : 1;
  static_assert(sizeof(VW) == sizeof(V) * W, "the wide stage record has W floats for each float of the scalar one");
  static_assert(kSpanBlock % W == 0);
  const double norm = 1.0 / s.den;
  float base[kSlots], step[kSlots];
  for (int i = 0; i < kAttributes; ++i) {
    base[i] = static_cast<float>(s.num[i] * norm);
    step[i] = static_cast<float>(s.stepNum[i] * norm);
  }
  const double zrange = s.zfar - s.znear;
  const float zBase = static_cast<float>(s.znear + s.zSum * s.invArea * zrange);
  const float zStep = static_cast<float>(s.stepZ * s.invArea * zrange);
  const float w = static_cast<float>(s.den * s.invArea);
  const float y = static_cast<float>(static_cast<double>(s.y) + 0.5);
  const float x0 = static_cast<float>(static_cast<double>(s.x) + 0.5);  // exact: columns are far below 2^23
  const L iota = L::iota();
  const std::int64_t count = s.count;
  std::uint8_t* out = s.out;
  for (std::int64_t first = 0; first < count; first += kSpanBlock) {
    const int n = static_cast<int>(count - first < kSpanBlock ? count - first : kSpanBlock);
    std::uint32_t packed[kSpanBlock];
    int j = 0;
    for (; j + W <= n; j += W) {
      // Pixel indices below 2^24 are exact in float, and so are their sums.
      const L k = L(static_cast<float>(first + j)) + iota;
      struct Record {
        L slot[kFloats];
      } record;
      QRB_METAL_EACH(i, kAttributes) record.slot[i < PositionFloat ? i : i + 4] = L(base[i]) + k * L(step[i]);
      record.slot[PositionFloat] = L(x0) + k;
      record.slot[PositionFloat + 1] = L(y);
      record.slot[PositionFloat + 2] = L(zBase) + k * L(zStep);
      record.slot[PositionFloat + 3] = L(w);
      metal::store_bgra8_lanes(shadeWide(std::bit_cast<VW>(record), args), reinterpret_cast<std::uint8_t*>(&packed[j]));
    }
    for (; j < n; ++j) {
      const float k = static_cast<float>(first + j);
      float record[kFloats];
      for (int i = 0; i < kAttributes; ++i) record[i < PositionFloat ? i : i + 4] = base[i] + k * step[i];
      record[PositionFloat] = x0 + k;
      record[PositionFloat + 1] = y;
      record[PositionFloat + 2] = zBase + k * zStep;
      record[PositionFloat + 3] = w;
      V in;
      std::memcpy(static_cast<void*>(&in), record, sizeof(V));
      StoreBgra8(shade(in, args), reinterpret_cast<std::uint8_t*>(&packed[j]));
    }
    // A whole block is copied with a size the compiler knows: vector moves
    // in place of a call.
    if (n == kSpanBlock) {
      std::memcpy(out, packed, sizeof packed);
    } else {
      std::memcpy(out, packed, static_cast<std::size_t>(n) * 4);
    }
    out += static_cast<std::size_t>(n) * 4;
  }
}

template <typename V, int PositionFloat, typename Shade>
void ShadeSpanWith(const FragmentSpan& s, const metal::arguments& args, const Shade& shade) {
  if (s.stepDen == 0.0 && s.depthInside) {
    ShadeAffineSpan<V, PositionFloat>(s, args, shade);
  } else {
    ShadePerspectiveSpan<V, PositionFloat>(s, args, shade);
  }
}

template <typename V, typename VW, int W, int PositionFloat, typename Shade, typename ShadeWide>
void ShadeSpanWithWide(const FragmentSpan& s, const metal::arguments& args, const Shade& shade,
                       const ShadeWide& shadeWide) {
  if (s.stepDen == 0.0 && s.depthInside && s.format == PixelFormatBGRA8Unorm) {
    ShadeAffineSpanWide<V, VW, W, PositionFloat>(s, args, shade, shadeWide);
  } else {
    ShadeSpanWith<V, PositionFloat>(s, args, shade);
  }
}

}  // namespace MTL::detail
