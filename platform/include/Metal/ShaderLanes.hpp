// Several pixels per shader call. A fragment function written as a template
// over its float type runs on one pixel with `float` and on W neighbouring
// pixels of a row with `lanes<W>`: every float of the shader becomes W
// floats, every bool a lane mask. The span loop calls the wide form for full
// groups of pixels and the scalar form for the rest of a span.
//
// Each lane does the operations the scalar form does, in the same order and
// with the same single-precision rounding (no multiply-add is fused), so a
// pixel gets the same bits whichever form shades it. What the scalar form
// decides with `if` per pixel, the generic source says with select() and
// lane masks: both forms compute both sides and keep one per pixel.
//
//   template <typename F>
//   vec<F, 4> shade(Stage<F> in, const arguments& args) {
//     const auto outside = in.uv.x < 0.25f;                  // bool, or a mask
//     const vec<F, 4> colour = args.texture(0).sample(s, in.uv, !outside);
//     return select(colour, vec<F, 4>(float4(0.0f)), outside);
//   }
#pragma once
#include <Metal/ShaderMath.hpp>

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Wide shader functions are called only from their own span loop, which is
// built in the same file for AVX2 and for the baseline together: no 32-byte
// vector crosses a call between code built for different CPUs, so the
// compiler's note that such calls differ between AVX and SSE builds does not
// apply to a file of shaders (the note comes at the end of the file, where the
// functions are emitted, so it stays off to the end).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace metal {

// The lane width the span loops use: 8 floats fill an AVX register; without
// AVX the compiler splits each operation in two SSE ones.
constexpr int kShaderLanes = 8;

// The compiler's vector types of W 32-bit elements.
template <int W>
struct lane_vectors;
template <>
struct lane_vectors<4> {
  typedef float f __attribute__((vector_size(16)));
  typedef std::int32_t i __attribute__((vector_size(16)));
  typedef std::uint32_t u __attribute__((vector_size(16)));
  typedef std::uint64_t q __attribute__((vector_size(16)));
  typedef std::uint8_t b __attribute__((vector_size(16)));
};
template <>
struct lane_vectors<8> {
  typedef float f __attribute__((vector_size(32)));
  typedef std::int32_t i __attribute__((vector_size(32)));
  typedef std::uint32_t u __attribute__((vector_size(32)));
  typedef std::uint64_t q __attribute__((vector_size(32)));
  typedef std::uint8_t b __attribute__((vector_size(32)));
};

template <int W>
struct lane_mask {
  using native = typename lane_vectors<W>::i;
  native v;  // every bit set in a true lane, clear in a false one

  lane_mask() = default;
  lane_mask(bool b) : v(native{} - (b ? 1 : 0)) {}
  explicit lane_mask(const native& n) : v(n) {}
  bool operator[](int i) const { return v[i] != 0; }

  friend lane_mask operator|(const lane_mask& a, const lane_mask& b) { return lane_mask(a.v | b.v); }
  friend lane_mask operator&(const lane_mask& a, const lane_mask& b) { return lane_mask(a.v & b.v); }
  // Per lane, both sides evaluated (shader conditions have no side effects).
  friend lane_mask operator||(const lane_mask& a, const lane_mask& b) { return a | b; }
  friend lane_mask operator&&(const lane_mask& a, const lane_mask& b) { return a & b; }
  friend lane_mask operator!(const lane_mask& a) { return lane_mask(~a.v); }
  lane_mask& operator|=(const lane_mask& b) { return *this = *this | b; }
  lane_mask& operator&=(const lane_mask& b) { return *this = *this & b; }
};

template <int W>
struct lanes {
  using native = typename lane_vectors<W>::f;
  using native_int = typename lane_vectors<W>::i;
  native v;

  lanes() = default;
  lanes(float s) : v(broadcast(s)) {}
  explicit lanes(const native& n) : v(n) {}
  float operator[](int i) const { return v[i]; }
  // 0, 1, .., W - 1
  static lanes iota() {
    lanes out;
    QRB_METAL_EACH(i, W) out.v[i] = static_cast<float>(i);
    return out;
  }

