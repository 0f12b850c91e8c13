// The shader language of the Metal layer: C++ shader functions are written
// against these types the way Metal shading-language code is written against
// <metal_stdlib> (vector types with Metal's sizes and alignment, the common
// math functions, samplers and 2D textures). Shader code says
// `using namespace metal;` and reads almost like its Metal source.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Loops over a vector's components are unrolled, so that the components of a
// shader's vectors stay in registers.
#define QRB_METAL_EACH(i, n) _Pragma("GCC unroll 16") for (int i = 0; i < (n); ++i)

namespace metal {

using uint = std::uint32_t;

// Marks a vector whose every component is written next.
struct uninitialized_t {};
inline constexpr uninitialized_t uninitialized{};
using ushort = std::uint16_t;

// Vector storage with Metal's layout: 2-vectors align to twice the scalar,
// 3- and 4-vectors to four times (so a float4 is 16 bytes, 16-aligned).
template <typename T, int N>
struct vec_storage;
template <typename T>
struct alignas(2 * sizeof(T)) vec_storage<T, 2> {
  union {
    struct { T x, y; };
    struct { T r, g; };
    T v[2];
  };
};
template <typename T>
struct alignas(4 * sizeof(T)) vec_storage<T, 3> {
  union {
    struct { T x, y, z; };
    struct { T r, g, b; };
    T v[3];
  };
};
template <typename T>
struct alignas(4 * sizeof(T)) vec_storage<T, 4> {
  union {
    struct { T x, y, z, w; };
    struct { T r, g, b, a; };
    T v[4];
  };
};

template <typename T, int N>
struct vec : vec_storage<T, N> {
  using vec_storage<T, N>::v;
  constexpr vec() : vec_storage<T, N>{} {}
  constexpr explicit vec(uninitialized_t) {}
  constexpr explicit vec(const T& s) {
    QRB_METAL_EACH(i, N) v[i] = s;
  }
  template <typename... A>
    requires(sizeof...(A) == N && N > 1)
  constexpr vec(const A&... a) {
    // Straight into the components: a temporary array of wide components
    // would be stored and read back in halves, stalling the loads.
    int i = 0;
    ((v[i++] = static_cast<T>(a)), ...);
  }
  // float3(float2, z), float4(float3, w), float4(float2, z, w)
  template <int M, typename... A>
    requires(M < N && M + sizeof...(A) == N)
  constexpr vec(const vec<T, M>& head, const A&... tail) {
    QRB_METAL_EACH(i, M) v[i] = head.v[i];
    int i = M;
    ((v[i++] = static_cast<T>(tail)), ...);
  }
  // float4(float2, float2)
  constexpr vec(const vec<T, 2>& a, const vec<T, 2>& b)
    requires(N == 4)
  {
    v[0] = a.v[0], v[1] = a.v[1], v[2] = b.v[0], v[3] = b.v[1];
  }
  // Converting constructor between element types: float2(uint2(...)).
  template <typename U>
  constexpr explicit vec(const vec<U, N>& o) {
    QRB_METAL_EACH(i, N) v[i] = static_cast<T>(o.v[i]);
  }

  constexpr T& operator[](int i) { return v[i]; }
  constexpr const T& operator[](int i) const { return v[i]; }

