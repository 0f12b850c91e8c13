// The program shader on the Metal layer against pictures that ffmpeg's own
// filters (scale, pad, crop, transpose, blend, overlay) make from the same
// fixtures: placement, crops, rotation, background, every transition kind at
// one progress, orientation and the premultiplied overlay.
#include "program_shader.h"

#include <Metal/Metal.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qrb_test/ffmpeg.h"
#include "qrb_test/temp_dir.h"

using namespace ProgramCompositor;

namespace {

bool Ffmpeg(const std::string& args) { return qrb_test::ffmpeg_line(args).status == 0; }

constexpr int kSourceW = 32, kSourceH = 24;  // 4:3
constexpr int kOutW = 128, kOutH = 72;       // 16:9

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
};

Image ReadRaw(const std::string& path, int width, int height) {
  std::ifstream in(path, std::ios::binary);
  Image image{width, height, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
  return image;
}

std::string RawInput(const std::string& path, int w, int h) {
  return "-f rawvideo -pix_fmt bgra -s " + std::to_string(w) + "x" + std::to_string(h) + " -i '" + path + "' ";
}

class ProgramShader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new qrb_test::TempDir("qrb-program-shader");
    pool_ = NS::AutoreleasePool::alloc()->init();
    device_ = MTL::CreateSystemDefaultDevice();
    ASSERT_NE(device_, nullptr);
    queue_ = device_->newCommandQueue();
    EnsureProgramShaderRegistered();
    NS::Error* error = nullptr;
    MTL::Library* library =
        device_->newLibrary(NS::String::string(kProgramShaderSource, NS::UTF8StringEncoding), nullptr, &error);
    ASSERT_NE(library, nullptr) << (error ? error->localizedDescription()->utf8String() : "");
    auto* d = MTL::RenderPipelineDescriptor::alloc()->init();
    MTL::Function* vertex = library->newFunction(NS::String::string("stream_vertex", NS::UTF8StringEncoding));
    MTL::Function* fragment = library->newFunction(NS::String::string("stream_fragment", NS::UTF8StringEncoding));
    d->setVertexFunction(vertex);
    d->setFragmentFunction(fragment);
    d->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
    pipeline_ = device_->newRenderPipelineState(d, &error);
    ASSERT_NE(pipeline_, nullptr);
    vertex->release();
    fragment->release();
    d->release();
    library->release();
    auto* sd = MTL::SamplerDescriptor::alloc()->init();
    sd->setMinFilter(MTL::SamplerMinMagFilterLinear);
    sd->setMagFilter(MTL::SamplerMinMagFilterLinear);
    sampler_ = device_->newSamplerState(sd);
    sd->release();

    // Fixtures: two different 4:3 pictures and a premultiplied overlay whose
    // alpha rises from left to right.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=32x24 -frames:v 1 -pix_fmt bgra -f rawvideo '" +
                          (*dir_ / "a.bgra") + "'"));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=32x24 -frames:v 1 -pix_fmt bgra -f rawvideo '" +
                          (*dir_ / "b.bgra") + "'"));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=0x2080ff:size=128x72 -frames:v 1 -vf "
                          "\"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*X/W',premultiply=inplace=1\" "
                          "-pix_fmt bgra -f rawvideo '" + (*dir_ / "o.bgra") + "'"));
    // Two pictures of the output's own size.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=128x72 -frames:v 1 -pix_fmt bgra -f rawvideo '" +
                          (*dir_ / "a_full.bgra") + "'"));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=128x72 -frames:v 1 -pix_fmt bgra -f rawvideo '" +
                          (*dir_ / "b_full.bgra") + "'"));
  }
  static void TearDownTestSuite() {
    sampler_->release();
    pipeline_->release();
    queue_->release();
    device_->release();
    pool_->release();
    delete dir_;
  }

  static MTL::Texture* Upload(const Image& image) {
    auto* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, image.width, image.height, false);
    MTL::Texture* t = device_->newTexture(d);
    t->replaceRegion(MTL::Region(0, 0, image.width, image.height), 0, image.bgra.data(), image.width * 4);
    return t;
  }

  static Image Render(const ProgramUniforms& u, const Image& incoming, const Image* outgoing, const Image* overlay) {
    MTL::Texture* in = Upload(incoming);
    MTL::Texture* out = outgoing ? Upload(*outgoing) : nullptr;
    MTL::Texture* over = overlay ? Upload(*overlay) : nullptr;
    auto* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, kOutW, kOutH, false);
    d->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget);
    MTL::Texture* target = device_->newTexture(d);
    MTL::CommandBuffer* buffer = queue_->commandBuffer();
    auto* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(target);
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
    MTL::RenderCommandEncoder* e = buffer->renderCommandEncoder(pass);
    e->setRenderPipelineState(pipeline_);
    e->setFragmentTexture(in, 0);
    e->setFragmentTexture(over ? over : in, 1);
    e->setFragmentTexture(out ? out : in, 2);
    e->setFragmentSamplerState(sampler_, 0);
    e->setFragmentBytes(&u, sizeof(u), 0);
    e->drawPrimitives(MTL::PrimitiveTypeTriangle, 0, 3);
    e->endEncoding();
    buffer->commit();
    buffer->waitUntilCompleted();
    EXPECT_EQ(buffer->status(), MTL::CommandBufferStatusCompleted);
    Image result{kOutW, kOutH, std::vector<uint8_t>(kOutW * kOutH * 4)};
    target->getBytes(result.bgra.data(), kOutW * 4, MTL::Region(0, 0, kOutW, kOutH), 0);
    for (MTL::Texture* t : {in, out, over, target})
      if (t) t->release();
    return result;
  }

  static qrb_test::TempDir* dir_;
  static NS::AutoreleasePool* pool_;
  static MTL::Device* device_;
  static MTL::CommandQueue* queue_;
  static MTL::RenderPipelineState* pipeline_;
  static MTL::SamplerState* sampler_;
};