  // One float into every lane, bit for bit. Written as integer lanes plus
  // the float's bits, the compiler makes it one broadcast instruction (and
  // hoists a uniform's out of the span loop); a float vector of W copies
  // becomes W inserts in inlined code, and 0.0f + s would turn -0 into +0.
  static native broadcast(float s) {
    std::int32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    const native_int words = native_int{} + bits;
    native out;
    std::memcpy(&out, &words, sizeof out);
    return out;
  }

  friend lanes operator+(const lanes& a, const lanes& b) { return lanes(a.v + b.v); }
  friend lanes operator-(const lanes& a, const lanes& b) { return lanes(a.v - b.v); }
  friend lanes operator*(const lanes& a, const lanes& b) { return lanes(a.v * b.v); }
  friend lanes operator/(const lanes& a, const lanes& b) { return lanes(a.v / b.v); }
  friend lanes operator-(const lanes& a) { return lanes(-a.v); }
  lanes& operator+=(const lanes& b) { return *this = *this + b; }
  lanes& operator-=(const lanes& b) { return *this = *this - b; }
  lanes& operator*=(const lanes& b) { return *this = *this * b; }
  lanes& operator/=(const lanes& b) { return *this = *this / b; }

  friend lane_mask<W> operator<(const lanes& a, const lanes& b) { return lane_mask<W>(a.v < b.v); }
  friend lane_mask<W> operator<=(const lanes& a, const lanes& b) { return lane_mask<W>(a.v <= b.v); }
  friend lane_mask<W> operator>(const lanes& a, const lanes& b) { return lane_mask<W>(a.v > b.v); }
  friend lane_mask<W> operator>=(const lanes& a, const lanes& b) { return lane_mask<W>(a.v >= b.v); }
};

using float_lanes = lanes<kShaderLanes>;

// The condition type of a shader's float type: bool, or lane_mask<W>.
template <typename F>
using mask_of = decltype(F(0.0f) < F(0.0f));

// Whole-group tests, the same on a scalar bool: a shader returns early when
// every one of its pixels takes the same way.
inline bool every_lane(bool b) { return b; }
inline bool any_lane(bool b) { return b; }
// Bit i set for a true lane i (a true lane has every bit set).
template <int W>
unsigned lane_bits(const lane_mask<W>& m) {
#if defined(__SSE2__)
  unsigned bits = 0;
  QRB_METAL_EACH(h, W / 4) {
    __m128 quarter;
    std::memcpy(&quarter, reinterpret_cast<const char*>(&m.v) + 16 * h, 16);
    bits |= static_cast<unsigned>(_mm_movemask_ps(quarter)) << (4 * h);
  }
  return bits;
#else
  unsigned bits = 0;
  QRB_METAL_EACH(i, W) bits |= static_cast<unsigned>(m.v[i] != 0) << i;
  return bits;
#endif
}
template <int W>
bool every_lane(const lane_mask<W>& m) { return lane_bits(m) == (1u << W) - 1; }
template <int W>
bool any_lane(const lane_mask<W>& m) { return lane_bits(m) != 0; }

// select(a, b, c): b where c holds, a elsewhere, per lane and component.
template <int W>
lanes<W> select(const lanes<W>& a, const lanes<W>& b, const lane_mask<W>& c) {
  return lanes<W>(c.v ? b.v : a.v);
}
template <int W, int N>
vec<lanes<W>, N> select(const vec<lanes<W>, N>& a, const vec<lanes<W>, N>& b, const lane_mask<W>& c) {
  vec<lanes<W>, N> out(uninitialized);
  QRB_METAL_EACH(i, N) out.v[i] = select(a.v[i], b.v[i], c);
  return out;
}

// any() and all() of a vector of lane masks: per lane, over the components.
template <int W, int N>
lane_mask<W> any(const vec<lane_mask<W>, N>& b) {
  lane_mask<W> r = b.v[0];
  _Pragma("GCC unroll 16") for (int i = 1; i < N; ++i) r = r | b.v[i];
  return r;
}
template <int W, int N>
lane_mask<W> all(const vec<lane_mask<W>, N>& b) {
  lane_mask<W> r = b.v[0];
  _Pragma("GCC unroll 16") for (int i = 1; i < N; ++i) r = r & b.v[i];
  return r;
}

