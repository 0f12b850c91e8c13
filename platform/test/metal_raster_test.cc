// Rasterisation and sampling conventions of the Metal layer, checked against
// values worked out by hand at pixel centres.
#include <atomic>
#include <cmath>

#include "metal_test_support.h"

namespace {

using namespace metal;
using metal_test::MetalTest;
using metal_test::Owned;

struct UvOut {
  float4 position;
  float2 uv;
};

// One triangle over the whole target; uv runs 0..1 with uv.y = 0 at the bottom.
UvOut FullScreenVertex(uint vid, const arguments&) {
  const float2 positions[3] = {float2(-1.0f, -1.0f), float2(3.0f, -1.0f), float2(-1.0f, 3.0f)};
  const float2 uvs[3] = {float2(0.0f, 0.0f), float2(2.0f, 0.0f), float2(0.0f, 2.0f)};
  return UvOut{float4(positions[vid], 0.0f, 1.0f), uvs[vid]};
}

// A quad as a 4-vertex strip: buffer 0 = NDC rectangle (x0, y0, x1, y1),
// buffer 1 = its texture coordinates (u0, v0, u1, v1).
UvOut QuadVertex(uint vid, const arguments& args) {
  const float4& rect = args.constant<float4>(0);
  const float4& uvRect = args.constant<float4>(1);
  float fx = static_cast<float>(vid & 1), fy = static_cast<float>(vid >> 1);
  return UvOut{float4(mix(rect.x, rect.z, fx), mix(rect.y, rect.w, fy), 0.0f, 1.0f),
               float2(mix(uvRect.x, uvRect.z, fx), mix(uvRect.y, uvRect.w, fy))};
}

// The triangle (or strip) of the window positions in buffer 0, uv its x and y.
UvOut PositionsVertex(uint vid, const arguments& args) {
  const float4 p = args.device_pointer<float4>(0, vid + 1)[vid];
  return UvOut{p, float2(p.x, p.y)};
}

float4 UvFragment(UvOut in, const arguments&) { return float4(in.uv, in.position.x, in.position.y); }

float4 SampleFragment(UvOut in, const arguments& args) {
  return args.texture(0).sample(args.sampler_at(0), in.uv);
}

// Counts how often each pixel is shaded: buffer 0 holds width × height
// counters, buffer 1 the width.
float4 CountFragment(UvOut in, const arguments& args) {
  uint width = args.constant<uint>(1);
  uint x = static_cast<uint>(in.position.x), y = static_cast<uint>(in.position.y);
  uint* counts = args.device_pointer<uint>(0, width * width);
  std::atomic_ref<uint>(counts[y * width + x]).fetch_add(1);
  return float4(1.0f);
}

const MTL::ShaderRegistration kRegistrations[] = {
    MTL::RegisterVertexFunction("raster_full_screen", FullScreenVertex),
    MTL::RegisterVertexFunction("raster_quad", QuadVertex),
    MTL::RegisterVertexFunction("raster_positions", PositionsVertex),
    MTL::RegisterFragmentFunction("raster_uv", UvFragment),
    MTL::RegisterFragmentFunction("raster_sample", SampleFragment),
    MTL::RegisterFragmentFunction("raster_count", CountFragment),
};

const char* kSource = R"(
#include <metal_stdlib>
using namespace metal;
struct UvOut { float4 position [[position]]; float2 uv; };
vertex UvOut raster_full_screen(uint vid [[vertex_id]]) { /* ... */ }
vertex UvOut raster_quad(uint vid [[vertex_id]], constant float4& rect [[buffer(0)]],
                         constant float4& uvRect [[buffer(1)]]) { /* ... */ }
vertex UvOut raster_positions(uint vid [[vertex_id]], constant float4* p [[buffer(0)]]) { /* ... */ }
fragment float4 raster_uv(UvOut in [[stage_in]]) { return float4(in.uv, in.position.xy); }
fragment float4 raster_sample(UvOut in [[stage_in]], texture2d<float> t [[texture(0)]], sampler s [[sampler(0)]]) {
  return t.sample(s, in.uv);
}
fragment float4 raster_count(UvOut in [[stage_in]], device atomic_uint* counts [[buffer(0)]],
                             constant uint& width [[buffer(1)]]) { /* ... */ }
)";

