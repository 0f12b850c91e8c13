// The executor's fast paths against its general ones: the inlined BGRA8
// sampling against the library's sampler, and a fragment function inlined
// into its span loop against the same function called per pixel. Both must
// give the same bits, at edges and odd sizes too.
#include <cmath>
#include <cstring>
#include <limits>

#include "metal_test_support.h"

namespace {

using namespace metal;
using metal_test::MetalTest;
using metal_test::Owned;

// BGRA8 texels with a row stride wider than the row, so that a read past the
// row's end would show in the result.
struct Bgra8Memory {
  std::vector<std::uint8_t> bytes;
  texture_memory memory;
  // Rows `padding` bytes longer than their texels; `seed` varies the bytes.
  Bgra8Memory(uint w, uint h, std::size_t padding = 12, unsigned seed = 11) {
    const std::size_t stride = w * 4 + padding;
    bytes.resize(stride * h);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + seed);
    memory = texture_memory{bytes.data(), stride, w, h, MTL::PixelFormatBGRA8Unorm};
  }
};

bool SameBits(const float4& a, const float4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MetalFastPath, Bgra8SamplingEqualsTheGeneralSampler) {
  const uint sizes[][2] = {{1, 1}, {2, 2}, {7, 5}, {13, 3}};
  const filter filters[] = {filter::nearest, filter::linear};
  const address modes[] = {address::clamp_to_edge, address::repeat, address::clamp_to_zero};
  for (const auto& size : sizes) {
    Bgra8Memory texels(size[0], size[1]);
    const texture2d<float> texture(texels.memory);
    const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
    // Texel-space points from beyond one edge to beyond the other in quarter
    // texels, plus the last points that still have a texel pair to their
    // right or below, and the first that do not.
    std::vector<float> xs, ys;
    for (float t = -1.5f; t <= w + 1.5f; t += 0.25f) xs.push_back(t);
    for (float t = -1.5f; t <= h + 1.5f; t += 0.25f) ys.push_back(t);
    for (float edge : {w - 0.5f, w, w - 1.0f}) {
      xs.push_back(std::nextafter(edge, -1.0f)), xs.push_back(edge), xs.push_back(std::nextafter(edge, 2 * w));
    }
    for (float edge : {h - 0.5f, h, h - 1.0f}) {
      ys.push_back(std::nextafter(edge, -1.0f)), ys.push_back(edge), ys.push_back(std::nextafter(edge, 2 * h));
    }
    ys.push_back(std::numeric_limits<float>::quiet_NaN());
    xs.push_back(std::numeric_limits<float>::infinity());
    xs.push_back(3e9f);
    for (filter f : filters) {
      for (address mode : modes) {
        for (coord c : {coord::pixel, coord::normalized}) {
          const sampler s(c, f, mode);
          for (float x : xs) {
            for (float y : ys) {
              const float2 at = c == coord::pixel ? float2(x, y) : float2(x / w, y / h);
              const float4 fast = texture.sample(s, at), general = sample_texture(texels.memory, s, at);
              ASSERT_TRUE(SameBits(fast, general))
                  << size[0] << "x" << size[1] << " filter " << int(f) << " address " << int(mode) << " coord "
                  << int(c) << " at " << x << "," << y << ": " << fast.x << " vs " << general.x;
            }
          }
        }
      }
    }
  }
}

// The stage record, written over its float type for the shaders that are
// (Out for float, W floats per member for lanes<W>).
template <typename F>
struct OutOf {
  vec<F, 4> position;
  vec<F, 2> uv;
};
using Out = OutOf<float>;

// A quad as a 4-vertex strip over buffer 0's NDC rectangle with uv 0..1;
// buffer 1 holds each corner's w (the clip position is scaled by it, so the
// corners stay in place while the interpolation turns perspective).
Out QuadVertex(uint vid, const arguments& args) {
  const float4& rect = args.constant<float4>(0);
  const float4& w = args.constant<float4>(1);
  const float fx = static_cast<float>(vid & 1), fy = static_cast<float>(vid >> 1);
  const float cw = w[static_cast<int>(vid)];
  return Out{float4(mix(rect.x, rect.z, fx) * cw, mix(rect.y, rect.w, fy) * cw, 0.25f * cw, cw),
             float2(fx * 1.1f - 0.05f, fy * 1.1f - 0.05f)};
}

