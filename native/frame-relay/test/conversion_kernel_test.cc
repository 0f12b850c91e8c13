// The encoder's BGRA to 4:2:0 conversion kernel run through Metal, against
// the conversion worked out pixel by pixel here from the sampler: whole
// rows converted at once (four samples at a time where every pixel is a
// whole source texel) give the codes the per-pixel formulas give, for
// pictures the encoder's size, pillar- and letter-boxed, scaled, cut from
// a larger surface and bottom-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "frame_provider/bgra_surface.h"
#include "metal_objects.h"
#include "relay_shaders.h"

namespace FrameRelay {
namespace {

struct Case {
  const char* name;
  int surfaceWidth, surfaceHeight;  // the BGRA source surface
  int x, y, width, height;          // its rectangle that is converted
  int outWidth, outHeight;          // the encoder's size
  bool topDown;
};

// Code values the kernel may differ by: it folds the formulas' constants
// together, as a GPU compiler does, which may round a code the other way.
constexpr int kRounding = 1;

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The geometry as the encoder's submit works it out.
Geometry GeometryFor(const Case& c) {
  float scale = std::min(static_cast<float>(c.outWidth) / c.width, static_cast<float>(c.outHeight) / c.height);
  return Geometry{.origin = {static_cast<float>(c.x), static_cast<float>(c.y)},
                  .size = {static_cast<float>(c.width), static_cast<float>(c.height)},
                  .offset = {(c.outWidth - scale * c.width) / 2, (c.outHeight - scale * c.height) / 2},
                  .scale = scale,
                  .topDown = c.topDown ? 1u : 0u};
}

// A unorm8 store: clamped, to nearest.
uint8_t Code(float v) {
  if (!(v > 0.0f)) return 0;
  return v >= 1.0f ? 255 : static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// Each pixel from its own source position, sampled linearly with clamping
// at the edges; black outside the fitted picture.
void Reference(const Case& c, const Geometry& g, const metal::texture_memory& source, std::vector<uint8_t>* luma,
               std::vector<uint8_t>* chroma) {
  constexpr metal::sampler s(metal::coord::pixel, metal::address::clamp_to_edge, metal::filter::linear);
  auto luma709 = [](float r, float gr, float b) { return 0.2126f * r + 0.7152f * gr + 0.0722f * b; };
  for (int cy = 0; cy < c.outHeight / 2; ++cy) {
    for (int cx = 0; cx < c.outWidth / 2; ++cx) {
      float sum[3] = {0, 0, 0};
      for (int i = 0; i < 4; ++i) {
        const int dx = cx * 2 + i % 2, dy = cy * 2 + i / 2;
        float px = (dx + 0.5f - g.offset[0]) / g.scale, py = (dy + 0.5f - g.offset[1]) / g.scale;
        float rgb[3] = {0, 0, 0};
        if (px >= 0 && py >= 0 && px < g.size[0] && py < g.size[1]) {
          if (!g.topDown) py = g.size[1] - py;
          metal::float2 at(g.origin[0] + std::clamp(px, 0.5f, g.size[0] - 0.5f),
                           g.origin[1] + std::clamp(py, 0.5f, g.size[1] - 0.5f));
          metal::float4 t = metal::sample_texture(source, s, at);
          rgb[0] = t.x, rgb[1] = t.y, rgb[2] = t.z;
        }
        (*luma)[dy * c.outWidth + dx] = Code((16 + 219 * luma709(rgb[0], rgb[1], rgb[2])) * (1.0f / 255));
        for (int k = 0; k < 3; ++k) sum[k] += rgb[k];
      }
      const float r = sum[0] / 4, gr = sum[1] / 4, b = sum[2] / 4, ya = luma709(r, gr, b);
      (*chroma)[(cy * c.outWidth / 2 + cx) * 2] = Code(((b - ya) / 1.8556f * 224 + 128) / 255);
      (*chroma)[(cy * c.outWidth / 2 + cx) * 2 + 1] = Code(((r - ya) / 1.5748f * 224 + 128) / 255);
    }
  }
}

class ConversionKernel : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    EnsureRelayShadersRegistered();
    device_ = MTLCreateSystemDefaultDevice();
    ASSERT_NE(device_, nullptr);
    queue_ = device_->newCommandQueue();
    NS::Error* error = nullptr;
    MTL::Library* library =
        device_->newLibrary(NS::String::string(kConversionShaderSource, NS::UTF8StringEncoding), nullptr, &error);
    ASSERT_NE(library, nullptr);
    MTL::Function* function = library->newFunction(NS::String::string("fitAndConvert", NS::UTF8StringEncoding));
    pipeline_ = device_->newComputePipelineState(function, &error);
    function->release();
    library->release();
    ASSERT_NE(pipeline_, nullptr);
  }
  void TearDown() override {
    ReleaseObject(pipeline_);
    ReleaseObject(queue_);
    ReleaseObject(device_);
  }

  MTL::Texture* Plane(MTL::PixelFormat format, int width, int height) {
    MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(format, width, height, false);
    d->setStorageMode(MTL::StorageModeShared);
    d->setUsage(MTL::TextureUsageShaderWrite);
    return device_->newTexture(d);
  }