class MetalRaster : public MetalTest {
 protected:
  MTL::SamplerState* Sampler(MTL::SamplerMinMagFilter filter, MTL::SamplerAddressMode mode) {
    Owned<MTL::SamplerDescriptor> d(MTL::SamplerDescriptor::alloc()->init());
    d->setMinFilter(filter);
    d->setMagFilter(filter);
    d->setSAddressMode(mode);
    d->setTAddressMode(mode);
    return device_->newSamplerState(d.get());
  }

  // Renders one pass into target: full-screen triangle, or the quad when rect is given.
  void Draw(MTL::Texture* target, const char* vertex, const char* fragment, MTL::Texture* texture = nullptr,
            MTL::SamplerState* sampler = nullptr, const float4* rect = nullptr, const float4* uvRect = nullptr,
            MTL::Buffer* counts = nullptr, const MTL::Viewport* viewport = nullptr) {
    Owned<MTL::RenderPipelineState> pipeline(RenderPipeline(kSource, vertex, fragment, target->pixelFormat()));
    ASSERT_NE(pipeline.get(), nullptr);
    auto* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(target);
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
    pass->colorAttachments()->object(0)->setClearColor(MTL::ClearColor(-1, -1, -1, -1));
    auto* cb = queue_->commandBuffer();
    auto* enc = cb->renderCommandEncoder(pass);
    enc->setRenderPipelineState(pipeline.get());
    if (viewport) enc->setViewport(*viewport);
    if (texture) enc->setFragmentTexture(texture, 0);
    if (sampler) enc->setFragmentSamplerState(sampler, 0);
    if (rect) {
      enc->setVertexBytes(rect, sizeof(float4), 0);
      enc->setVertexBytes(uvRect, sizeof(float4), 1);
    }
    if (counts) {
      uint width = static_cast<uint>(target->width());
      enc->setFragmentBuffer(counts, 0, 0);
      enc->setFragmentBytes(&width, sizeof width, 1);
    }
    if (rect) {
      enc->drawPrimitives(MTL::PrimitiveTypeTriangleStrip, 0, 4);
    } else {
      enc->drawPrimitives(MTL::PrimitiveTypeTriangle, 0, 3);
    }
    enc->endEncoding();
    CommitAndWait(cb);
    ASSERT_EQ(cb->status(), MTL::CommandBufferStatusCompleted)
        << (cb->error() ? cb->error()->localizedDescription()->utf8String() : "");
  }
};

// uv.x grows to the right, uv.y grows upwards (row 0 of memory is the top),
// and fragments sit at pixel centres.
TEST_F(MetalRaster, FullScreenTriangleInterpolatesAtPixelCentres) {
  Owned<MTL::Texture> target(NewTexture(MTL::PixelFormatRGBA32Float, 8, 4));
  Draw(target.get(), "raster_full_screen", "raster_uv");
  std::vector<float> px = Floats(target.get());
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const float* p = &px[(y * 8 + x) * 4];
      EXPECT_FLOAT_EQ(p[0], (x + 0.5f) / 8) << x << "," << y;
      EXPECT_FLOAT_EQ(p[1], 1.0f - (y + 0.5f) / 4) << x << "," << y;
      EXPECT_FLOAT_EQ(p[2], x + 0.5f);
      EXPECT_FLOAT_EQ(p[3], y + 0.5f);
    }
  }
}

TEST_F(MetalRaster, ViewportPlacesTheTriangleFromTheTopLeft) {
  Owned<MTL::Texture> target(NewTexture(MTL::PixelFormatRGBA32Float, 8, 8));
  MTL::Viewport vp{2, 1, 4, 4, 0, 1};
  Draw(target.get(), "raster_full_screen", "raster_uv", nullptr, nullptr, nullptr, nullptr, nullptr, &vp);
  std::vector<float> px = Floats(target.get());
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const float* p = &px[(y * 8 + x) * 4];
      bool inside = x >= 2 && x < 6 && y >= 1 && y < 5;
      if (!inside) {
        EXPECT_EQ(p[0], -1.0f) << "shaded outside the viewport at " << x << "," << y;
        continue;
      }
      EXPECT_FLOAT_EQ(p[0], (x - 2 + 0.5f) / 4);
      EXPECT_FLOAT_EQ(p[1], 1.0f - (y - 1 + 0.5f) / 4);
    }
  }
}