qrb_test::TempDir* ProgramShader::dir_;
NS::AutoreleasePool* ProgramShader::pool_;
MTL::Device* ProgramShader::device_;
MTL::CommandQueue* ProgramShader::queue_;
MTL::RenderPipelineState* ProgramShader::pipeline_;
MTL::SamplerState* ProgramShader::sampler_;

struct Case {
  const char* name;
  ProgramTransformOptions incoming;  // placement of the base, output 128x72
  int32_t transition;
  float progress;
  bool topDown;
  bool overlay;
  // ffmpeg graph over [a] (base), [b] (outgoing) and [o] (overlay), ending in [out].
  std::string graph;
};

ProgramTransformOptions Fit(const char* fit) {
  ProgramTransformOptions o;
  o.fit = fit;
  return o;
}

// The two pictures placed with contain: 96x72 in the middle of 128x72.
const std::string kPlaceA = "[a]scale=96:72:flags=bilinear,pad=128:72:16:0:black";
const std::string kPlaceB = "[b]scale=96:72:flags=bilinear,pad=128:72:16:0:black";
std::string Both(const std::string& tail) { return kPlaceB + "[old];" + kPlaceA + "[new];" + tail; }

std::vector<Case> Cases() {
  ProgramTransformOptions half = Fit("contain");
  half.scale = 50;
  ProgramTransformOptions moved = Fit("contain");
  moved.offsetX = 25;
  moved.offsetY = 25;
  ProgramTransformOptions orange = Fit("contain");
  orange.background = "#FF8000";
  ProgramTransformOptions cropped = Fit("contain");
  cropped.cropLeft = 25;
  cropped.cropTop = 50;
  ProgramTransformOptions croppedAway = Fit("contain");
  croppedAway.cropLeft = 60;
  croppedAway.cropRight = 40;
  croppedAway.background = "#FF8000";
  ProgramTransformOptions turned = Fit("contain");
  turned.rotate = 90;
  return {
      {"contain", Fit("contain"), 0, 1, true, false, kPlaceA + "[out]"},
      {"cover", Fit("cover"), 0, 1, true, false, "[a]scale=128:96:flags=bilinear,crop=128:72:0:12[out]"},
      {"stretch", Fit("stretch"), 0, 1, true, false, "[a]scale=128:72:flags=bilinear[out]"},
      {"bottom-up source", Fit("contain"), 0, 1, false, false, "[a]vflip," + kPlaceA.substr(3) + "[out]"},
      {"scale 50%", half, 0, 1, true, false, "[a]scale=48:36:flags=bilinear,pad=128:72:40:18:black[out]"},
      {"offset", moved, 0, 1, true, false,
       "[a]scale=96:72:flags=bilinear,pad=176:90:48:18:black,crop=128:72:0:0[out]"},
      {"background", orange, 0, 1, true, false, "[a]scale=96:72:flags=bilinear,pad=128:72:16:0:0xFF8000[out]"},
      {"crop", cropped, 0, 1, true, false,
       "[a]scale=96:72:flags=bilinear,drawbox=x=0:y=0:w=24:h=72:color=black:t=fill,"
       "drawbox=x=0:y=0:w=96:h=36:color=black:t=fill,pad=128:72:16:0:black[out]"},
      {"crop away", croppedAway, 0, 1, true, false, "color=c=0xFF8000:size=128x72,format=bgra[out]"},
      {"rotate 90", turned, 0, 1, true, false,
       "[a]scale=96:72:flags=bilinear,transpose=clock,crop=72:72:0:12,pad=128:72:28:0:black[out]"},
      {"dissolve", Fit("contain"), 1, 0.25f, true, false,
       Both("[old][new]blend=all_expr='A*0.75+B*0.25'[out]")},
      {"fade-black out", Fit("contain"), 2, 0.25f, true, false,
       kPlaceB + ",colorchannelmixer=rr=0.5:gg=0.5:bb=0.5[out]"},
      {"fade-black in", Fit("contain"), 2, 0.75f, true, false,
       kPlaceA + ",colorchannelmixer=rr=0.5:gg=0.5:bb=0.5[out]"},
      {"wipe-left", Fit("contain"), 3, 0.25f, true, false,
       Both("[new]crop=32:72:0:0[n];[old][n]overlay=0:0:format=rgb[out]")},
      {"wipe-right", Fit("contain"), 4, 0.25f, true, false,
       Both("[new]crop=32:72:96:0[n];[old][n]overlay=96:0:format=rgb[out]")},
      {"wipe-up", Fit("contain"), 5, 0.25f, true, false,
       Both("[new]crop=128:18:0:0[n];[old][n]overlay=0:0:format=rgb[out]")},
      {"wipe-down", Fit("contain"), 6, 0.25f, true, false,
       Both("[new]crop=128:18:0:54[n];[old][n]overlay=0:54:format=rgb[out]")},
      {"iris", Fit("contain"), 7, 0.5f, true, false,
       Both("[old][new]blend=all_expr='if(lte(hypot((X+0.5)/W-0.5,(Y+0.5)/H-0.5),0.36),B,A)'[out]")},
      {"blinds", Fit("contain"), 8, 0.5f, true, false,
       Both("[old][new]blend=all_expr='if(lte(mod(10*(X+0.5)/W,1),0.5),B,A)'[out]")},
      // z = 0.18 + 0.82 p = 0.5: the placed base at half size over the old scene.
      {"zoom", Fit("contain"), 9, 0.32f / 0.82f, true, false,
       kPlaceB + "[old];[a]scale=48:36:flags=bilinear,pad=64:36:8:0:black[z];[old][z]overlay=32:18:format=rgb[out]"},
      {"zoom end", Fit("contain"), 9, 1.0f, true, false, kPlaceA + "[out]"},
      {"overlay", Fit("contain"), 0, 1, true, true,
       kPlaceA + "[s];[s][o]overlay=format=rgb:alpha=premultiplied[out]"},
  };
}