// Vectors of lanes with float scalars and float vectors (uniforms).
#define QRB_METAL_LANES_BINARY(op)                                                         \
  template <int W, int N>                                                                  \
  vec<lanes<W>, N> operator op(const vec<lanes<W>, N>& a, float s) {                       \
    return a op vec<lanes<W>, N>(lanes<W>(s));                                             \
  }                                                                                        \
  template <int W, int N>                                                                  \
  vec<lanes<W>, N> operator op(float s, const vec<lanes<W>, N>& a) {                       \
    return vec<lanes<W>, N>(lanes<W>(s)) op a;                                             \
  }                                                                                        \
  template <int W, int N>                                                                  \
  vec<lanes<W>, N> operator op(const vec<lanes<W>, N>& a, const vec<float, N>& b) {        \
    return a op vec<lanes<W>, N>(b);                                                       \
  }                                                                                        \
  template <int W, int N>                                                                  \
  vec<lanes<W>, N> operator op(const vec<float, N>& a, const vec<lanes<W>, N>& b) {        \
    return vec<lanes<W>, N>(a) op b;                                                       \
  }                                                                                        \
  template <int W, int N>                                                                  \
  vec<lanes<W>, N>& operator op##=(vec<lanes<W>, N>& a, const vec<float, N>& b) {          \
    return a = a op b;                                                                     \
  }                                                                                        \
  template <int W, int N>                                                                  \
  vec<lanes<W>, N>& operator op##=(vec<lanes<W>, N>& a, float s) {                         \
    return a = a op s;                                                                     \
  }
QRB_METAL_LANES_BINARY(+)
QRB_METAL_LANES_BINARY(-)
QRB_METAL_LANES_BINARY(*)
QRB_METAL_LANES_BINARY(/)
#undef QRB_METAL_LANES_BINARY

#define QRB_METAL_LANES_COMPARE(op)                                                      \
  template <int W, int N>                                                                \
  vec<lane_mask<W>, N> operator op(const vec<lanes<W>, N>& a, float s) {                 \
    vec<lane_mask<W>, N> out(uninitialized);                                                            \
    QRB_METAL_EACH(i, N) out.v[i] = a.v[i] op lanes<W>(s);                        \
    return out;                                                                          \
  }
QRB_METAL_LANES_COMPARE(<)
QRB_METAL_LANES_COMPARE(<=)
QRB_METAL_LANES_COMPARE(>)
QRB_METAL_LANES_COMPARE(>=)
#undef QRB_METAL_LANES_COMPARE

// The math functions per lane, each lane computing what the float function
// computes.
template <int W, typename F>
lanes<W> map_lanes(const F& f, const lanes<W>& a) {
  lanes<W> out;
  QRB_METAL_EACH(i, W) out.v[i] = f(a.v[i]);
  return out;
}
template <int W>
lanes<W> floor(const lanes<W>& a) { return map_lanes([](float x) { return std::floor(x); }, a); }
template <int W>
lanes<W> sqrt(const lanes<W>& a) { return map_lanes([](float x) { return std::sqrt(x); }, a); }
template <int W>
lanes<W> fract(const lanes<W>& a) { return a - floor(a); }
template <int W>
lanes<W> abs(const lanes<W>& a) { return map_lanes([](float x) { return std::fabs(x); }, a); }
// As std::min / std::max on floats: min(a, b) is b < a ? b : a.
template <int W>
lanes<W> min(const lanes<W>& a, const lanes<W>& b) { return select(a, b, b < a); }
template <int W>
lanes<W> max(const lanes<W>& a, const lanes<W>& b) { return select(a, b, a < b); }
template <int W>
lanes<W> clamp(const lanes<W>& x, float lo, float hi) { return min(max(x, lanes<W>(lo)), lanes<W>(hi)); }
template <int W>
lanes<W> saturate(const lanes<W>& x) { return clamp(x, 0.0f, 1.0f); }
template <int W>
lanes<W> mix(const lanes<W>& a, const lanes<W>& b, const lanes<W>& t) { return a + (b - a) * t; }

