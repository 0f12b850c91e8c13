#include "relay_shaders.h"

#include <Metal/ShaderFunctions.hpp>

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

struct ThumbnailOut {
  float4 position;
  float2 uv;
};

ThumbnailOut ThumbnailVertex(uint vid, const arguments&) {
  float2 uv(static_cast<float>((vid << 1) & 2), static_cast<float>(vid & 2));
  ThumbnailOut out;
  out.position = float4(uv.x * 2.0f - 1.0f, uv.y * -2.0f + 1.0f, 0.0f, 1.0f);
  out.uv = uv;
  return out;
}

float4 ThumbnailFragment(ThumbnailOut in, const arguments& args) {
  constexpr sampler s(coord::normalized, address::clamp_to_edge, filter::linear);
  return args.texture(0).sample(s, in.uv);
}

float Luma709(float3 rgb) { return 0.2126f * rgb.r + 0.7152f * rgb.g + 0.0722f * rgb.b; }

void FitAndConvert(const thread_position& t, const arguments& args) {
  auto source = args.texture(0);
  auto luma = args.texture<float, access::write>(1);
  auto chroma = args.texture<float, access::write>(2);
  const Geometry& g = args.constant<Geometry>(0);
  uint2 c = t.thread_position_in_grid.xy();
  if (c.x >= chroma.get_width() || c.y >= chroma.get_height()) return;
  constexpr sampler s(coord::pixel, address::clamp_to_edge, filter::linear);
  const float2 origin(g.origin[0], g.origin[1]), size(g.size[0], g.size[1]), offset(g.offset[0], g.offset[1]);
  float3 sum(0.0f);
  for (uint row = 0; row < 2; ++row) {
    for (uint column = 0; column < 2; ++column) {
      uint2 d(c.x * 2 + column, c.y * 2 + row);
      float2 p = (float2(static_cast<float>(d.x), static_cast<float>(d.y)) + 0.5f - offset) / g.scale;
      float3 rgb(0.0f);
      if (p.x >= 0.0f && p.y >= 0.0f && p.x < size.x && p.y < size.y) {
        if (g.topDown == 0) p.y = size.y - p.y;
        rgb = source.sample(s, origin + clamp(p, float2(0.5f), size - 0.5f)).rgb();
      }
      luma.write(float4((16.0f + 219.0f * Luma709(rgb)) / 255.0f), d);
      sum += rgb;
    }
  }
  float3 average = sum / 4.0f;
  float ya = Luma709(average);
  float cb = (average.b - ya) / 1.8556f, cr = (average.r - ya) / 1.5748f;
  chroma.write(float4((cb * 224.0f + 128.0f) / 255.0f, (cr * 224.0f + 128.0f) / 255.0f, 0.0f, 1.0f), c);
}

}  // namespace

void EnsureRelayShadersRegistered() {
  static const MTL::ShaderRegistration vertex = MTL::RegisterVertexFunction("thumbnailVertex", ThumbnailVertex);
  static const MTL::ShaderRegistration fragment =
      MTL::RegisterFragmentFunction<ThumbnailFragment>("thumbnailFragment");
  static const MTL::ShaderRegistration kernel = MTL::RegisterKernelFunction("fitAndConvert", FitAndConvert);
}

}  // namespace FrameRelay