// Samples twice, as a composition does, and mixes in the window position.
template <typename F>
vec<F, 4> SampleTwiceOf(const OutOf<F>& in, const arguments& args) {
  const vec<F, 4> a = args.texture(0).sample(args.sampler_at(0), in.uv);
  const vec<F, 4> b = args.texture(0).sample(args.sampler_at(0), vec<F, 2>(in.uv.y, 1.0f - in.uv.x));
  return vec<F, 4>(mix(a.xyz(), b.xyz(), 0.375f), in.position.x / 64.0f + in.position.z);
}
float4 SampleTwice(Out in, const arguments& args) { return SampleTwiceOf<float>(in, args); }

const MTL::ShaderRegistration kRegistrations[] = {
    MTL::RegisterVertexFunction("fast_quad", QuadVertex),
    MTL::RegisterFragmentFunction("fast_sample_called", SampleTwice),
    MTL::RegisterFragmentFunction<SampleTwice>("fast_sample_inlined"),
    MTL::RegisterFragmentFunction<SampleTwiceOf<float>, SampleTwiceOf<float_lanes>>("fast_sample_wide"),
};

const char* kSource = R"(
struct Out { float4 position [[position]]; float2 uv; };
vertex Out fast_quad(uint vid [[vertex_id]], constant float4& rect [[buffer(0)]], constant float4& w [[buffer(1)]]) {}
fragment float4 fast_sample_called(Out in [[stage_in]], texture2d<float> t [[texture(0)]], sampler s [[sampler(0)]]) {}
fragment float4 fast_sample_inlined(Out in [[stage_in]], texture2d<float> t [[texture(0)]], sampler s [[sampler(0)]]) {}
fragment float4 fast_sample_wide(Out in [[stage_in]], texture2d<float> t [[texture(0)]], sampler s [[sampler(0)]]) {}
)";

class MetalSpans : public MetalTest {
 protected:
  std::vector<std::uint8_t> Draw(const char* fragment, MTL::PixelFormat format, MTL::SamplerMinMagFilter filter,
                                 const float4& w, const MTL::Viewport& viewport) {
    Owned<MTL::Texture> source(NewTexture(MTL::PixelFormatBGRA8Unorm, 13, 7, MTL::TextureUsageShaderRead));
    std::vector<std::uint8_t> texels(13 * 7 * 4);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 53 + 7);
    source->replaceRegion(MTL::Region::Make2D(0, 0, 13, 7), 0, texels.data(), 13 * 4);
    Owned<MTL::SamplerDescriptor> sd(MTL::SamplerDescriptor::alloc()->init());
    sd->setMinFilter(filter);
    sd->setMagFilter(filter);
    Owned<MTL::SamplerState> sampler(device_->newSamplerState(sd.get()));
    Owned<MTL::RenderPipelineState> pipeline(RenderPipeline(kSource, "fast_quad", fragment, format));
    Owned<MTL::Texture> target(NewTexture(format, 37, 23));
    auto* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(target.get());
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
    auto* cb = queue_->commandBuffer();
    auto* enc = cb->renderCommandEncoder(pass);
    enc->setRenderPipelineState(pipeline.get());
    enc->setViewport(viewport);
    const float4 rect(-0.9f, -0.7f, 0.8f, 0.95f);
    enc->setVertexBytes(&rect, sizeof rect, 0);
    enc->setVertexBytes(&w, sizeof w, 1);
    enc->setFragmentTexture(source.get(), 0);
    enc->setFragmentSamplerState(sampler.get(), 0);
    enc->drawPrimitives(MTL::PrimitiveTypeTriangleStrip, 0, 4);
    enc->endEncoding();
    CommitAndWait(cb);
    EXPECT_EQ(cb->status(), MTL::CommandBufferStatusCompleted);
    return Bytes(target.get());
  }
};