template <int W, int N>
vec<lanes<W>, N> mix(const vec<lanes<W>, N>& a, const vec<lanes<W>, N>& b, float t) {
  return a + (b - a) * t;
}
template <int W, int N>
vec<lanes<W>, N> mix(const vec<lanes<W>, N>& a, const vec<lanes<W>, N>& b, const lanes<W>& t) {
  return a + (b - a) * t;
}
template <int W, int N>
lanes<W> dot(const vec<lanes<W>, N>& a, const vec<lanes<W>, N>& b) {
  lanes<W> s(0.0f);
  QRB_METAL_EACH(i, N) s += a.v[i] * b.v[i];
  return s;
}
template <int W, int N>
lanes<W> length(const vec<lanes<W>, N>& a) { return sqrt(dot(a, a)); }
template <int W, int N>
lanes<W> distance(const vec<lanes<W>, N>& a, const vec<float, N>& b) { return length(a - b); }
template <int W, int N>
lanes<W> distance(const vec<lanes<W>, N>& a, const vec<lanes<W>, N>& b) { return length(a - b); }

// One lane of a vector of lanes as a float vector, and back.
template <int W, int N>
vec<float, N> lane_of(const vec<lanes<W>, N>& a, int lane) {
  vec<float, N> out(uninitialized);
  QRB_METAL_EACH(i, N) out.v[i] = a.v[i].v[lane];
  return out;
}
template <int W, int N>
void set_lane(vec<lanes<W>, N>& a, int lane, const vec<float, N>& value) {
  QRB_METAL_EACH(i, N) a.v[i].v[lane] = value.v[i];
}

// A vector of W words, word i from load(i).
template <int W, typename Load, int... I>
[[gnu::always_inline]] inline typename lane_vectors<W>::u gather_words(const Load& load, std::integer_sequence<int, I...>) {
  return typename lane_vectors<W>::u{load(I)...};
}

// The two texel pairs of each lane's bilinear footprint: at byte offset(i)
// and one row below it, split into left and right texels.
template <int W, typename Offset>
void gather_pairs(const std::uint8_t* bytes, std::size_t stride, const Offset& offset,
                  typename lane_vectors<W>::u* t00, typename lane_vectors<W>::u* t10,
                  typename lane_vectors<W>::u* t01, typename lane_vectors<W>::u* t11) {
  using U = typename lane_vectors<W>::u;
  using Pairs = typename lane_vectors<W>::q;
  // Each 64-bit load holds the left texel in its low word (little endian).
  // Inlined always: a 32-byte vector returned from a call would pass
  // differently between the AVX2 and the baseline build of a span loop.
  auto pairs = [&](std::size_t row, int from) __attribute__((always_inline)) {
    auto at = [&](int i) __attribute__((always_inline)) {
      std::uint64_t pair;
      std::memcpy(&pair, bytes + offset(from + i) + row, 8);
      return pair;
    };
    if constexpr (W == 8) {
      return Pairs{at(0), at(1), at(2), at(3)};
    } else {
      return Pairs{at(0), at(1)};
    }
  };
  for (std::size_t row : {std::size_t{0}, stride}) {
    const Pairs a = pairs(row, 0), b = pairs(row, W / 2);
    U ua, ub;
    std::memcpy(&ua, &a, sizeof ua);
    std::memcpy(&ub, &b, sizeof ub);
    U left, right;
    if constexpr (W == 8) {
      left = __builtin_shuffle(ua, ub, U{0, 2, 4, 6, 8, 10, 12, 14});
      right = __builtin_shuffle(ua, ub, U{1, 3, 5, 7, 9, 11, 13, 15});
    } else {
      left = __builtin_shuffle(ua, ub, U{0, 2, 4, 6});
      right = __builtin_shuffle(ua, ub, U{1, 3, 5, 7});
    }
    *(row == 0 ? t00 : t01) = left;
    *(row == 0 ? t10 : t11) = right;
  }
}

// Byte m of each 32-bit word, as an integer. The middle bytes are picked by
// a byte shuffle (one instruction where the CPU has one) rather than a shift
// and a mask; the lowest and highest need only one operation either way.
template <int W>
[[gnu::always_inline]] inline typename lane_vectors<W>::i channel_bytes(const typename lane_vectors<W>::u& words, int m) {
  using Int = typename lane_vectors<W>::i;
  using Bytes = typename lane_vectors<W>::b;
  if (m == 0) return reinterpret_cast<Int>(words & 255u);
  if (m == 3) return reinterpret_cast<Int>(words >> 24);
  // Mask entries from 4 * W pick the zero vector.
  Bytes pick;
  QRB_METAL_EACH(j, 4 * W) pick[j] = static_cast<std::uint8_t>(j % 4 == 0 ? j + (m == 1 ? 1 : 2) : 4 * W);
  const Bytes picked = __builtin_shuffle(reinterpret_cast<const Bytes&>(words), Bytes{}, pick);
  return reinterpret_cast<const Int&>(picked);
}

