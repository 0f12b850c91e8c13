// Texel loads, stores and filtered sampling with Metal's conventions.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal.h"

namespace {

using metal::float4;
using MTL::detail::ToUnorm8;

float Unorm8(std::uint8_t v) { return v * (1.0f / 255.0f); }

float HalfToFloat(std::uint16_t h) {
  std::uint32_t sign = (h & 0x8000u) << 16, exp = (h >> 10) & 0x1f, mant = h & 0x3ff;
  std::uint32_t bits;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {  // subnormal: renormalise
      exp = 127 - 15 + 1;
      while (!(mant & 0x400)) mant <<= 1, --exp;
      bits = sign | (exp << 23) | ((mant & 0x3ff) << 13);
    }
  } else if (exp == 31) {
    bits = sign | 0x7f800000u | (mant << 13);
  } else {
    bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

std::uint16_t FloatToHalf(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  std::uint32_t sign = (bits >> 16) & 0x8000u;
  std::int32_t exp = static_cast<std::int32_t>((bits >> 23) & 0xff) - 127 + 15;
  std::uint32_t mant = bits & 0x7fffff;
  if (((bits >> 23) & 0xff) == 0xff) return static_cast<std::uint16_t>(sign | 0x7c00 | (mant ? 0x200 : 0));
  if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7c00);
  if (exp <= 0) {
    if (exp < -10) return static_cast<std::uint16_t>(sign);
    mant |= 0x800000;
    std::uint32_t shift = static_cast<std::uint32_t>(14 - exp);
    std::uint32_t half = mant >> shift;
    std::uint32_t rest = mant & ((1u << shift) - 1), mid = 1u << (shift - 1);
    if (rest > mid || (rest == mid && (half & 1))) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = sign | (static_cast<std::uint32_t>(exp) << 10) | (mant >> 13);
  std::uint32_t rest = mant & 0x1fff;
  if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;  // may carry into the exponent, as it should
  return static_cast<std::uint16_t>(half);
}

float LoadFloat(const std::uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

float LoadHalf(const std::uint8_t* p) {
  std::uint16_t h;
  std::memcpy(&h, p, 2);
  return HalfToFloat(h);
}

void StoreHalf(std::uint8_t* p, float v) {
  std::uint16_t h = FloatToHalf(v);
  std::memcpy(p, &h, 2);
}

float4 Decode(MTL::PixelFormat format, const std::uint8_t* p) {
  switch (format) {
    case MTL::PixelFormatBGRA8Unorm: return float4(Unorm8(p[2]), Unorm8(p[1]), Unorm8(p[0]), Unorm8(p[3]));
    case MTL::PixelFormatRGBA8Unorm: return float4(Unorm8(p[0]), Unorm8(p[1]), Unorm8(p[2]), Unorm8(p[3]));
    case MTL::PixelFormatR8Unorm: return float4(Unorm8(p[0]), 0.0f, 0.0f, 1.0f);
    case MTL::PixelFormatRG8Unorm: return float4(Unorm8(p[0]), Unorm8(p[1]), 0.0f, 1.0f);
    case MTL::PixelFormatR16Float: return float4(LoadHalf(p), 0.0f, 0.0f, 1.0f);
    case MTL::PixelFormatRG16Float: return float4(LoadHalf(p), LoadHalf(p + 2), 0.0f, 1.0f);
    case MTL::PixelFormatRGBA16Float: return float4(LoadHalf(p), LoadHalf(p + 2), LoadHalf(p + 4), LoadHalf(p + 6));
    case MTL::PixelFormatR32Float: return float4(LoadFloat(p), 0.0f, 0.0f, 1.0f);
    case MTL::PixelFormatRGBA32Float:
      return float4(LoadFloat(p), LoadFloat(p + 4), LoadFloat(p + 8), LoadFloat(p + 12));
    default: return float4(0.0f);
  }
}

}  // namespace

namespace MTL {

NS::UInteger PixelFormatBytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormatR8Unorm: return 1;
    case PixelFormatR16Float:
    case PixelFormatRG8Unorm: return 2;
    case PixelFormatR32Float:
    case PixelFormatRG16Float:
    case PixelFormatRGBA8Unorm:
    case PixelFormatBGRA8Unorm: return 4;
    case PixelFormatRGBA16Float: return 8;
    case PixelFormatRGBA32Float: return 16;
    default: return 0;
  }
}

namespace detail {

void EncodeTexel(PixelFormat format, metal::float4 v, std::uint8_t* p) {
  switch (format) {
    case PixelFormatBGRA8Unorm:
      p[0] = ToUnorm8(v.b), p[1] = ToUnorm8(v.g), p[2] = ToUnorm8(v.r), p[3] = ToUnorm8(v.a);
      break;
    case PixelFormatRGBA8Unorm:
      p[0] = ToUnorm8(v.r), p[1] = ToUnorm8(v.g), p[2] = ToUnorm8(v.b), p[3] = ToUnorm8(v.a);
      break;
    case PixelFormatR8Unorm: p[0] = ToUnorm8(v.r); break;
    case PixelFormatRG8Unorm: p[0] = ToUnorm8(v.r), p[1] = ToUnorm8(v.g); break;
    case PixelFormatR16Float: StoreHalf(p, v.r); break;
    case PixelFormatRG16Float: StoreHalf(p, v.r), StoreHalf(p + 2, v.g); break;
    case PixelFormatRGBA16Float:
      for (int i = 0; i < 4; ++i) StoreHalf(p + 2 * i, v[i]);
      break;
    case PixelFormatR32Float: std::memcpy(p, &v.r, 4); break;
    case PixelFormatRGBA32Float: std::memcpy(p, &v, 16); break;
    default: break;
  }
}

metal::texture_memory MemoryOf(const Texture* t) {
  metal::texture_memory m;
  if (!t) return m;
  m.bytes = t->storageBytes();
  m.bytes_per_row = t->storageBytesPerRow();
  m.width = static_cast<metal::uint>(t->width());
  m.height = static_cast<metal::uint>(t->height());
  m.pixel_format = static_cast<metal::uint>(t->pixelFormat());
  return m;
}

}  // namespace detail
}  // namespace MTL