TEST_F(MetalSpans, InlinedFragmentFunctionShadesLikeTheCalledOne) {
  struct Case {
    const char* name;
    float4 w;
  } cases[] = {
      {"w 1 (affine)", float4(1.0f)},
      {"w 3 at every corner", float4(3.0f)},
      {"w varying (perspective)", float4(1.0f, 2.0f, 0.5f, 3.0f)},
  };
  const MTL::Viewport viewports[] = {{0, 0, 37, 23, 0, 1}, {3.25, 1.5, 29, 19, 0, 1}};
  for (const Case& c : cases) {
    for (const MTL::Viewport& vp : viewports) {
      for (MTL::PixelFormat format : {MTL::PixelFormatBGRA8Unorm, MTL::PixelFormatRGBA32Float}) {
        for (MTL::SamplerMinMagFilter filter : {MTL::SamplerMinMagFilterNearest, MTL::SamplerMinMagFilterLinear}) {
          std::vector<std::uint8_t> called = Draw("fast_sample_called", format, filter, c.w, vp);
          std::vector<std::uint8_t> inlined = Draw("fast_sample_inlined", format, filter, c.w, vp);
          std::vector<std::uint8_t> wide = Draw("fast_sample_wide", format, filter, c.w, vp);
          EXPECT_EQ(called, inlined) << c.name << ", viewport x " << vp.originX << ", format " << format
                                     << ", filter " << filter;
          EXPECT_EQ(called, wide) << "wide form: " << c.name << ", viewport x " << vp.originX << ", format "
                                  << format << ", filter " << filter;
          // Some of the target is covered and some is not.
          std::vector<std::uint8_t> empty(called.size(), 0);
          EXPECT_NE(called, empty) << c.name;
        }
      }
    }
  }
}

// The affine span loop (1/w constant along the row, every depth in 0..1)
// steps the attributes in float and stores blocks of colours; the general
// loop interpolates each pixel in double and stores it at once. On spans
// that end before, at and after a block boundary, from odd first columns,
// both must write exactly the span's pixels, with the same bytes in BGRA8
// and attributes within a few float ulps in RGBA32Float.
TEST(MetalSpanLoops, AffineSpanStepsLikeTheGeneralLoop) {
  const std::int64_t counts[] = {1, 2, 63, 64, 65, 130, 1921};
  const std::int64_t firstColumns[] = {0, 7, 1023};
  // Attribute values at the first pixel and per-pixel steps: rising, falling
  // and crossing zero along the span.
  const double starts[2] = {0.013, 0.75}, steps[2] = {1.0 / 997.0, -1.0 / 1500.0};
  const double den = 0.37, invArea = 1.0 / 2.9, zStart = 0.2, zStep = 0.0001;
  auto shade = [](const Out& in, const arguments&) {
    // BGRA8 stores each channel's exact byte: the column, the row, and the
    // first attribute's low bits.
    return float4(std::fmod(in.position.x - 0.5f, 256.0f) / 255.0f, in.position.y / 255.0f,
                  std::floor(in.uv.x * 200.0f) / 255.0f, 1.0f);
  };
  auto attributes = [](const Out& in, const arguments&) { return float4(in.uv.x, in.uv.y, in.position.x, in.position.z); };
  const arguments args;
  for (std::int64_t count : counts) {
    for (std::int64_t x : firstColumns) {
      // Out is 8 floats (the float4 aligns it to 16 bytes): uv and its padding.
      static_assert(sizeof(Out) == 8 * sizeof(float));
      double num[4] = {}, stepNum[4] = {};
      for (int i = 0; i < 2; ++i) num[i] = starts[i] * den, stepNum[i] = steps[i] * den;
      MTL::detail::FragmentSpan span{};
      span.x = x, span.count = count, span.y = 5, span.attributes = 4;
      span.num = num, span.stepNum = stepNum, span.den = den, span.stepDen = 0.0;
      span.zSum = zStart / invArea, span.stepZ = zStep / invArea, span.invArea = invArea;
      span.znear = 0.0, span.zfar = 1.0, span.depthInside = true;
      for (MTL::PixelFormat format : {MTL::PixelFormatBGRA8Unorm, MTL::PixelFormatRGBA32Float}) {
        const std::size_t bpp = format == MTL::PixelFormatBGRA8Unorm ? 4 : 16;
        span.format = format, span.bytesPerPixel = static_cast<std::uint32_t>(bpp);
        // One pixel of margin on each side shows a store outside the span.
        std::vector<std::uint8_t> affine((count + 2) * bpp, 0xA5), general = affine;
        const bool bgra8 = format == MTL::PixelFormatBGRA8Unorm;
        span.out = affine.data() + bpp;
        bgra8 ? MTL::detail::ShadeAffineSpan<Out, 0>(span, args, shade)
              : MTL::detail::ShadeAffineSpan<Out, 0>(span, args, attributes);
        span.out = general.data() + bpp;
        bgra8 ? MTL::detail::ShadePerspectiveSpan<Out, 0>(span, args, shade)
              : MTL::detail::ShadePerspectiveSpan<Out, 0>(span, args, attributes);
        for (std::size_t b = 0; b < bpp; ++b) {
          ASSERT_EQ(affine[b], 0xA5) << "count " << count;
          ASSERT_EQ(affine[(count + 1) * bpp + b], 0xA5) << "count " << count;
        }
        if (bgra8) {
          ASSERT_EQ(affine, general) << "count " << count << ", first column " << x;
          ASSERT_EQ(affine[bpp + (count - 1) * 4 + 2], static_cast<std::uint8_t>((x + count - 1) % 256));
          continue;
        }
        for (std::int64_t k = 0; k < count; ++k) {
          float a[4], g[4];
          std::memcpy(a, affine.data() + (k + 1) * bpp, sizeof a);
          std::memcpy(g, general.data() + (k + 1) * bpp, sizeof g);
          const double kd = static_cast<double>(k);
          const double scale[4] = {std::fabs(starts[0]) + std::fabs(kd * steps[0]),
                                   std::fabs(starts[1]) + std::fabs(kd * steps[1]), 0.0, zStart + kd * zStep};
          for (int c = 0; c < 4; ++c) {
            ASSERT_NEAR(a[c], g[c], 4 * std::numeric_limits<float>::epsilon() * scale[c])
                << "channel " << c << " at pixel " << k << " of " << count << ", first column " << x;
          }
        }
      }
    }
  }
}