// A 2x2 texture drawn over 4x4 pixels. Texture row 0 is at v = 0, so with uv.y
// pointing up the picture lands upside down in memory, as it does in Metal.
TEST_F(MetalRaster, NearestAndLinearSamplesMatchHandComputedValues) {
  Owned<MTL::Texture> source(NewTexture(MTL::PixelFormatRGBA32Float, 2, 2, MTL::TextureUsageShaderRead));
  const float texels[2][2] = {{0.0f, 0.4f}, {0.8f, 0.16f}};  // [row][column]
  float rgba[16] = {};
  for (int i = 0; i < 4; ++i) rgba[i * 4] = texels[i / 2][i % 2], rgba[i * 4 + 3] = 1.0f;
  source->replaceRegion(MTL::Region::Make2D(0, 0, 2, 2), 0, rgba, 2 * 16);

  Owned<MTL::SamplerState> nearest(Sampler(MTL::SamplerMinMagFilterNearest, MTL::SamplerAddressModeClampToEdge));
  Owned<MTL::SamplerState> linear(Sampler(MTL::SamplerMinMagFilterLinear, MTL::SamplerAddressModeClampToEdge));
  Owned<MTL::Texture> target(NewTexture(MTL::PixelFormatRGBA32Float, 4, 4));

  // Nearest: u = (x + 0.5) / 4 picks column floor(2u); v = 1 - (y + 0.5) / 4 picks row floor(2v).
  Draw(target.get(), "raster_full_screen", "raster_sample", source.get(), nearest.get());
  std::vector<float> px = Floats(target.get());
  const int rowOf[4] = {1, 1, 0, 0}, columnOf[4] = {0, 0, 1, 1};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_FLOAT_EQ(px[(y * 4 + x) * 4], texels[rowOf[y]][columnOf[x]]) << x << "," << y;

  // Linear: the weight of column 1 is clamp(2u - 0.5, 0, 1), of row 1 clamp(2v - 0.5, 0, 1).
  Draw(target.get(), "raster_full_screen", "raster_sample", source.get(), linear.get());
  px = Floats(target.get());
  const float wx[4] = {0.0f, 0.25f, 0.75f, 1.0f}, wy[4] = {1.0f, 0.75f, 0.25f, 0.0f};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      float top = texels[0][0] * (1 - wx[x]) + texels[0][1] * wx[x];
      float bottom = texels[1][0] * (1 - wx[x]) + texels[1][1] * wx[x];
      EXPECT_NEAR(px[(y * 4 + x) * 4], top * (1 - wy[y]) + bottom * wy[y], 1e-6) << x << "," << y;
      EXPECT_FLOAT_EQ(px[(y * 4 + x) * 4 + 3], 1.0f);
    }
  }
}

// A 2x1 texture (A, B) across six pixels with u from -1 to 2: pixel centres at
// u = -0.75, -0.25, 0.25, 0.75, 1.25, 1.75, i.e. texel indices -2 .. 3.
TEST_F(MetalRaster, AddressModesWrapTexelIndices) {
  Owned<MTL::Texture> source(NewTexture(MTL::PixelFormatR8Unorm, 2, 1, MTL::TextureUsageShaderRead));
  const std::uint8_t ab[2] = {51, 204};  // 0.2 and 0.8
  source->replaceRegion(MTL::Region::Make2D(0, 0, 2, 1), 0, ab, 2);
  Owned<MTL::Texture> target(NewTexture(MTL::PixelFormatRGBA32Float, 6, 1));
  const float A = 0.2f, B = 0.8f;
  struct Case {
    const char* name;
    MTL::SamplerAddressMode mode;
    float expected[6];
  } cases[] = {
      {"clamp to edge", MTL::SamplerAddressModeClampToEdge, {A, A, A, B, B, B}},
      {"repeat", MTL::SamplerAddressModeRepeat, {A, B, A, B, A, B}},
      {"mirror repeat", MTL::SamplerAddressModeMirrorRepeat, {B, A, A, B, B, A}},
      {"clamp to zero", MTL::SamplerAddressModeClampToZero, {0, 0, A, B, 0, 0}},
  };
  const float4 rect(-1.0f, -1.0f, 1.0f, 1.0f), uvRect(-1.0f, 0.0f, 2.0f, 1.0f);
  for (const Case& c : cases) {
    Owned<MTL::SamplerState> sampler(Sampler(MTL::SamplerMinMagFilterNearest, c.mode));
    Draw(target.get(), "raster_quad", "raster_sample", source.get(), sampler.get(), &rect, &uvRect);
    std::vector<float> px = Floats(target.get());
    for (int x = 0; x < 6; ++x) {
      EXPECT_NEAR(px[x * 4], c.expected[x], 1e-6) << c.name << " at pixel " << x;
      EXPECT_FLOAT_EQ(px[x * 4 + 3], 1.0f) << c.name << ": a format without alpha reads alpha 1";
    }
  }
}

