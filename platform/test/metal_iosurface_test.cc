// Textures over IOSurface planes write into, and read from, the surface's
// own memory, with its row stride.
#include <CoreFoundation/CFRuntime.h>
#include <IOSurface/IOSurface.h>
#include <sim/iosurface.h>

#include "metal_test_support.h"

namespace {

using namespace metal;
using metal_test::MetalTest;
using metal_test::Owned;
using qrb::cf::Ref;

constexpr OSType kBGRA = 0x42475241, k420v = 0x34323076;

Ref<IOSurfaceRef> MakeSurface(int64_t w, int64_t h, OSType format) {
  Ref<CFMutableDictionaryRef> p(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  int64_t values[3] = {w, h, static_cast<int64_t>(format)};
  CFStringRef keys[3] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfacePixelFormat};
  for (int i = 0; i < 3; ++i) {
    Ref<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt64Type, &values[i]));
    CFDictionarySetValue(p.get(), keys[i], n.get());
  }
  return Ref<IOSurfaceRef>(IOSurfaceCreate(p.get()));
}

// Writes texture 0 (luma, R8) with x + 10 y and texture 1 (chroma, RG8) with
// (x, y) as 8-bit values, one thread per luma pixel.
void PlanesKernel(const thread_position& t, const arguments& args) {
  uint2 g = t.thread_position_in_grid.xy();
  args.texture<float, access::write>(0).write(float4((g.x + 10 * g.y) / 255.0f), g);
  if (g.x % 2 == 0 && g.y % 2 == 0) {
    args.texture<float, access::write>(1).write(float4(g.x / 2 / 255.0f, g.y / 2 / 255.0f, 0.0f, 0.0f), g / 2u);
  }
}
const MTL::ShaderRegistration kPlanes = MTL::RegisterKernelFunction("surface_planes", PlanesKernel);

class MetalIOSurface : public MetalTest {
 protected:
  MTL::Texture* Over(IOSurfaceRef surface, MTL::PixelFormat format, NS::UInteger w, NS::UInteger h,
                     NS::UInteger plane) {
    auto* d = MTL::TextureDescriptor::texture2DDescriptor(format, w, h, false);
    d->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderWrite);
    d->setStorageMode(MTL::StorageModeShared);
    return device_->newTexture(d, surface, plane);
  }
};

TEST_F(MetalIOSurface, RenderPassWritesIntoTheSurfaceMemory) {
  auto surface = MakeSurface(5, 3, kBGRA);
  ASSERT_TRUE(surface);
  const size_t stride = IOSurfaceGetBytesPerRow(surface.get());
  ASSERT_EQ(stride, 64u);
  auto* base = static_cast<std::uint8_t*>(IOSurfaceGetBaseAddress(surface.get()));
  std::memset(base, 0xEE, stride * 3);

  CFIndex before = CFGetRetainCount(surface.get());
  MTL::Texture* texture = Over(surface.get(), MTL::PixelFormatBGRA8Unorm, 5, 3, 0);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->iosurface(), surface.get());
  EXPECT_EQ(texture->iosurfacePlane(), 0u);
  EXPECT_EQ(CFGetRetainCount(surface.get()), before + 1) << "the texture holds the surface";

  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  auto* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  pass->colorAttachments()->object(0)->setTexture(texture);
  pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
  pass->colorAttachments()->object(0)->setClearColor(MTL::ClearColor(1.0, 0.0, 0.2, 1.0));
  auto* cb = queue_->commandBuffer();
  cb->renderCommandEncoder(pass)->endEncoding();
  texture->release();  // the pass still holds it
  CommitAndWait(cb);
  EXPECT_EQ(cb->status(), MTL::CommandBufferStatusCompleted);
  pool->release();  // the pass descriptor and the command buffer

  for (size_t y = 0; y < 3; ++y) {
    for (size_t x = 0; x < 5; ++x) {
      const std::uint8_t* p = base + y * stride + x * 4;
      EXPECT_EQ(std::vector<std::uint8_t>(p, p + 4), std::vector<std::uint8_t>({51, 0, 255, 255})) << x << "," << y;
    }
    // Bytes between the picture and the end of the row are not the texture's.
    EXPECT_EQ(base[y * stride + 20], 0xEE);
    EXPECT_EQ(base[y * stride + stride - 1], 0xEE);
  }
  EXPECT_EQ(CFGetRetainCount(surface.get()), before) << "the texture let go of the surface";
}