  MTL::Device* device_ = nullptr;
  MTL::CommandQueue* queue_ = nullptr;
  MTL::ComputePipelineState* pipeline_ = nullptr;
};

TEST_P(ConversionKernel, RowsGiveThePerPixelConversion) {
  const Case& c = GetParam();
  IOSurfaceRef surface = qrb::frames::CreateBGRASurface(c.surfaceWidth, c.surfaceHeight);
  IOSurfaceLock(surface, 0, nullptr);
  auto* base = static_cast<uint8_t*>(IOSurfaceGetBaseAddress(surface));
  const size_t stride = IOSurfaceGetBytesPerRow(surface);
  // Every channel varies from pixel to pixel, with saturated colours among
  // them; the rows' padding too, so that a read past a row's picture shows.
  std::srand(7);
  for (size_t i = 0; i < stride * c.surfaceHeight; ++i) base[i] = static_cast<uint8_t>(std::rand() % 6 * 51);
  IOSurfaceUnlock(surface, 0, nullptr);
  MTL::Texture* source = NewSourceTexture(device_, surface);
  MTL::Texture* luma = Plane(MTL::PixelFormatR8Unorm, c.outWidth, c.outHeight);
  MTL::Texture* chroma = Plane(MTL::PixelFormatRG8Unorm, c.outWidth / 2, c.outHeight / 2);
  const Geometry g = GeometryFor(c);
  MTL::CommandBuffer* buffer = queue_->commandBuffer();
  MTL::ComputeCommandEncoder* encoder = buffer->computeCommandEncoder();
  encoder->setComputePipelineState(pipeline_);
  encoder->setTexture(source, 0);
  encoder->setTexture(luma, 1);
  encoder->setTexture(chroma, 2);
  encoder->setBytes(&g, sizeof g, 0);
  encoder->dispatchThreads(MTL::Size(c.outWidth / 2, c.outHeight / 2, 1), MTL::Size(16, 8, 1));
  encoder->endEncoding();
  buffer->commit();
  buffer->waitUntilCompleted();
  ASSERT_EQ(buffer->status(), MTL::CommandBufferStatusCompleted);

  std::vector<uint8_t> gotLuma(c.outWidth * c.outHeight), gotChroma(c.outWidth * c.outHeight / 2);
  luma->getBytes(gotLuma.data(), c.outWidth, MTL::Region(0, 0, c.outWidth, c.outHeight), 0);
  chroma->getBytes(gotChroma.data(), c.outWidth, MTL::Region(0, 0, c.outWidth / 2, c.outHeight / 2), 0);
  std::vector<uint8_t> wantLuma(gotLuma.size()), wantChroma(gotChroma.size());
  IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr);
  const metal::texture_memory memory{.bytes = base,
                                     .bytes_per_row = stride,
                                     .width = static_cast<metal::uint>(c.surfaceWidth),
                                     .height = static_cast<metal::uint>(c.surfaceHeight),
                                     .pixel_format = MTL::PixelFormatBGRA8Unorm};
  Reference(c, g, memory, &wantLuma, &wantChroma);
  IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);

  int worstLuma = 0, worstChroma = 0, blackColumns = 0;
  for (size_t i = 0; i < gotLuma.size(); ++i) worstLuma = std::max(worstLuma, std::abs(gotLuma[i] - wantLuma[i]));
  for (size_t i = 0; i < gotChroma.size(); ++i)
    worstChroma = std::max(worstChroma, std::abs(gotChroma[i] - wantChroma[i]));
  for (int x = 0; x < c.outWidth; ++x) blackColumns += gotLuma[x] == 16 && wantLuma[x] == 16;
  EXPECT_LE(worstLuma, kRounding) << c.name;
  EXPECT_LE(worstChroma, kRounding) << c.name;
  // The bars are there when the picture is narrower than the output.
  if (c.width * c.outHeight < c.outWidth * c.height) {
    EXPECT_GT(blackColumns, 0) << c.name;
  }

  for (MTL::Texture* t : {source, luma, chroma}) t->release();
  CFRelease(surface);
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, ConversionKernel,
    ::testing::Values(
        // The encoder's own size: every sample on the four-at-a-time path; 70 wide leaves a tail.
        Case{"same size", 70, 36, 0, 0, 70, 36, 70, 36, true},
        Case{"same size bottom-up", 64, 20, 0, 0, 64, 20, 64, 20, false},
        // 4:3 at full height into 16:9: bars of 12 columns, then whole texels.
        Case{"pillar-boxed", 48, 36, 0, 0, 48, 36, 72, 36, true},
        // An odd bar (offset 5): the first sample straddles bar and picture.
        Case{"odd bar", 38, 24, 0, 0, 38, 24, 48, 24, true},
        Case{"letter-boxed", 40, 16, 0, 0, 40, 16, 40, 30, true},
        // A rectangle cut from a larger surface, away from its corner.
        Case{"cut out", 100, 60, 13, 7, 64, 32, 64, 32, true},
        Case{"cut out bottom-up", 100, 60, 13, 7, 64, 32, 64, 32, false},
        // Scaled: positions between texels, sampled linearly.
        Case{"scaled up", 30, 18, 0, 0, 30, 18, 64, 36, true},
        Case{"scaled down bottom-up", 130, 70, 0, 0, 130, 70, 64, 36, false}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
}  // namespace FrameRelay