// Pixels whose centre lies exactly on an edge belong to the triangle on the
// edge's inner side when the edge is a top or left edge: two triangles
// sharing a diagonal shade every pixel once, and a rectangle whose edges run
// through pixel centres keeps its top and left rows but not its bottom and right.
TEST_F(MetalRaster, TopLeftRuleShadesEachPixelOnce) {
  constexpr uint kSize = 8;
  struct Case {
    const char* name;
    float4 rect;  // NDC
    uint x0, y0, x1, y1;  // covered pixels [x0, x1) x [y0, y1)
  } cases[] = {
      {"whole target", float4(-1.0f, -1.0f, 1.0f, 1.0f), 0, 0, 8, 8},
      // window x 1.5 .. 5.5, window y (top) 2.5 .. 6.5
      {"edges through centres", float4(-0.625f, -0.625f, 0.375f, 0.375f), 1, 2, 5, 6},
  };
  const float4 uvRect(0.0f, 0.0f, 1.0f, 1.0f);
  for (const Case& c : cases) {
    Owned<MTL::Buffer> counts(device_->newBuffer(kSize * kSize * 4, MTL::ResourceStorageModeShared));
    Owned<MTL::Texture> target(NewTexture(MTL::PixelFormatRGBA8Unorm, kSize, kSize));
    Draw(target.get(), "raster_quad", "raster_count", nullptr, nullptr, &c.rect, &uvRect, counts.get());
    const auto* n = static_cast<const uint*>(counts->contents());
    for (uint y = 0; y < kSize; ++y) {
      for (uint x = 0; x < kSize; ++x) {
        uint expected = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1 ? 1 : 0;
        EXPECT_EQ(n[y * kSize + x], expected) << c.name << " at " << x << "," << y;
      }
    }
  }
}

// BGRA8Unorm keeps B, G, R, A in memory; stores clamp and round to nearest.
TEST_F(MetalRaster, Bgra8UnormByteOrderAndRounding) {
  Owned<MTL::Texture> bgra(NewTexture(MTL::PixelFormatBGRA8Unorm, 2, 2));
  Owned<MTL::Texture> rgba(NewTexture(MTL::PixelFormatRGBA8Unorm, 2, 2));
  for (MTL::Texture* t : {bgra.get(), rgba.get()}) {
    auto* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(t);
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
    pass->colorAttachments()->object(0)->setClearColor(MTL::ClearColor(1.5, 0.5, 0.2, 0.75));
    auto* cb = queue_->commandBuffer();
    cb->renderCommandEncoder(pass)->endEncoding();
    CommitAndWait(cb);
  }
  // red 1.5 -> 255, green 0.5 -> 128, blue 0.2 -> 51, alpha 0.75 -> 191
  EXPECT_EQ(Bytes(bgra.get()), std::vector<std::uint8_t>({51, 128, 255, 191, 51, 128, 255, 191, 51, 128, 255, 191,
                                                          51, 128, 255, 191}));
  EXPECT_EQ(Bytes(rgba.get())[0], 255);
  EXPECT_EQ(Bytes(rgba.get())[2], 51);

  // Reading BGRA memory gives red from byte 2.
  const std::uint8_t texel[4] = {10, 20, 30, 40};
  bgra->replaceRegion(MTL::Region::Make2D(1, 1, 1, 1), 0, texel, 4);
  Owned<MTL::SamplerState> nearest(Sampler(MTL::SamplerMinMagFilterNearest, MTL::SamplerAddressModeClampToEdge));
  Owned<MTL::Texture> target(NewTexture(MTL::PixelFormatRGBA32Float, 2, 2));
  Draw(target.get(), "raster_full_screen", "raster_sample", bgra.get(), nearest.get());
  std::vector<float> px = Floats(target.get());
  // Texture row 1 is at v > 0.5, which is output row 0.
  EXPECT_FLOAT_EQ(px[4 + 0], 30 / 255.0f);
  EXPECT_FLOAT_EQ(px[4 + 1], 20 / 255.0f);
  EXPECT_FLOAT_EQ(px[4 + 2], 10 / 255.0f);
  EXPECT_FLOAT_EQ(px[4 + 3], 40 / 255.0f);
}