// A shader over its float type with per-pixel choices: samples at points
// inside the texture, on its edge texels and beyond them (where the wide
// sampler hands the point to the scalar one), a masked-out sample, math
// functions and selects.
template <typename F>
vec<F, 4> ChoosingShader(const OutOf<F>& in, const arguments& args) {
  const texture2d<float> t = args.texture(0);
  const sampler s = args.sampler_at(0);
  const vec<F, 2> flipped(in.uv.y, 1.0f - in.uv.x);
  const mask_of<F> far = in.uv.x > 1.3f || any(in.uv < -0.2f);
  const vec<F, 4> a = t.sample(s, in.uv);
  const vec<F, 4> b = select(t.sample(s, flipped, !far), vec<F, 4>(float4(0.125f, 0.5f, 0.75f, 1.0f)), far);
  const vec<F, 4> mixed = mix(a, b, 0.375f);
  const vec<F, 4> ring = select(mixed, vec<F, 4>(b.bgra().xyz(), a.w), distance(in.uv, float2(0.5f)) <= 0.3f);
  return vec<F, 4>(ring.xyz(), fract(in.position.x / 64.0f + in.position.z) * ring.w);
}

// The wide loop as the registry builds it: everything it calls inlined, so
// that no lane vector is passed between functions.
[[gnu::flatten]] void ShadeWideSpan(const MTL::detail::FragmentSpan& span, const arguments& args) {
  auto scalar = [](const OutOf<float>& in, const arguments& a) { return ChoosingShader<float>(in, a); };
  auto wide = [](const OutOf<float_lanes>& in, const arguments& a) { return ChoosingShader<float_lanes>(in, a); };
  MTL::detail::ShadeAffineSpanWide<OutOf<float>, OutOf<float_lanes>, kShaderLanes, 0>(span, args, scalar, wide);
}

