// The direct conversion program: one full-target triangle that samples a
// biplanar BT.709 limited-range picture (luma, interleaved Cb Cr) with a
// quarter-turn rotation and writes full-range RGB. The Metal layer runs the
// C++ functions below under the names the source text declares.
#include "direct_shader.h"

#include <Metal/ShaderFunctions.hpp>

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

template <typename F>
vec<F, 4> directFragment(const DirectOut<F>& in, const arguments& args) {
  const uint32_t rotation = args.constant<uint32_t>(0);
  const vec<F, 2> uv = Rotated(in.uv, rotation);
  const F y = (args.texture(0).sample(kLinear, uv).x * 255.0f - 16.0f) / 219.0f;
  const vec<F, 4> c = args.texture(1).sample(kLinear, uv);
  const F cb = (c.x * 255.0f - 128.0f) / 224.0f;
  const F cr = (c.y * 255.0f - 128.0f) / 224.0f;
  return vec<F, 4>(y + 1.5748f * cr, y - 0.187324f * cb - 0.468124f * cr, y + 1.8556f * cb, F(1.0f));
}

}  // namespace

void EnsureDirectShaderRegistered() {
  static const MTL::ShaderRegistration vertex = MTL::RegisterVertexFunction("directVertex", directVertex);
  static const MTL::ShaderRegistration fragment =
      MTL::RegisterFragmentFunction<directFragment<float>, directFragment<float_lanes>>("directFragment");
}

}  // namespace qrb::video_source