// One ffmpeg run makes every reference: each case's graph gets its own
// copies of the three inputs ([a], [b], [o]) and writes "ref<index>.bgra".
bool MakeReferences(const std::vector<Case>& cases, const qrb_test::TempDir& dir) {
  size_t n = cases.size();
  std::string graph, outputs;
  const char* inputs[] = {"a", "b", "o"};
  for (int i = 0; i < 3; ++i) {
    graph += "[" + std::to_string(i) + ":v]split=" + std::to_string(n);
    for (size_t k = 0; k < n; ++k) graph += std::string("[") + inputs[i] + std::to_string(k) + "]";
    graph += ";";
  }
  for (size_t k = 0; k < n; ++k) {
    std::string g = cases[k].graph;
    for (const char* input : inputs) {
      std::string label = std::string("[") + input + "]";
      std::string own = std::string("[") + input + std::to_string(k) + "]";
      size_t at = g.find(label);
      if (at == std::string::npos)
        g += ";" + own + "nullsink";
      else
        g.replace(at, label.size(), own);
    }
    size_t out = g.find("[out]");
    g.replace(out, 5, "[out" + std::to_string(k) + "]");
    graph += g + (k + 1 < n ? ";" : "");
    outputs += " -map \"[out" + std::to_string(k) + "]\" -frames:v 1 -pix_fmt bgra -f rawvideo '" +
               (dir / ("ref" + std::to_string(k) + ".bgra")) + "'";
  }
  return Ffmpeg(RawInput(dir / "a.bgra", kSourceW, kSourceH) + RawInput(dir / "b.bgra", kSourceW, kSourceH) +
                   RawInput(dir / "o.bgra", kOutW, kOutH) + "-filter_complex \"" + graph + "\"" + outputs);
}