// The wide span loop against the scalar one: spans of many lengths (below,
// at and beyond a lane group and a block), from odd first columns, over a
// BGRA8 texture with every filter, address mode and coordinate space must
// give the same bytes, and write nothing outside the span.
TEST(MetalSpanLoops, WideSpanShadesLikeTheScalarLoop) {
  const std::int64_t counts[] = {1, 7, 8, 9, 15, 63, 64, 65, 71, 130, 1921};
  const std::int64_t firstColumns[] = {0, 3, 7, 1023};
  Bgra8Memory texels(13, 7);
  arguments args;
  args.textures[0] = texels.memory;
  args.sampler_bound[0] = true;
  // u rises from before the texture to beyond it while v stays inside, so
  // that points reach the last texel column from inside; the flipped point
  // (v, 1 - u) falls across 0.
  const double starts[2] = {-0.07, 0.3}, steps[2] = {1.0 / 997.0, 1.0 / 6000.0};
  const double den = 0.37, invArea = 1.0 / 2.9, zStart = 0.2, zStep = 0.0001;
  auto scalar = [](const OutOf<float>& in, const arguments& a) { return ChoosingShader<float>(in, a); };
  for (filter f : {filter::nearest, filter::linear}) {
    for (address mode : {address::clamp_to_edge, address::repeat, address::clamp_to_zero}) {
      for (coord c : {coord::normalized, coord::pixel}) {
        args.samplers[0] = sampler(c, f, mode);
        // In pixel coordinates uv spans a few texels, edges included.
        const double scale = c == coord::pixel ? 9.0 : 1.0;
        for (std::int64_t count : counts) {
          for (std::int64_t x : firstColumns) {
            double num[4] = {}, stepNum[4] = {};
            for (int i = 0; i < 2; ++i) num[i] = scale * starts[i] * den, stepNum[i] = scale * steps[i] * den;
            MTL::detail::FragmentSpan span{};
            span.x = x, span.count = count, span.y = 5, span.attributes = 4;
            span.num = num, span.stepNum = stepNum, span.den = den, span.stepDen = 0.0;
            span.zSum = zStart / invArea, span.stepZ = zStep / invArea, span.invArea = invArea;
            span.znear = 0.0, span.zfar = 1.0, span.depthInside = true;
            span.format = MTL::PixelFormatBGRA8Unorm, span.bytesPerPixel = 4;
            std::vector<std::uint8_t> one((count + 2) * 4, 0xA5), many = one;
            span.out = one.data() + 4;
            MTL::detail::ShadeAffineSpan<OutOf<float>, 0>(span, args, scalar);
            span.out = many.data() + 4;
            ShadeWideSpan(span, args);
            ASSERT_EQ(one, many) << "count " << count << ", first column " << x << ", filter " << int(f)
                                 << ", address " << int(mode) << ", coord " << int(c);
            for (std::size_t b = 0; b < 4; ++b) {
              ASSERT_EQ(many[b], 0xA5) << "count " << count;
              ASSERT_EQ(many[(count + 1) * 4 + b], 0xA5) << "count " << count;
            }
          }
        }
      }
    }
  }
}

// W points sampled at once and one by one: true when every lane agrees bit
// for bit (inactive lanes read 0), sampled alone and together with `other`
// (whose lanes must match its own scalar samples). Built as the span loops
// are, so that the AVX2 form is the one tested where the CPU has it.
[[gnu::flatten]] QRB_METAL_SPAN_TARGETS bool WideSampleMatches(const texture_memory& memory, const sampler& s,
                                                               const float* xs, const float* ys, unsigned activeBits,
                                                               const texture_memory& other) {
  constexpr int W = kShaderLanes;
  const texture2d<float> texture(memory);
  vec<float_lanes, 2> at;
  lane_mask<W> active(false);
  for (int i = 0; i < W; ++i) {
    at.x.v[i] = xs[i], at.y.v[i] = ys[i];
    active.v[i] = (activeBits >> i) & 1 ? -1 : 0;
  }
  const vec<float_lanes, 4> wide = texture.sample(s, at, active);
  const texture2d<float> second(other);
  vec<float_lanes, 4> mine, theirs;
  texture.sample_both(second, s, at, active, &mine, &theirs);
  for (int i = 0; i < W; ++i) {
    const bool on = (activeBits >> i) & 1;
    const float4 one = on ? texture.sample(s, float2(xs[i], ys[i])) : float4(0.0f);
    const float4 another = on ? second.sample(s, float2(xs[i], ys[i])) : float4(0.0f);
    if (!SameBits(lane_of(wide, i), one) || !SameBits(lane_of(mine, i), one) ||
        !SameBits(lane_of(theirs, i), another))
      return false;
  }
  return true;
}

