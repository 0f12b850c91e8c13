// Metal textures over the planes of a compression session's pixel buffers:
// they alias the buffer's surface memory and keep the buffer alive.
#include <CoreVideo/CoreVideo.h>
#include <sim/corevideo.h>

#include <Metal/Metal.hpp>

#include "vt_test_support.h"

namespace {

TEST(CVMetalTextureCacheTest, PlaneTexturesAliasThePixelBuffer) {
  MTL::Device* device = MTL::CreateSystemDefaultDevice();
  ASSERT_NE(device, nullptr);
  CVMetalTextureCacheRef cache = nullptr;
  ASSERT_EQ(CVMetalTextureCacheCreate(nullptr, nullptr, device, nullptr, &cache), kCVReturnSuccess);
  vt_test::Collector collector;
  VTCompressionSessionRef s = vt_test::MakeSession(kCMVideoCodecType_H264, 64, 32, 30, 30, &collector);
  ASSERT_NE(s, nullptr);
  CVPixelBufferRef pixels = nullptr;
  ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(nullptr, VTCompressionSessionGetPixelBufferPool(s), &pixels),
            kCVReturnSuccess);
  size_t live = qrb_cv_live_pixel_buffer_count();

  CVMetalTextureRef luma = nullptr, chroma = nullptr, wrong = nullptr;
  ASSERT_EQ(CVMetalTextureCacheCreateTextureFromImage(nullptr, cache, pixels, nullptr, MTL::PixelFormatR8Unorm, 64, 32,
                                                      0, &luma),
            kCVReturnSuccess);
  ASSERT_EQ(CVMetalTextureCacheCreateTextureFromImage(nullptr, cache, pixels, nullptr, MTL::PixelFormatRG8Unorm, 32, 16,
                                                      1, &chroma),
            kCVReturnSuccess);
  // Larger than the chroma plane, or a format of another size: refused.
  EXPECT_NE(CVMetalTextureCacheCreateTextureFromImage(nullptr, cache, pixels, nullptr, MTL::PixelFormatRG8Unorm, 64, 32,
                                                      1, &wrong),
            kCVReturnSuccess);
  EXPECT_NE(CVMetalTextureCacheCreateTextureFromImage(nullptr, cache, pixels, nullptr, MTL::PixelFormatR8Unorm, 32, 16,
                                                      1, &wrong),
            kCVReturnSuccess);
  EXPECT_EQ(wrong, nullptr);

  MTL::Texture* y = CVMetalTextureGetTexture(luma);
  MTL::Texture* uv = CVMetalTextureGetTexture(chroma);
  ASSERT_NE(y, nullptr);
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(y->iosurface(), CVPixelBufferGetIOSurface(pixels));
  EXPECT_EQ(uv->iosurfacePlane(), 1u);
  EXPECT_EQ(uv->width(), 32u);

  // Texels written through the textures are the buffer's bytes.
  uint8_t y_row[64], uv_row[64];
  for (int i = 0; i < 64; ++i) y_row[i] = static_cast<uint8_t>(i + 16), uv_row[i] = static_cast<uint8_t>(200 - i);
  y->replaceRegion(MTL::Region::Make2D(0, 5, 64, 1), 0, y_row, 64);
  uv->replaceRegion(MTL::Region::Make2D(0, 3, 32, 1), 0, uv_row, 64);
  CVPixelBufferRelease(pixels);  // the textures keep it
  EXPECT_EQ(qrb_cv_live_pixel_buffer_count(), live);
  ASSERT_EQ(CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
  auto* plane0 = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 0));
  auto* plane1 = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 1));
  EXPECT_EQ(plane0[5 * CVPixelBufferGetBytesPerRowOfPlane(pixels, 0) + 10], 26);
  EXPECT_EQ(plane1[3 * CVPixelBufferGetBytesPerRowOfPlane(pixels, 1) + 63], 200 - 63);
  CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);

  CFRelease(luma);
  CFRelease(chroma);
  EXPECT_EQ(qrb_cv_live_pixel_buffer_count(), live - 1);
  CFRelease(cache);
  CFRelease(s);
  device->release();
}

}  // namespace