TEST_F(ProgramShader, MatchesFfmpegReferences) {
  Image a = ReadRaw(*dir_ / "a.bgra", kSourceW, kSourceH);
  Image b = ReadRaw(*dir_ / "b.bgra", kSourceW, kSourceH);
  Image o = ReadRaw(*dir_ / "o.bgra", kOutW, kOutH);
  ASSERT_EQ(a.bgra.size(), size_t(kSourceW * kSourceH * 4));
  ASSERT_EQ(o.bgra.size(), size_t(kOutW * kOutH * 4));
  std::vector<Case> cases = Cases();
  ASSERT_TRUE(MakeReferences(cases, *dir_));
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramUniforms u{};
    u.incoming = MakeSceneTransform(ReadProgramTransform(c.incoming, kOutW, kOutH, kSourceW, kSourceH));
    u.outgoing = MakeSceneTransform(ReadProgramTransform(Fit("contain"), kOutW, kOutH, kSourceW, kSourceH));
    u.transitionType = static_cast<uint32_t>(c.transition);
    u.progress = c.progress;
    u.outgoingEnabled = c.transition > 0 ? 1 : 0;
    u.overlayEnabled = c.overlay ? 1 : 0;
    u.incomingTopDown = c.topDown ? 1 : 0;
    u.outgoingTopDown = 1;
    u.overlayTopDown = 1;
    Image shader = Render(u, a, c.transition > 0 ? &b : nullptr, c.overlay ? &o : nullptr);

    std::string out = *dir_ / ("ref" + std::to_string(index++) + ".bgra");
    Image reference = ReadRaw(out, kOutW, kOutH);
    ASSERT_EQ(reference.bgra.size(), shader.bgra.size());

    // Colour channels only: ffmpeg's pad and blend leave alpha as they find it.
    int worst = 0;
    double total = 0;
    int worstAt = 0;
    for (size_t i = 0; i < shader.bgra.size(); ++i) {
      if (i % 4 == 3) continue;
      int d = std::abs(int(shader.bgra[i]) - int(reference.bgra[i]));
      total += d;
      if (d > worst) worst = d, worstAt = int(i / 4);
    }
    double mean = total / (kOutW * kOutH * 3);
    EXPECT_LE(mean, 0.5) << "worst " << worst << " at " << worstAt % kOutW << "," << worstAt / kOutW;
    EXPECT_LE(worst, 2) << "at " << worstAt % kOutW << "," << worstAt / kOutW;
    for (size_t i = 3; i < shader.bgra.size(); i += 4) ASSERT_EQ(shader.bgra[i], 255) << "opaque output";
  }
}

// Two scenes placed alike share one computation of the source point. The
// same placement with a difference in a field the shader never reads (so
// that it is no longer alike byte for byte) takes the path that computes the
// point per scene: both must give the same bytes, for every placement of the
// reference cases, row orders alike and not, a dissolve and the zoom (which
// samples the incoming scene at a second point).
TEST_F(ProgramShader, ScenesPlacedAlikeShadeAsPlacedApart) {
  Image a = ReadRaw(*dir_ / "a.bgra", kSourceW, kSourceH);
  Image b = ReadRaw(*dir_ / "b.bgra", kSourceW, kSourceH);
  ASSERT_EQ(a.bgra.size(), size_t(kSourceW * kSourceH * 4));
  for (const Case& c : Cases()) {
    // Row orders of the incoming and the outgoing scene: alike, or not.
    const uint32_t orders[][2] = {{0, 0}, {1, 1}, {1, 0}};
    for (const auto& order : orders) {
      for (int32_t transition : {kTransitionDissolve, kTransitionZoom}) {
        SCOPED_TRACE(std::string(c.name) + ", row orders " + std::to_string(order[0]) + std::to_string(order[1]) +
                     ", transition " + std::to_string(transition));
        ProgramUniforms u{};
        u.incoming = MakeSceneTransform(ReadProgramTransform(c.incoming, kOutW, kOutH, kSourceW, kSourceH));
        u.outgoing = u.incoming;
        u.outgoing.color = metal::float4(0.5f, 0.25f, 0.75f, 1.0f);  // not part of the placement
        u.transitionType = static_cast<uint32_t>(transition);
        u.progress = 0.375f;
        u.outgoingEnabled = 1;
        u.incomingTopDown = order[0];
        u.outgoingTopDown = order[1];
        const Image alike = Render(u, a, &b, nullptr);
        u.outgoing.fitAndColor.z = -0.0f;
        const Image apart = Render(u, a, &b, nullptr);
        EXPECT_EQ(alike.bgra, apart.bgra);
      }
    }
  }
}

