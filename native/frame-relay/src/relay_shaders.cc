#include "relay_shaders.h"

#include <Metal/ShaderFunctions.hpp>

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

// The source position of the output pixel column or row `d` (its centre),
// on one axis: false when it falls outside the fitted picture. `flip`
// turns a bottom-up source upright. `*texel` is the texel whose centre the
// position is, or -1 when it lies between texels.
bool SourceAxis(float d, float offset, float inverseScale, float size, float origin, bool flip, float* q, int* texel) {
  float p = (d + 0.5f - offset) * inverseScale;
  if (!(p >= 0.0f && p < size)) return false;
  if (flip) p = size - p;
  *q = origin + clamp(p, 0.5f, size - 0.5f);
  float t = *q - 0.5f;
  *texel = t == std::floor(t) ? static_cast<int>(t) : -1;
  return true;
}

// Plain floats: the hot loop keeps its colours in registers.
struct Colour {
  float r = 0, g = 0, b = 0;
};

float Luma709(const Colour& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// The source colour at source position (qx, qy). A linear sample at a
// texel centre (the usual case of a texture the encoder's own size) has
// weights 1 and 0, so that texel (tx, ty) is read directly.
Colour SourceColour(const Planes& planes, bool direct, const texture2d<float>& source, float qx, float qy, int tx,
                    int ty) {
  constexpr sampler s(coord::pixel, address::clamp_to_edge, filter::linear);
  const texture_memory& m = planes.source;
  float4 texel;
  if (tx >= 0 && ty >= 0 && static_cast<uint>(tx) < m.width && static_cast<uint>(ty) < m.height) {
    if (direct) {
      const std::uint8_t* p = m.bytes + static_cast<std::size_t>(ty) * m.bytes_per_row + static_cast<std::size_t>(tx) * 4;
      constexpr float k = 1.0f / 255.0f;
      return Colour{p[2] * k, p[1] * k, p[0] * k};
    }
    texel = source.read(uint2(static_cast<uint>(tx), static_cast<uint>(ty)));
  } else {
    texel = source.sample(s, float2(qx, qy));
  }
  return Colour{texel.r, texel.g, texel.b};
}

void FitAndConvert(const thread_position& t, const arguments& args) {
  auto source = args.texture(0);
  auto luma = args.texture<float, access::write>(1);
  auto chroma = args.texture<float, access::write>(2);
  const Geometry& g = args.constant<Geometry>(0);
  const Planes planes{args.textures[0], args.textures[1], args.textures[2]};
  const bool direct = planes.Direct();
  const uint cx = t.thread_position_in_grid.x, cy = t.thread_position_in_grid.y;
  if (cx >= chroma.get_width() || cy >= chroma.get_height()) return;
  const float inverseScale = 1.0f / g.scale;
  float qx[2], qy[2];
  int tx[2], ty[2];
  bool inX[2], inY[2];
  for (uint i = 0; i < 2; ++i) {
    inX[i] = SourceAxis(static_cast<float>(cx * 2 + i), g.offset[0], inverseScale, g.size[0], g.origin[0], false,
                        &qx[i], &tx[i]);
    inY[i] = SourceAxis(static_cast<float>(cy * 2 + i), g.offset[1], inverseScale, g.size[1], g.origin[1],
                        g.topDown == 0, &qy[i], &ty[i]);
  }
  Colour sum;
  for (uint row = 0; row < 2; ++row) {
    for (uint column = 0; column < 2; ++column) {
      const uint dx = cx * 2 + column, dy = cy * 2 + row;
      Colour c = inX[column] && inY[row] ? SourceColour(planes, direct, source, qx[column], qy[row], tx[column], ty[row])
                                           : Colour{};
      float y = (16.0f + 219.0f * Luma709(c)) * (1.0f / 255.0f);
      if (direct && dx < planes.luma.width && dy < planes.luma.height) {
        planes.luma.bytes[dy * planes.luma.bytes_per_row + dx] = Unorm8(y);
      } else {
        luma.write(float4(y), uint2(dx, dy));
      }
      sum.r += c.r;
      sum.g += c.g;
      sum.b += c.b;
    }
  }
  const Colour average{sum.r / 4.0f, sum.g / 4.0f, sum.b / 4.0f};
  float ya = Luma709(average);
  float cb = ((average.b - ya) / 1.8556f * 224.0f + 128.0f) / 255.0f;
  float cr = ((average.r - ya) / 1.5748f * 224.0f + 128.0f) / 255.0f;
  if (direct) {
    std::uint8_t* p = planes.chroma.bytes + cy * planes.chroma.bytes_per_row + cx * 2;
    p[0] = Unorm8(cb);
    p[1] = Unorm8(cr);
  } else {
    chroma.write(float4(cb, cr, 0.0f, 1.0f), uint2(cx, cy));
  }
}

}  // namespace

void EnsureRelayShadersRegistered() {
  static const MTL::ShaderRegistration vertex = MTL::RegisterVertexFunction("thumbnailVertex", ThumbnailVertex);
  static const MTL::ShaderRegistration fragment =
      MTL::RegisterFragmentFunction<ThumbnailFragment<float>, ThumbnailFragment<float_lanes>>("thumbnailFragment");
  static const MTL::ShaderRegistration kernel = MTL::RegisterKernelFunction("fitAndConvert", FitAndConvert);
}

}  // namespace FrameRelay