// The texels of W lanes that read one row of a texture, from columns
// first .. first + W - 1 (each lane's column less the first is `rel`, in
// 0 .. W - 1): one load of the W words from the first column, then each
// lane takes its word. The same words a load per lane gives.
template <int W>
typename lane_vectors<W>::u row_words(const std::uint8_t* from, const typename lane_vectors<W>::i& rel,
                                      bool consecutive) {
  using U = typename lane_vectors<W>::u;
  U words;
  std::memcpy(&words, from, sizeof words);
  if (consecutive) return words;
  return __builtin_shuffle(words, reinterpret_cast<const U&>(rel));
}

// Whether all W lanes are `done` and lie at columns x (and rows y) in one
// row within W columns from lane 0's, and whether they are W consecutive
// columns: then their texels are read by row_words. `rel` gets each lane's
// column less lane 0's.
template <int W>
bool same_row_window(const lane_mask<W>& done, const typename lane_vectors<W>::i& x,
                     const typename lane_vectors<W>::i& y, typename lane_vectors<W>::i* rel, bool* consecutive) {
  using Int = typename lane_vectors<W>::i;
  using U = typename lane_vectors<W>::u;
  Int iota;
  QRB_METAL_EACH(i, W) iota[i] = i;
  *rel = x - x[0];
  const Int sameRow = done.v & (y == y[0]);
  // Consecutive columns, the usual case, take one test.
  *consecutive = lane_bits(lane_mask<W>(sameRow & (*rel == iota))) == (1u << W) - 1;
  if (*consecutive) return true;
  const lane_mask<W> inside(sameRow & (reinterpret_cast<const U&>(*rel) < static_cast<unsigned>(W)));
  return lane_bits(inside) == (1u << W) - 1;
}

// Where W points fall in a BGRA8Unorm texture of one size: the lanes whose
// texels lie inside it (`done`), their first texel and weights, and whether
// all of them read one row pair within W columns (`row`, with `rel` and
// `consecutive` as same_row_window gives them). Textures of the same size
// and format share it.
template <int W>
struct lane_footprint {
  using Int = typename lanes<W>::native_int;
  lane_mask<W> done = lane_mask<W>(false);
  Int x0{}, y0{}, rel{};
  lanes<W> ax = lanes<W>(0.0f), ay = lanes<W>(0.0f);
  bool row = false, consecutive = false;
};

template <int W>
[[gnu::always_inline]] inline lane_footprint<W> footprint_lanes(const texture_memory& t, const sampler& s,
                                                                const vec<lanes<W>, 2>& c,
                                                                const lane_mask<W>& active) {
  using L = lanes<W>;
  using Int = typename L::native_int;
  lane_footprint<W> f;
  if (t.pixel_format != 80) return f;
  const bool normalized = s.coordinates == coord::normalized;
  const L x = normalized ? c.x * L(width_of(t)) : c.x;
  const L y = normalized ? c.y * L(height_of(t)) : c.y;
  if (s.mag_filter == filter::linear) {
    const L fx = x - L(0.5f), fy = y - L(0.5f);
    // The last texel pair starts at width - 2: fx < width - 1 (so no
    // conversion below overflows). NaN fails every comparison.
    f.done = active & (fx >= L(0.0f)) & (fy >= L(0.0f)) & (fx < L(static_cast<float>(t.width) - 1.0f)) &
             (fy < L(static_cast<float>(t.height) - 1.0f));
    f.x0 = __builtin_convertvector(select(L(0.0f), fx, f.done).v, Int);
    f.y0 = __builtin_convertvector(select(L(0.0f), fy, f.done).v, Int);
    f.ax = fx - L(__builtin_convertvector(f.x0, typename L::native));
    f.ay = fy - L(__builtin_convertvector(f.y0, typename L::native));
    // Lanes that all read one row pair, within W columns: four row loads.
    // Lane 0's texels reach column x0 + W, which must lie in the texture.
    f.row = same_row_window<W>(f.done, f.x0, f.y0, &f.rel, &f.consecutive) &&
            static_cast<std::uint32_t>(f.x0[0]) + W < t.width;
  } else {
    f.done = active & (x >= L(0.0f)) & (y >= L(0.0f)) & (x < L(static_cast<float>(t.width))) &
             (y < L(static_cast<float>(t.height)));
    f.x0 = __builtin_convertvector(select(L(0.0f), x, f.done).v, Int);
    f.y0 = __builtin_convertvector(select(L(0.0f), y, f.done).v, Int);
    f.row = same_row_window<W>(f.done, f.x0, f.y0, &f.rel, &f.consecutive) &&
            static_cast<std::uint32_t>(f.x0[0]) + W <= t.width;
  }
  return f;
}