// A scene placed upright at its own size takes a shorter computation of its
// source point. A -0 offset (the same placement, bit for bit not upright)
// takes the general one: both must give the same bytes for sources larger,
// smaller and of the output's own size, odd sizes, the first and last texels
// (a source of one texel, one row, one column), both row orders, output
// aspects of the source's and others, and transitions that sample once, at a
// second point (zoom) and at the same point twice (dissolve).
TEST_F(ProgramShader, UprightScenesShadeAsPlacedGenerally) {
  auto pattern = [](int w, int h, int seed) {
    Image image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
    for (size_t i = 0; i < image.bgra.size(); ++i)
      image.bgra[i] = static_cast<uint8_t>((i * 2654435761u + static_cast<size_t>(seed) * 97u) >> 7);
    return image;
  };
  const int sizes[][2] = {{kOutW, kOutH}, {kOutW + 1, kOutH - 1}, {kOutW - 1, kOutH + 1}, {33, 25},
                          {257, 143}, {1, 1}, {kOutW, 1}, {1, kOutH}, {2, 2}};
  const float aspects[] = {static_cast<float>(kOutW) / kOutH, 1.0f, 0.5625f, 3.0f};
  for (const auto& size : sizes) {
    const Image a = pattern(size[0], size[1], 1), b = pattern(size[0], size[1], 2);
    for (float aspect : aspects) {
      for (uint32_t order : {0u, 1u}) {
        for (ProgramTransition transition : {kTransitionCut, kTransitionDissolve, kTransitionZoom, kTransitionWipeLeft}) {
          SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + ", aspect " +
                       std::to_string(aspect) + ", row order " + std::to_string(order) + ", transition " +
                       std::to_string(transition));
          Transform upright;
          upright.outputAspect = aspect;
          ProgramUniforms u{};
          u.incoming = u.outgoing = MakeSceneTransform(upright);
          u.transitionType = static_cast<uint32_t>(transition);
          u.progress = 0.625f;
          u.outgoingEnabled = transition != kTransitionCut;
          u.incomingTopDown = u.outgoingTopDown = order;
          const Image shortened = Render(u, a, &b, nullptr);
          u.incoming.secondary.y = -0.0f;
          u.outgoing.secondary.y = -0.0f;
          const Image general = Render(u, a, &b, nullptr);
          EXPECT_EQ(shortened.bgra, general.bgra);
        }
      }
    }
  }
}

// A cut of a source of the output's own size, upright, without an outgoing
// scene or an overlay, shows each of its texels in one pixel: its rows as
// they are for a top-down source, upside down for a bottom-up one.
TEST_F(ProgramShader, CutOfASourceAtTheOutputSizeShowsItsTexels) {
  Image source{kOutW, kOutH, std::vector<uint8_t>(static_cast<size_t>(kOutW) * kOutH * 4)};
  for (size_t i = 0; i < source.bgra.size(); ++i) source.bgra[i] = static_cast<uint8_t>((i * 2654435761u) >> 9);
  for (uint32_t topDown : {0u, 1u}) {
    SCOPED_TRACE("top-down " + std::to_string(topDown));
    Transform placement;
    placement.outputAspect = static_cast<float>(kOutW) / kOutH;
    ProgramUniforms u{};
    u.incoming = u.outgoing = MakeSceneTransform(placement);
    u.incomingTopDown = topDown;
    const Image shown = Render(u, source, nullptr, nullptr);
    const size_t row = static_cast<size_t>(kOutW) * 4;
    for (int y = 0; y < kOutH; ++y) {
      const int from = topDown ? y : kOutH - 1 - y;
      ASSERT_TRUE(std::equal(shown.bgra.begin() + y * row, shown.bgra.begin() + (y + 1) * row,
                             source.bgra.begin() + from * row))
          << "row " << y;
    }
  }
}