  constexpr vec<T, 2> xy() const { return {v[0], v[1]}; }
  constexpr vec<T, 2> yx() const { return {v[1], v[0]}; }
  constexpr vec<T, 3> xyz() const
    requires(N >= 3)
  {
    return {v[0], v[1], v[2]};
  }
  constexpr vec<T, 3> rgb() const
    requires(N >= 3)
  {
    return xyz();
  }
  constexpr vec<T, 4> bgra() const
    requires(N == 4)
  {
    return {v[2], v[1], v[0], v[3]};
  }
};

using float2 = vec<float, 2>;
using float3 = vec<float, 3>;
using float4 = vec<float, 4>;
using int2 = vec<int, 2>;
using int3 = vec<int, 3>;
using int4 = vec<int, 4>;
using uint2 = vec<uint, 2>;
using uint3 = vec<uint, 3>;
using uint4 = vec<uint, 4>;
using ushort2 = vec<ushort, 2>;
using bool2 = vec<bool, 2>;
using bool3 = vec<bool, 3>;
using bool4 = vec<bool, 4>;

static_assert(sizeof(float2) == 8 && alignof(float2) == 8);
static_assert(sizeof(float3) == 16 && alignof(float3) == 16);
static_assert(sizeof(float4) == 16 && alignof(float4) == 16);

// Element-wise operators, vector-vector and vector-scalar in both orders.
#define QRB_METAL_VEC_BINARY(op)                                             \
  template <typename T, int N>                                               \
  constexpr vec<T, N> operator op(const vec<T, N>& a, const vec<T, N>& b) {  \
    vec<T, N> out(uninitialized);                                            \
    QRB_METAL_EACH(i, N) out.v[i] = a.v[i] op b.v[i];                        \
    return out;                                                              \
  }                                                                          \
  template <typename T, int N>                                               \
  constexpr vec<T, N> operator op(const vec<T, N>& a, const T& s) {          \
    return a op vec<T, N>(s);                                                \
  }                                                                          \
  template <typename T, int N>                                               \
  constexpr vec<T, N> operator op(const T& s, const vec<T, N>& a) {          \
    return vec<T, N>(s) op a;                                                \
  }                                                                          \
  template <typename T, int N>                                               \
  constexpr vec<T, N>& operator op##=(vec<T, N>& a, const vec<T, N>& b) {    \
    return a = a op b;                                                       \
  }                                                                          \
  template <typename T, int N>                                               \
  constexpr vec<T, N>& operator op##=(vec<T, N>& a, const T& s) {            \
    return a = a op vec<T, N>(s);                                            \
  }
QRB_METAL_VEC_BINARY(+)
QRB_METAL_VEC_BINARY(-)
QRB_METAL_VEC_BINARY(*)
QRB_METAL_VEC_BINARY(/)
#undef QRB_METAL_VEC_BINARY

template <typename T, int N>
constexpr vec<T, N> operator-(const vec<T, N>& a) {
  vec<T, N> out(uninitialized);
  QRB_METAL_EACH(i, N) out.v[i] = -a.v[i];
  return out;
}

#define QRB_METAL_VEC_COMPARE(op)                                               \
  template <typename T, int N>                                                  \
  constexpr vec<bool, N> operator op(const vec<T, N>& a, const vec<T, N>& b) {  \
    vec<bool, N> out(uninitialized);                                            \
    QRB_METAL_EACH(i, N) out.v[i] = a.v[i] op b.v[i];                           \
    return out;                                                                 \
  }                                                                             \
  template <typename T, int N>                                                  \
  constexpr vec<bool, N> operator op(const vec<T, N>& a, const T& s) {          \
    return a op vec<T, N>(s);                                                   \
  }
QRB_METAL_VEC_COMPARE(<)
QRB_METAL_VEC_COMPARE(<=)
QRB_METAL_VEC_COMPARE(>)
QRB_METAL_VEC_COMPARE(>=)
#undef QRB_METAL_VEC_COMPARE

// Without a branch per element, so that shaders' tests compile to few jumps.
template <int N>
constexpr bool any(const vec<bool, N>& b) {
  bool r = false;
  QRB_METAL_EACH(i, N) r |= b.v[i];
  return r;
}
template <int N>
constexpr bool all(const vec<bool, N>& b) {
  bool r = true;
  QRB_METAL_EACH(i, N) r &= b.v[i];
  return r;
}

// Scalar and element-wise math. Each function exists for float and for
// float vectors, as in Metal.
template <typename F>
constexpr auto map(const F& f, float a) { return f(a); }
template <typename F, int N>
constexpr vec<float, N> map(const F& f, const vec<float, N>& a) {
  vec<float, N> out(uninitialized);
  QRB_METAL_EACH(i, N) out.v[i] = f(a.v[i]);
  return out;
}
template <typename F, int N>
constexpr vec<float, N> map(const F& f, const vec<float, N>& a, const vec<float, N>& b) {
  vec<float, N> out(uninitialized);
  QRB_METAL_EACH(i, N) out.v[i] = f(a.v[i], b.v[i]);
  return out;
}

inline float fract(float x) { return x - std::floor(x); }
inline float saturate(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
inline float clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
inline float mix(float a, float b, float t) { return a + (b - a) * t; }
inline float step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }
inline float smoothstep(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
inline float sign(float x) { return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f); }
using std::abs;
using std::ceil;
using std::cos;
using std::exp;
using std::floor;
using std::fmod;
using std::log;
using std::pow;
using std::round;
using std::sin;
using std::sqrt;
using std::tan;
using std::trunc;
using std::max;
using std::min;

