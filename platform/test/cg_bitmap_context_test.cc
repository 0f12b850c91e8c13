// Bitmap contexts in plain memory: pixel layouts, fills under transforms and
// clips, saved states, and images made from the pixels.
#include <CoreGraphics/CoreGraphics.h>
#include <gtest/gtest.h>

#include "../src/coregraphics/cg_image_internal.h"

#include <array>
#include <vector>

namespace {

using Pixel = std::array<int, 4>;

class BitmapContext : public ::testing::Test {
 protected:
  // A 20x10 context over memory the test owns, in the given layout.
  void make(uint32_t bitmapInfo) {
    CGContextRelease(context_);
    memory_.assign(20 * 10 * 4, 0);
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    context_ = CGBitmapContextCreate(memory_.data(), 20, 10, 8, 80, rgb, bitmapInfo);
    CGColorSpaceRelease(rgb);
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override { CGContextRelease(context_); }

  // The bytes of the pixel at column x of row y, rows counted from the top.
  Pixel bytes(int x, int y) const {
    const uint8_t* p = &memory_[size_t(y) * 80 + size_t(x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  std::vector<uint8_t> memory_;
  CGContextRef context_ = nullptr;
};

TEST_F(BitmapContext, LayoutsPlaceTheChannelsWhereTheyAreNamed) {
  const std::pair<uint32_t, Pixel> layouts[] = {
      {kCGImageAlphaPremultipliedLast, {255, 0, 0, 255}},
      {kCGImageAlphaPremultipliedFirst, {255, 255, 0, 0}},
      {kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, {0, 0, 255, 255}},
      {kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little, {255, 0, 0, 255}},
  };
  for (const auto& [info, red] : layouts) {
    make(info);
    CGContextSetRGBFillColor(context_, 1, 0, 0, 1);
    CGContextFillRect(context_, CGRectMake(0, 0, 20, 10));
    EXPECT_EQ(bytes(5, 5), red) << "bitmap info " << info;
  }
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  EXPECT_EQ(CGBitmapContextCreate(nullptr, 20, 10, 8, 0, rgb, kCGImageAlphaOnly), nullptr);
  EXPECT_EQ(CGBitmapContextCreate(nullptr, 20, 10, 16, 0, rgb, kCGImageAlphaPremultipliedLast), nullptr);
  CGColorSpaceRelease(rgb);
}

TEST_F(BitmapContext, FillsFollowTheTransformWithOriginAtTheBottomLeft) {
  make(kCGImageAlphaPremultipliedLast);
  CGContextTranslateCTM(context_, 10, 0);
  CGContextScaleCTM(context_, 2, 1);
  CGContextSetRGBFillColor(context_, 0, 0, 1, 1);
  CGContextFillRect(context_, CGRectMake(0, 0, 2, 4));  // x 10..14, the bottom four rows
  EXPECT_EQ(bytes(12, 9), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(bytes(12, 6), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(bytes(12, 5), (Pixel{0, 0, 0, 0})) << "above the rectangle";
  EXPECT_EQ(bytes(9, 9), (Pixel{0, 0, 0, 0})) << "left of it";
  EXPECT_EQ(bytes(14, 9), (Pixel{0, 0, 0, 0})) << "right of it";
  const CGAffineTransform ctm = CGContextGetCTM(context_);
  EXPECT_EQ(ctm.a, 2);
  EXPECT_EQ(ctm.tx, 10);
}

TEST_F(BitmapContext, EdgesAreCoveredInProportionAndTranslucentFillsBlend) {
  make(kCGImageAlphaPremultipliedLast);
  CGContextSetRGBFillColor(context_, 1, 1, 1, 1);
  CGContextFillRect(context_, CGRectMake(0.5, 0, 2, 10));  // half of column 0, all of 1, half of 2
  EXPECT_NEAR(bytes(0, 3)[3], 128, 10);
  EXPECT_EQ(bytes(1, 3)[3], 255);
  EXPECT_NEAR(bytes(2, 3)[3], 128, 10);
  CGContextSetRGBFillColor(context_, 0, 0, 0, 0.5);
  CGContextFillRect(context_, CGRectMake(1, 0, 1, 10));
  const Pixel grey = bytes(1, 3);
  EXPECT_NEAR(grey[0], 128, 2);
  EXPECT_EQ(grey[3], 255);
}

TEST_F(BitmapContext, ClipsIntersectAndSavedStatesComeBack) {
  make(kCGImageAlphaPremultipliedLast);
  CGContextSaveGState(context_);
  CGContextClipToRect(context_, CGRectMake(0, 0, 10, 10));
  CGContextClipToRect(context_, CGRectMake(5, 0, 10, 10));
  CGContextSetRGBFillColor(context_, 0, 1, 0, 1);
  CGContextFillRect(context_, CGRectMake(0, 0, 20, 10));
  EXPECT_EQ(bytes(7, 5), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(bytes(3, 5), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(bytes(12, 5), (Pixel{0, 0, 0, 0}));
  CGContextRestoreGState(context_);
  CGContextFillRect(context_, CGRectMake(0, 0, 20, 10));  // the fill colour came back too: black
  EXPECT_EQ(bytes(12, 5), (Pixel{0, 0, 0, 255}));
}

TEST_F(BitmapContext, ImagesHaveTheContextsSizeAndAlpha) {
  make(kCGImageAlphaPremultipliedLast);
  CGContextSetRGBFillColor(context_, 1, 0, 0, 0.5);
  CGContextFillRect(context_, CGRectMake(0, 0, 20, 10));
  CGImageRef image = CGBitmapContextCreateImage(context_);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CGImageGetWidth(image), 20u);
  EXPECT_EQ(CGImageGetHeight(image), 10u);
  EXPECT_EQ(CGImageGetBitsPerPixel(image), 32u);
  EXPECT_EQ(CGImageGetAlphaInfo(image), kCGImageAlphaLast);
  EXPECT_NEAR(bytes(0, 0)[0], 128, 1) << "the context is premultiplied";
  CGImageRelease(image);

  make(kCGImageAlphaNoneSkipLast);
  CGContextSetRGBFillColor(context_, 0, 1, 0, 1);
  CGContextFillRect(context_, CGRectMake(0, 0, 20, 10));
  CGImageRef opaque = CGBitmapContextCreateImage(context_);
  EXPECT_EQ(CGImageGetBitsPerPixel(opaque), 24u);
  EXPECT_EQ(CGImageGetAlphaInfo(opaque), kCGImageAlphaNone);
  const qrb::cg::ImagePixels rgb = qrb::cg::imagePixels(opaque);
  EXPECT_EQ((Pixel{rgb.data[0], rgb.data[1], rgb.data[2], 0}), (Pixel{0, 255, 0, 0}));
  CGImageRelease(opaque);
}

// A 4x4 context owning its memory, filled with one colour; the image made of it.
CGImageRef filledImage(CGContextRef* context, uint32_t info, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  if (!*context) {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    *context = CGBitmapContextCreate(nullptr, 4, 4, 8, 0, space, info);
    CGColorSpaceRelease(space);
  }
  CGContextSetRGBFillColor(*context, r, g, b, a);
  CGContextFillRect(*context, CGRectMake(0, 0, 4, 4));
  return CGBitmapContextCreateImage(*context);
}

TEST(BitmapContextImages, KeepTheirPixelsWhenTheContextDrawsOn) {
  // Contexts owning their memory; an opaque one may share it with its images.
  for (const uint32_t info : {kCGImageAlphaPremultipliedLast, kCGImageAlphaPremultipliedFirst}) {
    CGContextRef context = nullptr;
    CGImageRef red = filledImage(&context, info, 1, 0, 0, 1);
    CGImageRef blue = filledImage(&context, info, 0, 0, 1, 1);
    CGContextRelease(context);
    const qrb::cg::ImagePixels r = qrb::cg::imagePixels(red), b = qrb::cg::imagePixels(blue);
    ASSERT_EQ(r.bands, 4u);
    EXPECT_EQ((Pixel{r.data[0], r.data[1], r.data[2], r.data[3]}), (Pixel{255, 0, 0, 255})) << "bitmap info " << info;
    EXPECT_EQ((Pixel{b.data[0], b.data[1], b.data[2], b.data[3]}), (Pixel{0, 0, 255, 255})) << "bitmap info " << info;
    CGImageRelease(red);
    CGImageRelease(blue);
  }
}

TEST(BitmapContextImages, HoldStraightColours) {
  CGContextRef context = nullptr;
  CGImageRef image = filledImage(&context, kCGImageAlphaPremultipliedLast, 1, 0.5, 0, 0.5);
  CGContextRelease(context);
  const qrb::cg::ImagePixels p = qrb::cg::imagePixels(image);
  EXPECT_NEAR(p.data[0], 255, 2);
  EXPECT_NEAR(p.data[1], 128, 2);
  EXPECT_EQ(p.data[2], 0);
  EXPECT_NEAR(p.data[3], 128, 1);
  CGImageRelease(image);
}

}  // namespace
