// The direct conversion program: one full-target triangle that samples a
// biplanar BT.709 limited-range picture (luma, interleaved Cb Cr) with a
// quarter-turn rotation and writes full-range RGB. The Metal layer runs the
// C++ functions below under the names the source text declares, and the
// fragment function's draws without a quarter turn through its fixed-point
// plan (direct_rows.h).
#include "direct_shader.h"

#include "direct_rows.h"

#include <Metal/ShaderFunctions.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qrb::video_source {

using namespace metal;

const char* const kDirectShaderSource = R"msl(
#include <metal_stdlib>
using namespace metal;

struct DirectOut {
  float4 position [[position]];
  float2 uv;
};

vertex DirectOut directVertex(uint vid [[vertex_id]]) {
  float2 uv = float2(2.0 * float(vid & 1u), 2.0 * float((vid >> 1) & 1u));
  DirectOut out;
  out.position = float4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0, 1.0);
  out.uv = uv;
  return out;
}

fragment float4 directFragment(DirectOut in [[stage_in]],
                               texture2d<float> luma [[texture(0)]],
                               texture2d<float> chroma [[texture(1)]],
                               constant uint& rotation [[buffer(0)]]) {
  constexpr sampler s(coord::normalized, address::clamp_to_edge, filter::linear);
  float2 uv = in.uv;
  if (rotation == 90u) uv = float2(uv.y, 1.0 - uv.x);
  else if (rotation == 180u) uv = float2(1.0 - uv.x, 1.0 - uv.y);
  else if (rotation == 270u) uv = float2(1.0 - uv.y, uv.x);
  float y = (luma.sample(s, uv).r * 255.0 - 16.0) / 219.0;
  float2 c = chroma.sample(s, uv).rg * 255.0;
  float cb = (c.x - 128.0) / 224.0;
  float cr = (c.y - 128.0) / 224.0;
  return float4(y + 1.5748 * cr, y - 0.187324 * cb - 0.468124 * cr, y + 1.8556 * cb, 1.0);
}
)msl";