// The filtering of sample_lanes at a footprint of the texture's size.
template <int W>
[[gnu::always_inline]] inline vec<lanes<W>, 4> filter_lanes(const texture_memory& t, const sampler& s,
                                                            const lane_footprint<W>& f, const vec<lanes<W>, 2>& c,
                                                            const lane_mask<W>& active) {
  using L = lanes<W>;
  using Int = typename L::native_int;
  using Unsigned = typename lane_vectors<W>::u;
  vec<L, 4> out(L(0.0f));
  if (t.pixel_format == 80) {
    // Texels as their 32-bit BGRA words; lanes outside read texel (0, 0).
    Unsigned t00{}, t10{}, t01{}, t11{};
    if (s.mag_filter == filter::linear) {
      const std::size_t stride = t.bytes_per_row;
      if (f.row) {
        const std::uint8_t* p = t.bytes + static_cast<std::size_t>(f.y0[0]) * stride + static_cast<std::size_t>(f.x0[0]) * 4;
        t00 = row_words<W>(p, f.rel, f.consecutive);
        t10 = row_words<W>(p + 4, f.rel, f.consecutive);
        t01 = row_words<W>(p + stride, f.rel, f.consecutive);
        t11 = row_words<W>(p + stride + 4, f.rel, f.consecutive);
      } else if (lane_bits(f.done) == 0) {
        // No lane has a texel pair inside: nothing is read (a texture less
        // than two texels wide or high has no pair to read at all).
      } else if (stride * t.height < (std::size_t{1} << 31)) {
        // Byte offsets of each lane's first texel, in 32 bits when the whole
        // texture is below 2 GiB.
        const Int offset = f.y0 * static_cast<std::int32_t>(stride) + f.x0 * 4;
        gather_pairs<W>(t.bytes, stride, [&](int i) { return static_cast<std::size_t>(offset[i]); }, &t00, &t10,
                        &t01, &t11);
      } else {
        gather_pairs<W>(t.bytes, stride,
                        [&](int i) {
                          return static_cast<std::size_t>(f.y0[i]) * stride + static_cast<std::size_t>(f.x0[i]) * 4;
                        },
                        &t00, &t10, &t01, &t11);
      }
    } else {
      if (f.row) {
        t00 = row_words<W>(t.bytes + static_cast<std::size_t>(f.y0[0]) * t.bytes_per_row +
                               static_cast<std::size_t>(f.x0[0]) * 4,
                           f.rel, f.consecutive);
      } else {
        t00 = gather_words<W>([&](int i) {
          std::uint32_t word;
          std::memcpy(&word, t.bytes + static_cast<std::size_t>(f.y0[i]) * t.bytes_per_row +
                                 static_cast<std::size_t>(f.x0[i]) * 4, 4);
          return word;
        }, std::make_integer_sequence<int, W>());
      }
    }
    constexpr float k = 1.0f / 255.0f;
    // Memory channel m (B, G, R, A) is component 2, 1, 0, 3.
    const int component[4] = {2, 1, 0, 3};
    QRB_METAL_EACH(m, 4) {
      auto channel = [m](const Unsigned& texel) {
        return L(__builtin_convertvector(channel_bytes<W>(texel, m), typename L::native));
      };
      const L a00 = channel(t00);
      if (s.mag_filter == filter::linear) {
        const L a10 = channel(t10), a01 = channel(t01), a11 = channel(t11);
        const L top = a00 + (a10 - a00) * f.ax;
        const L bottom = a01 + (a11 - a01) * f.ax;
        out.v[component[m]] = (top + (bottom - top) * f.ay) * L(k);
      } else {
        out.v[component[m]] = a00 * L(k);
      }
    }
  }
  // Every lane of a row footprint is done.
  if (f.row) return out;
  // Lanes left out were filtered from texel (0, 0): they read 0, as the
  // scalar form's inactive pixels do, or get the scalar sampler's value below.
  const unsigned filtered = lane_bits(f.done);
  if (filtered != (1u << W) - 1) {
    QRB_METAL_EACH(i, 4) out.v[i] = select(L(0.0f), out.v[i], f.done);
  }
  const unsigned rest = lane_bits(active & !f.done);
  if (rest != 0) {
    const texture2d<float> scalar(t);
    QRB_METAL_EACH(i, W) {
      if (rest & (1u << i)) set_lane(out, i, scalar.sample(s, lane_of(c, i)));
    }
  }
  return out;
}