TEST_F(MetalIOSurface, PlaneTexturesAliasEachPlane) {
  auto surface = MakeSurface(8, 6, k420v);
  ASSERT_TRUE(surface);
  Owned<MTL::Texture> luma(Over(surface.get(), MTL::PixelFormatR8Unorm, 8, 6, 0));
  Owned<MTL::Texture> chroma(Over(surface.get(), MTL::PixelFormatRG8Unorm, 4, 3, 1));
  ASSERT_NE(luma.get(), nullptr);
  ASSERT_NE(chroma.get(), nullptr);
  Owned<MTL::ComputePipelineState> pipeline(
      ComputePipeline("kernel void surface_planes(texture2d<float, access::write> y [[texture(0)]],"
                      " texture2d<float, access::write> uv [[texture(1)]]) {}",
                      "surface_planes"));
  auto* cb = queue_->commandBuffer();
  auto* enc = cb->computeCommandEncoder();
  enc->setComputePipelineState(pipeline.get());
  enc->setTexture(luma.get(), 0);
  enc->setTexture(chroma.get(), 1);
  enc->dispatchThreads(MTL::Size(8, 6, 1), MTL::Size(16, 8, 1));
  enc->endEncoding();
  CommitAndWait(cb);
  ASSERT_EQ(cb->status(), MTL::CommandBufferStatusCompleted);

  auto* y = static_cast<const std::uint8_t*>(IOSurfaceGetBaseAddressOfPlane(surface.get(), 0));
  auto* uv = static_cast<const std::uint8_t*>(IOSurfaceGetBaseAddressOfPlane(surface.get(), 1));
  size_t yStride = IOSurfaceGetBytesPerRowOfPlane(surface.get(), 0), uvStride = IOSurfaceGetBytesPerRowOfPlane(surface.get(), 1);
  for (int row = 0; row < 6; ++row)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(y[row * yStride + x], x + 10 * row);
  for (int row = 0; row < 3; ++row)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(uv[row * uvStride + 2 * x], x);
      EXPECT_EQ(uv[row * uvStride + 2 * x + 1], row);
    }
}

TEST_F(MetalIOSurface, TexturesThatDoNotFitThePlaneAreRefused) {
  auto bgra = MakeSurface(16, 8, kBGRA);
  auto planar = MakeSurface(16, 8, k420v);
  int notASurface = 0;
  struct Case {
    const char* name;
    IOSurfaceRef surface;
    MTL::PixelFormat format;
    NS::UInteger w, h, plane;
  } cases[] = {
      {"bytes per pixel differ from the plane", bgra.get(), MTL::PixelFormatRG8Unorm, 16, 8, 0},
      {"wider than the surface", bgra.get(), MTL::PixelFormatBGRA8Unorm, 17, 8, 0},
      {"taller than the plane", planar.get(), MTL::PixelFormatRG8Unorm, 8, 5, 1},
      {"plane past the surface's planes", planar.get(), MTL::PixelFormatR8Unorm, 8, 4, 2},
      {"packed surface has no plane 1", bgra.get(), MTL::PixelFormatBGRA8Unorm, 16, 8, 1},
      {"not a surface", reinterpret_cast<IOSurfaceRef>(&notASurface), MTL::PixelFormatBGRA8Unorm, 1, 1, 0},
      {"no surface", nullptr, MTL::PixelFormatBGRA8Unorm, 1, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Over(c.surface, c.format, c.w, c.h, c.plane), nullptr) << c.name;
  }
  // A texture smaller than the plane is fine.
  Owned<MTL::Texture> part(Over(bgra.get(), MTL::PixelFormatBGRA8Unorm, 4, 4, 0));
  EXPECT_NE(part.get(), nullptr);

  sim::metal::FailNextTextureCreations(1);
  EXPECT_EQ(Over(bgra.get(), MTL::PixelFormatBGRA8Unorm, 16, 8, 0), nullptr) << "injected failure";
  Owned<MTL::Texture> after(Over(bgra.get(), MTL::PixelFormatBGRA8Unorm, 16, 8, 0));
  EXPECT_NE(after.get(), nullptr);
}

}  // namespace