// Lanes whose points lie along one texel row are read with row loads: W
// consecutive texels when the points are a texel apart, one window of W
// texels otherwise. Against the scalar sampler on a table of odd sizes,
// steps (a texel, below and above one, none, backwards), first columns up to
// the last ones that still have room for the window and past them, offsets
// on and off the texel centres, the last row pair and rows that differ per
// lane, and textures one texel wide or high, which have no texel pair. Each case also samples a second texture at the same points: one of
// the same size (its rows longer, its bytes others), which shares the texel
// addressing, and one a column wider, which does not.
TEST(MetalLanes, RowReadsSampleLikeTheScalarSampler) {
  constexpr int W = kShaderLanes;
  const uint sizes[][2] = {{9, 3}, {17, 5}, {31, 4}, {1921, 3}, {1, 4}, {12, 1}};
  const float steps[] = {1.0f, 0.5f, 0.875f, 1.125f, 2.0f, 0.0f, -1.0f};
  const float offsets[] = {0.5f, 0.5f + 1.0f / 1024.0f, 0.75f, 0.5f - 1.0f / 4096.0f};
  const unsigned actives[] = {(1u << W) - 1, ((1u << W) - 1) & ~(1u << 3)};
  for (const auto& size : sizes) {
    Bgra8Memory texels(size[0], size[1]);
    const Bgra8Memory others[] = {Bgra8Memory(size[0], size[1], 36, 5), Bgra8Memory(size[0] + 1, size[1], 0, 5)};
    const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
    const int width = static_cast<int>(size[0]);
    const int firsts[] = {0, 1, width - W - 2, width - W - 1, width - W, width - 2};
    const float rows[] = {0.5f, 1.25f, h - 1.5f, h - 1.25f, h - 0.5f};
    for (filter f : {filter::linear, filter::nearest}) {
      for (coord c : {coord::pixel, coord::normalized}) {
        const sampler s(c, f, address::clamp_to_edge);
        for (float step : steps) {
          for (int first : firsts) {
            for (float offset : offsets) {
              for (float row : rows) {
                for (float rowStep : {0.0f, 0.3f}) {
                  for (unsigned active : actives) for (const Bgra8Memory& other : others) {
                    float xs[W], ys[W];
                    for (int i = 0; i < W; ++i) {
                      xs[i] = static_cast<float>(first) + offset + step * static_cast<float>(i);
                      ys[i] = row + rowStep * static_cast<float>(i);
                      if (c == coord::normalized) xs[i] /= w, ys[i] /= h;
                    }
                    ASSERT_TRUE(WideSampleMatches(texels.memory, s, xs, ys, active, other.memory))
                        << size[0] << "x" << size[1] << " filter " << int(f) << " coord " << int(c) << " step "
                        << step << " first " << first << " offset " << offset << " row " << row << " row step "
                        << rowStep << " active " << active << " with " << other.memory.width << "x"
                        << other.memory.height;
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}

// The lane operations against the float ones they stand for, lane by lane,
// on values that round differently: the broadcast of a float, the BGRA8 store
// (NaN, negatives, halves, above 1), min and max with NaN, floor of negatives.
[[gnu::flatten]] void CompareLaneOperations() {
  const float values[] = {-1.5f, -0.0f, 0.0f, 0.25f, 0.5f / 255.0f, 1.5f / 255.0f, 0.5f, 0.99999994f, 1.0f,
                          1.0000001f, 254.5f / 255.0f, 3.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), -2.75f, 7.5f};
  constexpr int W = kShaderLanes;
  constexpr int kValues = sizeof values / sizeof values[0];
  for (int first = 0; first < kValues; ++first) {
    vec<float_lanes, 4> colours;
    float_lanes a, b;
    for (int i = 0; i < W; ++i) {
      for (int ch = 0; ch < 4; ++ch) colours.v[ch].v[i] = values[(first + i * 3 + ch * 5) % kValues];
      a.v[i] = values[(first + i) % kValues];
      b.v[i] = values[(first + 2 * i + 1) % kValues];
    }
    // A float broadcast into lanes keeps its bits (-0 and NaN included).
    const float_lanes same(values[first]);
    for (int i = 0; i < W; ++i) {
      EXPECT_EQ(0, std::memcmp(&same.v[i], &values[first], sizeof(float))) << "broadcast of value " << first;
    }
    std::uint8_t wide[4 * W], one[4 * W];
    store_bgra8_lanes(colours, wide);
    for (int i = 0; i < W; ++i) MTL::detail::StoreBgra8(lane_of(colours, i), one + 4 * i);
    EXPECT_EQ(0, std::memcmp(wide, one, sizeof wide)) << "store from value " << first;
    const float_lanes lo = min(a, b), hi = max(a, b), fl = floor(a), fr = fract(a), sat = saturate(b);
    for (int i = 0; i < W; ++i) {
      const float x = a.v[i], y = b.v[i];
      const float expect[] = {std::min(x, y), std::max(x, y), std::floor(x), fract(x), saturate(y)};
      const float got[] = {lo.v[i], hi.v[i], fl.v[i], fr.v[i], sat.v[i]};
      EXPECT_EQ(0, std::memcmp(expect, got, sizeof got)) << "lane " << i << " of values from " << first;
    }
  }
}


TEST(MetalLanes, LaneOperationsMatchTheFloatOnes) { CompareLaneOperations(); }

}  // namespace