// Texture sampling of W points at once, for the lanes in `active`; the
// others read as 0. BGRA8Unorm points whose texels lie inside the texture
// are filtered here, in the operations of bilinear_bgra8 and of the nearest
// read of sample_bgra8_inside; every other point goes to the scalar sampler.
template <int W>
vec<lanes<W>, 4> sample_lanes(const texture_memory& t, const sampler& s, const vec<lanes<W>, 2>& c,
                              const lane_mask<W>& active) {
  return filter_lanes(t, s, footprint_lanes(t, s, c, active), c, active);
}

// Two textures sampled at the same points, each as sample_lanes samples it;
// when they have one size and format, the texel addressing is worked out
// once for both.
template <int W>
void sample_lanes_both(const texture_memory& a, const texture_memory& b, const sampler& s,
                       const vec<lanes<W>, 2>& c, const lane_mask<W>& active, vec<lanes<W>, 4>* fromA,
                       vec<lanes<W>, 4>* fromB) {
  const lane_footprint<W> f = footprint_lanes(a, s, c, active);
  *fromA = filter_lanes(a, s, f, c, active);
  if (a.width == b.width && a.height == b.height && a.pixel_format == b.pixel_format) {
    *fromB = filter_lanes(b, s, f, c, active);
  } else {
    *fromB = sample_lanes(b, s, c, active);
  }
}

// BGRA8Unorm stores of W colours, as StoreBgra8 does each: clamp to 0..1
// (NaN to 0), scale, round to nearest.
template <int W>
void store_bgra8_lanes(const vec<lanes<W>, 4>& c, std::uint8_t* out) {
  using L = lanes<W>;
  using Unsigned = typename lane_vectors<W>::u;
  auto unorm = [](const L& v) {
    const L low(v.v > L(0.0f).v ? v.v : L(0.0f).v);  // NaN is not above 0
    const L high(low.v < L(1.0f).v ? low.v : L(1.0f).v);
    const L scaled = high * L(255.0f) + L(0.5f);
    return __builtin_convertvector(__builtin_convertvector(scaled.v, typename L::native_int), Unsigned);
  };
  const Unsigned words = unorm(c.z) | (unorm(c.y) << 8) | (unorm(c.x) << 16) | (unorm(c.w) << 24);
  std::memcpy(out, &words, sizeof words);
}

template <typename T, access A>
template <int W>
vec<lanes<W>, 4> texture2d<T, A>::sample(const sampler& s, const vec<lanes<W>, 2>& coord,
                                         const lane_mask<W>& active) const {
  return sample_lanes(*m_, s, coord, active);
}

template <typename T, access A>
template <int W>
void texture2d<T, A>::sample_both(const texture2d& other, const sampler& s, const vec<lanes<W>, 2>& coord,
                                  const lane_mask<W>& active, vec<lanes<W>, 4>* mine,
                                  vec<lanes<W>, 4>* theirs) const {
  sample_lanes_both(*m_, *other.m_, s, coord, active, mine, theirs);
}

}  // namespace metal