// Scenes at the output's own size and place sample each texel at its
// centre, which gives the texel: every transition but the zoom, with and
// without the overlay, at any output aspect and row order, mixes the texels
// themselves by the shader's operations, byte for byte.
TEST_F(ProgramShader, TransitionsOfSourcesAtTheOutputSizeMixTheirTexels) {
  const Image a = ReadRaw(*dir_ / "a_full.bgra", kOutW, kOutH);
  const Image b = ReadRaw(*dir_ / "b_full.bgra", kOutW, kOutH);
  const Image o = ReadRaw(*dir_ / "o.bgra", kOutW, kOutH);
  const size_t bytes = static_cast<size_t>(kOutW) * kOutH * 4;
  ASSERT_EQ(a.bgra.size(), bytes);
  ASSERT_EQ(b.bgra.size(), bytes);
  ASSERT_EQ(o.bgra.size(), bytes);
  const struct {
    ProgramTransition type;
    float progress;
  } cases[] = {{kTransitionCut, 1.0f},        {kTransitionDissolve, 0.5f},  {kTransitionDissolve, 0.625f},
               {kTransitionFadeBlack, 0.25f}, {kTransitionFadeBlack, 0.75f}, {kTransitionWipeLeft, 0.25f},
               {kTransitionWipeRight, 0.25f}, {kTransitionWipeUp, 0.25f},   {kTransitionWipeDown, 0.25f},
               {kTransitionIris, 0.5f},       {kTransitionBlinds, 0.5f}};
  constexpr float k = 1.0f / 255.0f;
  auto store = [](float v) {
    const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<uint8_t>(static_cast<int>(clamped * 255.0f + 0.5f));
  };
  for (const auto& c : cases) {
    for (bool overlay : {false, true}) {
      if (c.type == kTransitionCut && !overlay) continue;  // the copy, tested above
      for (uint32_t topDown : {0u, 1u}) {
        for (float aspect : {static_cast<float>(kOutW) / kOutH, 1.0f}) {
          SCOPED_TRACE("transition " + std::to_string(c.type) + " at " + std::to_string(c.progress) + ", overlay " +
                       std::to_string(overlay) + ", top-down " + std::to_string(topDown) + ", aspect " +
                       std::to_string(aspect));
          Transform placement;
          placement.outputAspect = aspect;
          ProgramUniforms u{};
          u.incoming = u.outgoing = MakeSceneTransform(placement);
          u.transitionType = static_cast<uint32_t>(c.type);
          u.progress = c.progress;
          u.outgoingEnabled = c.type != kTransitionCut;
          u.overlayEnabled = overlay;
          u.incomingTopDown = u.outgoingTopDown = topDown;
          u.overlayTopDown = 1;
          const Image shown = Render(u, a, &b, overlay ? &o : nullptr);
          const float p = c.progress;
          int differing = 0, compared = 0;
          std::string first;
          for (int y = 0; y < kOutH; ++y) {
            const int row = topDown ? y : kOutH - 1 - y;
            for (int x = 0; x < kOutW; ++x) {
              // Which scene the pixel shows, by its interpolated coordinate
              // (y up); pixels within rounding of the edge are left out.
              const double dx = (x + 0.5) / kOutW, dy = 1.0 - (y + 0.5) / kOutH;
              double edge = 1.0;  // > 0: the new scene
              switch (c.type) {
                case kTransitionWipeLeft: edge = p - dx; break;
                case kTransitionWipeRight: edge = dx - (1.0 - p); break;
                case kTransitionWipeUp: edge = dy - (1.0 - p); break;
                case kTransitionWipeDown: edge = p - dy; break;
                case kTransitionIris: edge = 0.72 * p - std::hypot(dx - 0.5, dy - 0.5); break;
                case kTransitionBlinds: edge = p - (10.0 * dx - std::floor(10.0 * dx)); break;
                default: break;
              }
              if (std::fabs(edge) < 1e-4) continue;
              const uint8_t* next = &a.bgra[(static_cast<size_t>(row) * kOutW + x) * 4];
              const uint8_t* old = &b.bgra[(static_cast<size_t>(row) * kOutW + x) * 4];
              const uint8_t* over = &o.bgra[(static_cast<size_t>(y) * kOutW + x) * 4];
              const uint8_t* got = &shown.bgra[(static_cast<size_t>(y) * kOutW + x) * 4];
              for (int m = 0; m < 4; ++m) {
                const float n = next[m] * k, ol = old[m] * k;
                float under = n;
                if (c.type == kTransitionDissolve) {
                  under = ol + (n - ol) * p;
                } else if (c.type == kTransitionFadeBlack) {
                  under = m == 3 ? 1.0f : p < 0.5f ? ol * (1.0f - 2.0f * p) : n * (2.0f * (p - 0.5f));
                } else if (c.type != kTransitionCut) {
                  under = edge > 0 ? n : ol;
                }
                const float value = overlay ? over[m] * k + under * (1.0f - over[3] * k) : under;
                ++compared;
                if (got[m] != store(value) && differing++ == 0)
                  first = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(m) + ": " +
                          std::to_string(got[m]) + " for " + std::to_string(store(value));
              }
            }
          }
          EXPECT_GT(compared, kOutW * kOutH * 4 * 9 / 10);
          EXPECT_EQ(differing, 0) << "first at " << first;
        }
      }
    }
  }
}

}  // namespace