#define QRB_METAL_VEC_UNARY(name, expr)                                   \
  template <int N>                                                        \
  inline vec<float, N> name(const vec<float, N>& a) {                     \
    return map([](float x) { return expr; }, a);                          \
  }
QRB_METAL_VEC_UNARY(fract, fract(x))
QRB_METAL_VEC_UNARY(saturate, saturate(x))
QRB_METAL_VEC_UNARY(floor, std::floor(x))
QRB_METAL_VEC_UNARY(ceil, std::ceil(x))
QRB_METAL_VEC_UNARY(abs, std::fabs(x))
QRB_METAL_VEC_UNARY(sqrt, std::sqrt(x))
QRB_METAL_VEC_UNARY(round, std::round(x))
QRB_METAL_VEC_UNARY(sign, sign(x))
#undef QRB_METAL_VEC_UNARY

template <int N>
inline vec<float, N> min(const vec<float, N>& a, const vec<float, N>& b) {
  return map([](float x, float y) { return std::min(x, y); }, a, b);
}
template <int N>
inline vec<float, N> max(const vec<float, N>& a, const vec<float, N>& b) {
  return map([](float x, float y) { return std::max(x, y); }, a, b);
}
template <int N>
inline vec<float, N> clamp(const vec<float, N>& x, const vec<float, N>& lo, const vec<float, N>& hi) {
  return min(max(x, lo), hi);
}
template <int N>
inline vec<float, N> clamp(const vec<float, N>& x, float lo, float hi) {
  return clamp(x, vec<float, N>(lo), vec<float, N>(hi));
}
template <int N>
inline vec<float, N> mix(const vec<float, N>& a, const vec<float, N>& b, float t) {
  return a + (b - a) * t;
}
template <int N>
inline vec<float, N> mix(const vec<float, N>& a, const vec<float, N>& b, const vec<float, N>& t) {
  return a + (b - a) * t;
}
template <int N>
inline vec<float, N> step(const vec<float, N>& edge, const vec<float, N>& x) {
  return map([](float e, float v) { return step(e, v); }, edge, x);
}
template <int N>
inline vec<float, N> smoothstep(float e0, float e1, const vec<float, N>& x) {
  return map([e0, e1](float v) { return smoothstep(e0, e1, v); }, x);
}
template <typename T, int N>
inline vec<T, N> select(const vec<T, N>& a, const vec<T, N>& b, const vec<bool, N>& c) {
  vec<T, N> out(uninitialized);
  QRB_METAL_EACH(i, N) out.v[i] = c.v[i] ? b.v[i] : a.v[i];
  return out;
}
template <typename T>
inline T select(const T& a, const T& b, bool c) { return c ? b : a; }

template <int N>
inline float dot(const vec<float, N>& a, const vec<float, N>& b) {
  float s = 0;
  QRB_METAL_EACH(i, N) s += a.v[i] * b.v[i];
  return s;
}
template <int N>
inline float length(const vec<float, N>& a) { return std::sqrt(dot(a, a)); }
template <int N>
inline float distance(const vec<float, N>& a, const vec<float, N>& b) { return length(a - b); }
template <int N>
inline vec<float, N> normalize(const vec<float, N>& a) { return a / length(a); }

// Column-major 4x4 matrix: m[c] is column c; m * v transforms a column vector.
struct float4x4 {
  float4 columns[4];
  float4x4() = default;
  explicit float4x4(float diagonal) {
    for (int c = 0; c < 4; ++c) columns[c][c] = diagonal;
  }
  float4x4(const float4& c0, const float4& c1, const float4& c2, const float4& c3) : columns{c0, c1, c2, c3} {}
  float4& operator[](int c) { return columns[c]; }
  const float4& operator[](int c) const { return columns[c]; }
};
inline float4 operator*(const float4x4& m, const float4& v) {
  return m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w;
}
inline float4x4 operator*(const float4x4& a, const float4x4& b) {
  return float4x4(a * b[0], a * b[1], a * b[2], a * b[3]);
}

// Sampler settings, as a constexpr sampler in shader source or a sampler
// state bound by the host.
enum class coord { normalized, pixel };
enum class filter { nearest, linear };
enum class address { clamp_to_edge, mirrored_clamp_to_edge, repeat, mirrored_repeat, clamp_to_zero, clamp_to_border };
enum class border_color { transparent_black, opaque_black, opaque_white };