namespace metal {
namespace {

// Maps an integer texel index onto the texture per the address mode; -1 for
// "outside" under the clamp-to-zero and border modes.
int AddressTexel(int i, int size, address mode) {
  switch (mode) {
    case address::repeat: {
      int m = i % size;
      return m < 0 ? m + size : m;
    }
    case address::mirrored_repeat: {
      int period = 2 * size;
      int m = i % period;
      if (m < 0) m += period;
      return m < size ? m : period - 1 - m;
    }
    case address::mirrored_clamp_to_edge: {
      int m = i < 0 ? -1 - i : i;
      return m < size ? m : size - 1;
    }
    case address::clamp_to_zero:
    case address::clamp_to_border: return i >= 0 && i < size ? i : -1;
    case address::clamp_to_edge:
    default: return i < 0 ? 0 : (i >= size ? size - 1 : i);
  }
}

float4 Border(const texture_memory& t, const sampler& s) {
  // Clamp-to-zero gives transparent black, or opaque black for formats
  // without alpha; the border modes give their colour.
  bool hasAlpha = t.pixel_format == MTL::PixelFormatBGRA8Unorm || t.pixel_format == MTL::PixelFormatRGBA8Unorm ||
                  t.pixel_format == MTL::PixelFormatRGBA16Float || t.pixel_format == MTL::PixelFormatRGBA32Float;
  if (s.s_address == address::clamp_to_border || s.t_address == address::clamp_to_border) {
    switch (s.border) {
      case border_color::opaque_black: return float4(0.0f, 0.0f, 0.0f, 1.0f);
      case border_color::opaque_white: return float4(1.0f);
      default: return hasAlpha ? float4(0.0f) : float4(0.0f, 0.0f, 0.0f, 1.0f);
    }
  }
  return hasAlpha ? float4(0.0f) : float4(0.0f, 0.0f, 0.0f, 1.0f);
}

// The common case of a composition: bilinear filtering of a four-channel
// 8-bit texture where all four texels lie inside it, so no address mode
// applies. Done on 4-wide vectors of the channels in memory order, swizzled
// once at the end; false when the texels are not all inside.
#if defined(__SSE2__)
inline __m128 Load8888(const std::uint8_t* p) {
  std::int32_t bits;
  std::memcpy(&bits, p, 4);
  const __m128i zero = _mm_setzero_si128();
  __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero);
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
}

bool BilinearInterior8888(const texture_memory& t, float x, float y, bool bgra, float4* out) {
  const float fx = x - 0.5f, fy = y - 0.5f;
  if (!(fx >= 0.0f && fy >= 0.0f && fx < static_cast<float>(t.width - 1) && fy < static_cast<float>(t.height - 1)))
    return false;
  const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);  // truncation is floor here
  const __m128 ax = _mm_set1_ps(fx - static_cast<float>(x0)), ay = _mm_set1_ps(fy - static_cast<float>(y0));
  const std::uint8_t* r0 = t.bytes + static_cast<std::size_t>(y0) * t.bytes_per_row + static_cast<std::size_t>(x0) * 4;
  const std::uint8_t* r1 = r0 + t.bytes_per_row;
  const __m128 a00 = Load8888(r0), a10 = Load8888(r0 + 4), a01 = Load8888(r1), a11 = Load8888(r1 + 4);
  const __m128 top = _mm_add_ps(a00, _mm_mul_ps(_mm_sub_ps(a10, a00), ax));
  const __m128 bottom = _mm_add_ps(a01, _mm_mul_ps(_mm_sub_ps(a11, a01), ax));
  __m128 v = _mm_mul_ps(_mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), ay)), _mm_set1_ps(1.0f / 255.0f));
  if (bgra) v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
  _mm_storeu_ps(&out->v[0], v);
  return true;
}
#else
bool BilinearInterior8888(const texture_memory&, float, float, bool, float4*) { return false; }
#endif