// A pass's clear, taken over by its first draw, against the same clear in a
// pass of its own followed by the draw in a loading pass: the same bytes,
// whether the draw covers every pixel (and the clear is left out) or leaves
// some to the clear: an edge through the last column's pixel centres (not
// drawn) or the first column's (drawn), a depth beyond 1, a narrower
// viewport or scissor, a vertex behind the eye, and a two-triangle strip.
TEST_F(MetalRaster, FirstDrawTakesOverThePassClear) {
  const float last = 6.0f / 7.0f, first = -6.0f / 7.0f;  // pixel centres 6.5 and 0.5 of 7 columns
  struct Case {
    const char* name;
    std::vector<float4> positions;
    MTL::PrimitiveType type;
    bool narrowViewport, scissor;
  } cases[] = {
      {"full screen", {{-1, -1, 0, 1}, {3, -1, 0, 1}, {-1, 3, 0, 1}}, MTL::PrimitiveTypeTriangle, false, false},
      {"right edge on the last centres", {{-3, -3, 0, 1}, {last, -3, 0, 1}, {last, 9, 0, 1}},
       MTL::PrimitiveTypeTriangle, false, false},
      {"left edge on the first centres", {{first, -3, 0, 1}, {first, 9, 0, 1}, {5, -3, 0, 1}},
       MTL::PrimitiveTypeTriangle, false, false},
      {"a corner left out", {{-1, -1, 0, 1}, {1.2f, -1, 0, 1}, {-1, 1.2f, 0, 1}}, MTL::PrimitiveTypeTriangle, false,
       false},
      {"depth beyond 1", {{-1, -1, 0, 1}, {3, -1, 3, 1}, {-1, 3, 0, 1}}, MTL::PrimitiveTypeTriangle, false, false},
      {"narrow viewport", {{-1, -1, 0, 1}, {3, -1, 0, 1}, {-1, 3, 0, 1}}, MTL::PrimitiveTypeTriangle, true, false},
      {"scissor", {{-1, -1, 0, 1}, {3, -1, 0, 1}, {-1, 3, 0, 1}}, MTL::PrimitiveTypeTriangle, false, true},
      {"behind the eye", {{-1, -1, 0, -1}, {3, -1, 0, 1}, {-1, 3, 0, 1}}, MTL::PrimitiveTypeTriangle, false, false},
      {"strip", {{-1, -1, 0, 1}, {1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1}}, MTL::PrimitiveTypeTriangleStrip, false,
       false},
  };
  Owned<MTL::RenderPipelineState> pipeline(
      RenderPipeline(kSource, "raster_positions", "raster_uv", MTL::PixelFormatBGRA8Unorm));
  ASSERT_NE(pipeline.get(), nullptr);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> results[2];
    for (int separate = 0; separate < 2; ++separate) {
      Owned<MTL::Texture> target(NewTexture(MTL::PixelFormatBGRA8Unorm, 7, 5));
      const std::vector<std::uint8_t> old(7 * 5 * 4, 0x5A);
      target->replaceRegion(MTL::Region::Make2D(0, 0, 7, 5), 0, old.data(), 7 * 4);
      auto* cb = queue_->commandBuffer();
      auto pass = [&](MTL::LoadAction load) {
        auto* d = MTL::RenderPassDescriptor::renderPassDescriptor();
        d->colorAttachments()->object(0)->setTexture(target.get());
        d->colorAttachments()->object(0)->setLoadAction(load);
        d->colorAttachments()->object(0)->setClearColor(MTL::ClearColor(0.25, 0.5, 0.75, 1.0));
        return cb->renderCommandEncoder(d);
      };
      if (separate) pass(MTL::LoadActionClear)->endEncoding();
      auto* enc = pass(separate ? MTL::LoadActionLoad : MTL::LoadActionClear);
      enc->setRenderPipelineState(pipeline.get());
      if (c.narrowViewport) enc->setViewport(MTL::Viewport{0, 0, 6, 5, 0, 1});
      if (c.scissor) enc->setScissorRect(MTL::ScissorRect{0, 1, 7, 4});
      enc->setVertexBytes(c.positions.data(), c.positions.size() * sizeof(float4), 0);
      enc->drawPrimitives(c.type, 0, c.positions.size());
      enc->endEncoding();
      CommitAndWait(cb);
      ASSERT_EQ(cb->status(), MTL::CommandBufferStatusCompleted) << c.name;
      results[separate] = Bytes(target.get());
    }
    EXPECT_EQ(results[0], results[1]) << c.name;
  }
}

}  // namespace