struct sampler {
  coord coordinates = coord::normalized;
  filter mag_filter = filter::nearest;
  filter min_filter = filter::nearest;
  address s_address = address::clamp_to_edge;
  address t_address = address::clamp_to_edge;
  border_color border = border_color::transparent_black;

  constexpr sampler() = default;
  // Any mix of coord, filter, address and border_color, as in
  // `constexpr sampler s(coord::pixel, address::clamp_to_edge, filter::linear);`
  template <typename... Settings>
  constexpr explicit sampler(Settings... settings) {
    (apply(settings), ...);
  }

 private:
  constexpr void apply(coord c) { coordinates = c; }
  constexpr void apply(filter f) { mag_filter = min_filter = f; }
  constexpr void apply(address a) { s_address = t_address = a; }
  constexpr void apply(border_color b) { border = b; }
};

enum class access { sample, read, write, read_write };

// Texel memory of a bound texture, as the executor hands it to a shader.
struct texture_memory {
  std::uint8_t* bytes = nullptr;
  std::size_t bytes_per_row = 0;
  uint width = 0;
  uint height = 0;
  uint pixel_format = 0;  // an MTL::PixelFormat value
};

// Loads and stores of one texel, converted to and from float4 as Metal does:
// unorm channels map to 0..1 (stores round to nearest), missing channels read
// as 0 and a missing alpha as 1; BGRA8Unorm memory is B, G, R, A.
// They only read memory ([[gnu::pure]]), so the compiler keeps what it has
// read of a shader's arguments across calls to them.
[[gnu::pure]] float4 load_texel(const texture_memory& t, uint x, uint y);
void store_texel(const texture_memory& t, uint x, uint y, float4 value);
// Filtered sample at (u, v), in normalised or pixel coordinates per the sampler.
[[gnu::pure]] float4 sample_texture(const texture_memory& t, const sampler& s, float2 coord);

// Sizes of a texture as floats (a texture is far narrower than 2^31 texels,
// so the signed conversion gives the same value as the unsigned one).
inline float width_of(const texture_memory& t) { return static_cast<float>(static_cast<int>(t.width)); }
inline float height_of(const texture_memory& t) { return static_cast<float>(static_cast<int>(t.height)); }

// Bilinear filtering of BGRA8Unorm memory at texel-space (fx, fy) = the
// sample point less half a texel, whose four texels start at (x0, y0).
inline float4 bilinear_bgra8(const texture_memory& t, int x0, int y0, float fx, float fy) {
  const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
  const std::uint8_t* p0 = t.bytes + static_cast<std::size_t>(y0) * t.bytes_per_row + static_cast<std::size_t>(x0) * 4;
  const std::uint8_t* p1 = p0 + t.bytes_per_row;
  float4 out;
#if defined(__SSE2__)
  // Both texel pairs widened from bytes to 32-bit lanes in memory order (B, G, R, A).
  std::int64_t row0, row1;
  std::memcpy(&row0, p0, 8);
  std::memcpy(&row1, p1, 8);
  const __m128i zero = _mm_setzero_si128();
  const __m128i w0 = _mm_unpacklo_epi8(_mm_cvtsi64_si128(row0), zero);
  const __m128i w1 = _mm_unpacklo_epi8(_mm_cvtsi64_si128(row1), zero);
  const __m128 a00 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w0, zero)), a10 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w0, zero));
  const __m128 a01 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w1, zero)), a11 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w1, zero));
  const __m128 vx = _mm_set1_ps(ax), vy = _mm_set1_ps(ay);
  const __m128 top = _mm_add_ps(a00, _mm_mul_ps(_mm_sub_ps(a10, a00), vx));
  const __m128 bottom = _mm_add_ps(a01, _mm_mul_ps(_mm_sub_ps(a11, a01), vx));
  __m128 v = _mm_mul_ps(_mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), vy)), _mm_set1_ps(1.0f / 255.0f));
  v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
  _mm_storeu_ps(&out.v[0], v);
#else
  float v[4];
  for (int i = 0; i < 4; ++i) {
    const float top = p0[i] + (p0[4 + i] - p0[i]) * ax;
    const float bottom = p1[i] + (p1[4 + i] - p1[i]) * ax;
    v[i] = (top + (bottom - top) * ay) * (1.0f / 255.0f);
  }
  out = float4(v[2], v[1], v[0], v[3]);