// Nearest or bilinear filtering with one texel decoder, so the format is
// chosen once per sample rather than once per texel.
template <typename Decode>
float4 Filter(const texture_memory& t, const sampler& s, float x, float y, std::size_t bpp, Decode decode) {
  const int w = static_cast<int>(t.width), h = static_cast<int>(t.height);
  auto texel = [&](int ax, int ay) {
    if (ax < 0 || ay < 0) return Border(t, s);
    return decode(t.bytes + static_cast<std::size_t>(ay) * t.bytes_per_row + static_cast<std::size_t>(ax) * bpp);
  };
  if (s.mag_filter == filter::nearest) {
    return texel(AddressTexel(static_cast<int>(std::floor(x)), w, s.s_address),
                 AddressTexel(static_cast<int>(std::floor(y)), h, s.t_address));
  }
  const float fx = x - 0.5f, fy = y - 0.5f;
  const float x0f = std::floor(fx), y0f = std::floor(fy);
  const float ax = fx - x0f, ay = fy - y0f;
  const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
  const int xa = AddressTexel(x0, w, s.s_address), xb = AddressTexel(x0 + 1, w, s.s_address);
  const int ya = AddressTexel(y0, h, s.t_address), yb = AddressTexel(y0 + 1, h, s.t_address);
  const float4 t00 = texel(xa, ya), t10 = texel(xb, ya), t01 = texel(xa, yb), t11 = texel(xb, yb);
  return mix(mix(t00, t10, ax), mix(t01, t11, ax), ay);
}

}  // namespace

float4 load_texel(const texture_memory& t, uint x, uint y) {
  auto format = static_cast<MTL::PixelFormat>(t.pixel_format);
  return Decode(format, t.bytes + y * t.bytes_per_row + x * MTL::PixelFormatBytesPerPixel(format));
}

void store_texel(const texture_memory& t, uint x, uint y, float4 value) {
  auto format = static_cast<MTL::PixelFormat>(t.pixel_format);
  MTL::detail::EncodeTexel(format, value, t.bytes + y * t.bytes_per_row + x * MTL::PixelFormatBytesPerPixel(format));
}

// Texel centres sit at integer + 0.5 in texel space; normalised coordinates
// scale by the texture size first. Nearest takes the texel containing the
// point, linear weights the four texels around it.
float4 sample_texture(const texture_memory& t, const sampler& s, float2 c) {
  if (!t.bytes || t.width == 0 || t.height == 0) return float4(0.0f);
  float x = c.x, y = c.y;
  if (s.coordinates == coord::normalized) {
    x *= static_cast<float>(t.width);
    y *= static_cast<float>(t.height);
  }
  if (!std::isfinite(x) || !std::isfinite(y)) return float4(0.0f);
  // Keep far-out coordinates in int range; the address mode decides the rest.
  constexpr float kLimit = 1 << 24;
  x = std::min(std::max(x, -kLimit), kLimit);
  y = std::min(std::max(y, -kLimit), kLimit);
  auto format = static_cast<MTL::PixelFormat>(t.pixel_format);
  if (s.mag_filter == filter::linear && (format == MTL::PixelFormatBGRA8Unorm || format == MTL::PixelFormatRGBA8Unorm)) {
    float4 out;
    if (BilinearInterior8888(t, x, y, format == MTL::PixelFormatBGRA8Unorm, &out)) return out;
  }
  switch (format) {
    case MTL::PixelFormatBGRA8Unorm:
      return Filter(t, s, x, y, 4, [](const std::uint8_t* p) {
        return float4(Unorm8(p[2]), Unorm8(p[1]), Unorm8(p[0]), Unorm8(p[3]));
      });
    case MTL::PixelFormatRGBA8Unorm:
      return Filter(t, s, x, y, 4, [](const std::uint8_t* p) {
        return float4(Unorm8(p[0]), Unorm8(p[1]), Unorm8(p[2]), Unorm8(p[3]));
      });
    case MTL::PixelFormatR8Unorm:
      return Filter(t, s, x, y, 1, [](const std::uint8_t* p) { return float4(Unorm8(p[0]), 0.0f, 0.0f, 1.0f); });
    case MTL::PixelFormatRG8Unorm:
      return Filter(t, s, x, y, 2,
                    [](const std::uint8_t* p) { return float4(Unorm8(p[0]), Unorm8(p[1]), 0.0f, 1.0f); });
    default:
      return Filter(t, s, x, y, MTL::PixelFormatBytesPerPixel(format),
                    [format](const std::uint8_t* p) { return Decode(format, p); });
  }
}

}  // namespace metal