namespace {

template <typename F>
struct DirectOut {
  vec<F, 4> position;
  vec<F, 2> uv;
};

DirectOut<float> directVertex(uint vid, const arguments&) {
  const float2 uv(2.0f * float(vid & 1u), 2.0f * float((vid >> 1) & 1u));
  DirectOut<float> out;
  out.position = float4(2.0f * uv.x - 1.0f, 1.0f - 2.0f * uv.y, 0.0f, 1.0f);
  out.uv = uv;
  return out;
}

constexpr sampler kLinear(coord::normalized, address::clamp_to_edge, filter::linear);

template <typename F>
vec<F, 2> Rotated(const vec<F, 2>& uv, uint32_t rotation) {
  if (rotation == 90u) return vec<F, 2>(uv.y, 1.0f - uv.x);
  if (rotation == 180u) return vec<F, 2>(1.0f - uv.x, 1.0f - uv.y);
  if (rotation == 270u) return vec<F, 2>(1.0f - uv.y, uv.x);
  return uv;
}

// The linear, clamp-to-edge sample of `C`-channel 8-bit unorm memory at
// normalised (u, v), as the sampler gives it, read straight from the plane:
// the planes are known, so no texel goes through the general format path.
template <int C>
void PlaneSample(const texture_memory& t, float u, float v, float* out) {
  const int w = static_cast<int>(t.width), h = static_cast<int>(t.height);
  // Clamped to the edge texels' centres first, so that the truncation below
  // is the floor (and no libm call is made per texel).
  const float x = std::clamp(u * static_cast<float>(w) - 0.5f, 0.0f, static_cast<float>(w - 1));
  const float y = std::clamp(v * static_cast<float>(h) - 0.5f, 0.0f, static_cast<float>(h - 1));
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const float ax = x - static_cast<float>(x0), ay = y - static_cast<float>(y0);
  const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const std::uint8_t* top = t.bytes + static_cast<std::size_t>(y0) * t.bytes_per_row;
  const std::uint8_t* bottom = t.bytes + static_cast<std::size_t>(y1) * t.bytes_per_row;
  for (int c = 0; c < C; ++c) {
    const float a = top[x0 * C + c], b = top[x1 * C + c], d = bottom[x0 * C + c], e = bottom[x1 * C + c];
    const float upper = a + ax * (b - a), lower = d + ax * (e - d);
    out[c] = (upper + ay * (lower - upper)) * (1.0f / 255.0f);
  }
}

// Y, Cb and Cr (0..1) at each lane's point.
void SamplePlanes(const arguments& args, float u, float v, float& y, float& cb, float& cr) {
  float c[2];
  PlaneSample<1>(args.textures[0], u, v, &y);
  PlaneSample<2>(args.textures[1], u, v, c);
  cb = c[0];
  cr = c[1];
}

// PlaneSample for every lane at once: the coordinates and weights as
// vectors, only the texel reads one lane at a time.
template <int C, int W>
void PlaneSample(const texture_memory& t, const lanes<W>& u, const lanes<W>& v, lanes<W>* out) {
  using F = typename lanes<W>::native;
  using I = typename lanes<W>::native_int;
  const int w = static_cast<int>(t.width), h = static_cast<int>(t.height);
  F x = u.v * static_cast<float>(w) - 0.5f, y = v.v * static_cast<float>(h) - 0.5f;
  x = x < 0.0f ? F{} : x;
  y = y < 0.0f ? F{} : y;
  x = x > static_cast<float>(w - 1) ? F{} + static_cast<float>(w - 1) : x;
  y = y > static_cast<float>(h - 1) ? F{} + static_cast<float>(h - 1) : y;
  const I x0 = __builtin_convertvector(x, I), y0 = __builtin_convertvector(y, I);
  const F ax = x - __builtin_convertvector(x0, F), ay = y - __builtin_convertvector(y0, F);
  // A comparison is -1 where it holds: one texel on, unless at the edge.
  const I x1 = x0 - (x0 < w - 1), y1 = y0 - (y0 < h - 1);
  F a[C], b[C], d[C], e[C];
  for (int i = 0; i < W; ++i) {
    const std::uint8_t* top = t.bytes + static_cast<std::size_t>(y0[i]) * t.bytes_per_row;
    const std::uint8_t* bottom = t.bytes + static_cast<std::size_t>(y1[i]) * t.bytes_per_row;
    for (int c = 0; c < C; ++c) {
      a[c][i] = top[x0[i] * C + c];
      b[c][i] = top[x1[i] * C + c];
      d[c][i] = bottom[x0[i] * C + c];
      e[c][i] = bottom[x1[i] * C + c];
    }
  }
  for (int c = 0; c < C; ++c) {
    const F upper = a[c] + ax * (b[c] - a[c]), lower = d[c] + ax * (e[c] - d[c]);
    out[c] = lanes<W>((upper + ay * (lower - upper)) * (1.0f / 255.0f));
  }
}

template <int W>
void SamplePlanes(const arguments& args, const lanes<W>& u, const lanes<W>& v, lanes<W>& y, lanes<W>& cb,
                  lanes<W>& cr) {
  lanes<W> c[2];
  PlaneSample<1>(args.textures[0], u, v, &y);
  PlaneSample<2>(args.textures[1], u, v, c);
  cb = c[0];
  cr = c[1];
}

template <typename F>
vec<F, 4> directFragment(const DirectOut<F>& in, const arguments& args) {
  const uint32_t rotation = args.constant<uint32_t>(0);
  const vec<F, 2> uv = Rotated(in.uv, rotation);
  F y, cb, cr;
  if (BiplanarPlanesBound(args)) {
    SamplePlanes(args, uv.x, uv.y, y, cb, cr);
  } else {
    y = args.texture(0).sample(kLinear, uv).x;
    const vec<F, 4> c = args.texture(1).sample(kLinear, uv);
    cb = c.x;
    cr = c.y;
  }
  y = (y * 255.0f - 16.0f) / 219.0f;
  cb = (cb * 255.0f - 128.0f) / 224.0f;
  cr = (cr * 255.0f - 128.0f) / 224.0f;
  return vec<F, 4>(y + 1.5748f * cr, y - 0.187324f * cb - 0.468124f * cr, y + 1.8556f * cb, F(1.0f));
}

}  // namespace

void EnsureDirectShaderRegistered() {
  static const MTL::ShaderRegistration vertex = MTL::RegisterVertexFunction("directVertex", directVertex);
  static const MTL::ShaderRegistration fragment =
      MTL::RegisterFragmentFunction<directFragment<float>, directFragment<float_lanes>>("directFragment", PlanDirectRows);
}

}  // namespace qrb::video_source