namespace {

// Scenes that fill the output upright from sources of other sizes are
// filtered from tables made once per draw: they give the pixels the fragment
// function gives for the same placement (here scaled by one float step, which
// it shades), within its rounding, for sources larger, smaller and of odd
// sizes, with and without the overlay, in transitions that mix and that show
// one scene per pixel.
TEST_F(ProgramShader, FilteredScenesShadeAsTheFragmentFunction) {
  const Image o = ReadRaw(*dir_ / "o.bgra", kOutW, kOutH);
  ASSERT_EQ(o.bgra.size(), size_t(kOutW * kOutH * 4));
  const int sizes[][2] = {{97, 55}, {200, 113}, {33, 25}, {kOutW, kOutH - 1}};
  for (const auto& size : sizes) {
    Image a{size[0], size[1], std::vector<uint8_t>(static_cast<size_t>(size[0]) * size[1] * 4)};
    for (size_t i = 0; i < a.bgra.size(); ++i) a.bgra[i] = static_cast<uint8_t>((i * 2654435761u) >> 11);
    const Image b = ReadRaw(*dir_ / "a_full.bgra", kOutW, kOutH);  // the outgoing scene at the output's size
    for (ProgramTransition transition : {kTransitionCut, kTransitionDissolve, kTransitionWipeLeft, kTransitionIris}) {
      for (bool overlay : {false, true}) {
        for (uint32_t topDown : {0u, 1u}) {
          SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + ", transition " +
                       std::to_string(transition) + ", overlay " + std::to_string(overlay) + ", top-down " +
                       std::to_string(topDown));
          Transform placement;
          placement.outputAspect = static_cast<float>(kOutW) / kOutH;
          ProgramUniforms u{};
          u.incoming = u.outgoing = MakeSceneTransform(placement);
          u.transitionType = static_cast<uint32_t>(transition);
          u.progress = 0.375f;
          u.outgoingEnabled = transition != kTransitionCut;
          u.overlayEnabled = overlay;
          u.incomingTopDown = topDown;
          u.outgoingTopDown = u.overlayTopDown = 1;
          const Image planned = Render(u, a, &b, overlay ? &o : nullptr);
          u.incoming.primary.w = std::nextafter(1.0f, 2.0f);
          const Image shaded = Render(u, a, &b, overlay ? &o : nullptr);
          int worst = 0, differing = 0;
          for (size_t i = 0; i < planned.bgra.size(); ++i) {
            const int d = std::abs(int(planned.bgra[i]) - int(shaded.bgra[i]));
            worst = std::max(worst, d);
            differing += d != 0;
          }
          EXPECT_LE(worst, 1);
          EXPECT_LE(differing, static_cast<int>(planned.bgra.size() / 100)) << "bytes a level apart";
        }
      }
    }
  }
}

}  // namespace