#endif
  return out;
}

// The common cases of sampling, inlined into shaders: a BGRA8Unorm texture
// where every texel the filter reads lies inside it, so that no address
// mode applies; bilinear reads four texels, nearest one. False in every
// other case, which sample_texture handles.
inline bool sample_bgra8_inside(const texture_memory& t, const sampler& s, float2 c, float4* out) {
  if (t.pixel_format != 80) return false;
  const bool normalized = s.coordinates == coord::normalized;
  const float x = normalized ? c.x * width_of(t) : c.x;
  const float y = normalized ? c.y * height_of(t) : c.y;
  if (s.mag_filter == filter::linear) {
    const float fx = x - 0.5f, fy = y - 0.5f;
    if (!(fx >= 0.0f && fy >= 0.0f)) return false;  // NaN too
    // From here truncation is floor; a point past the last texel pair, or
    // beyond int range (which truncates to INT_MIN), fails the unsigned test.
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    if (static_cast<uint>(x0) + 1 >= t.width || static_cast<uint>(y0) + 1 >= t.height) return false;
    *out = bilinear_bgra8(t, x0, y0, fx, fy);
    return true;
  }
  if (!(x >= 0.0f && y >= 0.0f)) return false;
  const int xi = static_cast<int>(x), yi = static_cast<int>(y);
  if (static_cast<uint>(xi) >= t.width || static_cast<uint>(yi) >= t.height) return false;
  const std::uint8_t* p = t.bytes + static_cast<std::size_t>(yi) * t.bytes_per_row + static_cast<std::size_t>(xi) * 4;
  constexpr float k = 1.0f / 255.0f;
  *out = float4(p[2] * k, p[1] * k, p[0] * k, p[3] * k);
  return true;
}

template <int W>
struct lanes;
template <int W>
struct lane_mask;

template <typename T = float, access A = access::sample>
class texture2d {
  static_assert(sizeof(T) == sizeof(float), "textures are read as float values");

 public:
  texture2d() = default;
  // Refers to the memory record, which lives in the argument table.
  explicit texture2d(const texture_memory& m) : m_(&m) {}

  uint get_width() const { return m_->width; }
  uint get_height() const { return m_->height; }
  bool is_null() const { return m_->bytes == nullptr; }

  float4 sample(const sampler& s, float2 coord) const {
    float4 out;
    return sample_bgra8_inside(*m_, s, coord, &out) ? out : sample_texture(*m_, s, coord);
  }
  // The same in a shader's generic source: an inactive pixel reads 0.
  float4 sample(const sampler& s, float2 coord, bool active) const { return active ? sample(s, coord) : float4(0.0f); }
  // W pixels at once, those in `active` (ShaderLanes.hpp).
  template <int W>
  vec<lanes<W>, 4> sample(const sampler& s, const vec<lanes<W>, 2>& coord, const lane_mask<W>& active) const;
  template <int W>
  vec<lanes<W>, 4> sample(const sampler& s, const vec<lanes<W>, 2>& coord) const {
    return sample(s, coord, lane_mask<W>(true));
  }
  // This texture and `other` sampled at the same points: the values two
  // sample() calls give (the wide form shares their texel addressing).
  void sample_both(const texture2d& other, const sampler& s, float2 coord, bool active, float4* mine,
                   float4* theirs) const {
    *mine = sample(s, coord, active);
    *theirs = other.sample(s, coord, active);
  }
  template <int W>
  void sample_both(const texture2d& other, const sampler& s, const vec<lanes<W>, 2>& coord,
                   const lane_mask<W>& active, vec<lanes<W>, 4>* mine, vec<lanes<W>, 4>* theirs) const;
  // Reads outside the texture return 0, as Metal leaves them undefined.
  float4 read(uint2 c) const {
    return c.x < m_->width && c.y < m_->height ? load_texel(*m_, c.x, c.y) : float4(0.0f);
  }
  float4 read(ushort2 c) const { return read(uint2(c)); }
  // Writes outside the texture are dropped.
  void write(float4 value, uint2 c) const {
    if (c.x < m_->width && c.y < m_->height) store_texel(*m_, c.x, c.y, value);
  }

 private:
  static constexpr texture_memory kNone{};
  const texture_memory* m_ = &kNone;
};

}  // namespace metal

#include <Metal/ShaderLanes.hpp>
