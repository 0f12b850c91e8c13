// Core Graphics geometry and the PDF drawing transform: rectangle
// intersection, and how a page box is turned, centred and fitted into a
// rectangle (never enlarged).
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>
#include <PDFKit/PDFKit.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../src/coregraphics/cg_image_internal.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct PageSpec {
  std::string media;
  std::string crop;  // empty: none
  int rotate;
  std::string content = {};  // the page's content stream, when it has one
};

// A PDF of empty pages with the given boxes and rotations.
std::string writePdf(const std::vector<PageSpec>& pages) {
  std::vector<std::string> objects = {"", ""};
  std::string kids;
  for (const PageSpec& page : pages) {
    std::string body = "<< /Type /Page /Parent 2 0 R /MediaBox [" + page.media + "]";
    if (!page.crop.empty()) body += " /CropBox [" + page.crop + "]";
    if (!page.content.empty()) body += " /Contents " + std::to_string(objects.size() + 2) + " 0 R";
    body += " /Rotate " + std::to_string(page.rotate) + " >>";
    objects.push_back(body);
    kids += std::to_string(objects.size()) + " 0 R ";
    if (!page.content.empty()) {
      objects.push_back("<< /Length " + std::to_string(page.content.size()) + " >>\nstream\n" + page.content +
                        "\nendstream");
    }
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  std::string text = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(text.size());
    text += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = text.size();
  text += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    text += line;
  }
  text += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  char path[] = "/tmp/cg-transform-XXXXXX";
  const int fd = mkstemp(path);
  std::ofstream(path, std::ios::binary) << text;
  close(fd);
  return path;
}

// The document at path; null when it does not open.
PDF::Document* openDocument(const std::string& path) {
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                         CFIndex(path.size()), false);
  PDF::Document* document = PDF::Document::alloc()->initWithURL(url);
  CFRelease(url);
  return document;
}

class DrawingTransform : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = writePdf({
        {"0 0 612 792", "", 0},
        {"0 0 200 100", "", 90},
        {"0 0 200 100", "", 270},
        {"0 0 612 792", "100 50 500 700", 180},
        {"0 0 100 100", "", -90},
    });
    document_ = openDocument(path_);
    ASSERT_NE(document_, nullptr);
  }
  void TearDown() override {
    if (document_) document_->release();
    unlink(path_.c_str());
  }
  CGPDFPageRef page(size_t number) { return document_->pageAtIndex(number - 1)->pageRef(); }

  std::string path_;
  PDF::Document* document_ = nullptr;
};

void expectPoint(CGPoint actual, double x, double y, const char* what) {
  EXPECT_NEAR(actual.x, x, 1e-9) << what;
  EXPECT_NEAR(actual.y, y, 1e-9) << what;
}

TEST_F(DrawingTransform, BoxesAndRotations) {
  EXPECT_EQ(CGPDFPageGetRotationAngle(page(1)), 0);
  EXPECT_EQ(CGPDFPageGetRotationAngle(page(2)), 90);
  EXPECT_EQ(CGPDFPageGetRotationAngle(page(5)), 270);
  const CGRect crop = CGPDFPageGetBoxRect(page(4), kCGPDFCropBox);
  EXPECT_EQ(crop.origin.x, 100);
  EXPECT_EQ(crop.origin.y, 50);
  EXPECT_EQ(crop.size.width, 400);
  EXPECT_EQ(crop.size.height, 650);
  EXPECT_EQ(CGPDFPageGetBoxRect(page(4), kCGPDFMediaBox).size.width, 612);
  // A page without a crop box is cropped to its media box.
  EXPECT_EQ(CGPDFPageGetBoxRect(page(1), kCGPDFCropBox).size.height, 792);
}

TEST_F(DrawingTransform, ShrinksToFitAndCentres) {
  const CGAffineTransform t = CGPDFPageGetDrawingTransform(page(1), kCGPDFCropBox, CGRectMake(0, 0, 306, 500), 0, true);
  expectPoint(CGPointApplyAffineTransform({0, 0}, t), 0, 52, "bottom-left");
  expectPoint(CGPointApplyAffineTransform({612, 792}, t), 306, 448, "top-right");
}

TEST_F(DrawingTransform, NeverEnlarges) {
  const CGAffineTransform t =
      CGPDFPageGetDrawingTransform(page(1), kCGPDFCropBox, CGRectMake(0, 0, 6120, 7920), 0, true);
  const CGRect r = CGRectApplyAffineTransform(CGRectMake(0, 0, 612, 792), t);
  EXPECT_DOUBLE_EQ(r.size.width, 612);
  EXPECT_DOUBLE_EQ(r.origin.x, (6120 - 612) / 2.0);
  EXPECT_DOUBLE_EQ(r.origin.y, (7920 - 792) / 2.0);
}

TEST_F(DrawingTransform, TurnsClockwiseAsDisplayed) {
  // A 200x100 page shown a quarter turn clockwise is 100 wide and 200 tall:
  // its bottom-left corner goes to the top-left, its top-left to the top-right.
  const CGAffineTransform quarter =
      CGPDFPageGetDrawingTransform(page(2), kCGPDFCropBox, CGRectMake(0, 0, 100, 200), 0, true);
  expectPoint(CGPointApplyAffineTransform({0, 0}, quarter), 0, 200, "quarter: bottom-left");
  expectPoint(CGPointApplyAffineTransform({0, 100}, quarter), 100, 200, "quarter: top-left");
  const CGAffineTransform threeQuarters =
      CGPDFPageGetDrawingTransform(page(3), kCGPDFCropBox, CGRectMake(0, 0, 100, 200), 0, true);
  expectPoint(CGPointApplyAffineTransform({0, 0}, threeQuarters), 100, 0, "three quarters: bottom-left");
  // The extra rotation argument adds to the page's own.
  const CGAffineTransform back =
      CGPDFPageGetDrawingTransform(page(2), kCGPDFCropBox, CGRectMake(0, 0, 200, 100), -90, true);
  expectPoint(CGPointApplyAffineTransform({0, 0}, back), 0, 0, "turned back: bottom-left");
}

TEST_F(DrawingTransform, HalfTurnOfACropBox) {
  const CGAffineTransform t =
      CGPDFPageGetDrawingTransform(page(4), kCGPDFCropBox, CGRectMake(0, 0, 400, 650), 0, true);
  expectPoint(CGPointApplyAffineTransform({100, 50}, t), 400, 650, "crop bottom-left to top-right");
  expectPoint(CGPointApplyAffineTransform({500, 700}, t), 0, 0, "crop top-right to bottom-left");
}

// Drawing a page into bitmap contexts: over white (poppler's bitmap taken
// over), over another colour, over nothing, and through a turned transform.
class PageDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 100x100 page, red in its bottom-left quarter, green in its top-right corner.
    path_ = writePdf({{"0 0 100 100", "", 0, "1 0 0 rg 0 0 50 50 re f 0 1 0 rg 90 90 10 10 re f"}});
    document_ = openDocument(path_);
    ASSERT_NE(document_, nullptr);
  }
  void TearDown() override {
    if (document_) document_->release();
    unlink(path_.c_str());
  }
  CGContextRef context(uint32_t info) {
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    CGContextRef c = CGBitmapContextCreate(memory_.data(), 100, 100, 8, 400, rgb, info);
    CGColorSpaceRelease(rgb);
    return c;
  }
  // R, G, B, A of pixel (x, y), rows from the top, in an RGBA context's memory.
  std::vector<int> at(int x, int y) const {
    const uint8_t* p = &memory_[size_t(y) * 400 + size_t(x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  std::string path_;
  PDF::Document* document_ = nullptr;
  std::vector<uint8_t> memory_ = std::vector<uint8_t>(100 * 100 * 4, 0);
};

TEST_F(PageDrawing, OverAColourAndOverNothing) {
  CGContextRef c = context(kCGImageAlphaPremultipliedLast);
  CGContextSetRGBFillColor(c, 0, 0, 1, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 100, 100));
  CGContextDrawPDFPage(c, document_->pageAtIndex(0)->pageRef());
  EXPECT_EQ(at(20, 80), (std::vector<int>{255, 0, 0, 255})) << "the page's red quarter";
  EXPECT_EQ(at(80, 20), (std::vector<int>{0, 0, 255, 255})) << "the blue under the page shows through";
  CGContextRelease(c);

  memory_.assign(memory_.size(), 0);
  c = context(kCGImageAlphaPremultipliedLast);
  CGContextDrawPDFPage(c, document_->pageAtIndex(0)->pageRef());
  EXPECT_EQ(at(20, 80), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(at(80, 20)[3], 0) << "nothing drawn stays transparent";
  CGContextRelease(c);
}

TEST_F(PageDrawing, OverWhiteInTheContextsOwnMemory) {
  // The context owns its memory: read back through an image of it.
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c = CGBitmapContextCreate(nullptr, 100, 100, 8, 0, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  CGContextSetRGBFillColor(c, 1, 1, 1, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 100, 100));
  // A clip that covers half of the first column and none of the last.
  CGContextClipToRect(c, CGRectMake(0.5, 0, 98.5, 100));
  CGContextDrawPDFPage(c, document_->pageAtIndex(0)->pageRef());
  CGImageRef image = CGBitmapContextCreateImage(c);
  CGContextSetRGBFillColor(c, 0, 1, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 100, 100));  // drawing on leaves the image alone
  CGContextRelease(c);
  ASSERT_EQ(CGImageGetWidth(image), 100u);
  CFMutableDataRef png = CFDataCreateMutable(nullptr, 0);
  CGImageDestinationRef destination = CGImageDestinationCreateWithData(png, CFSTR("public.png"), 1, nullptr);
  CGImageDestinationAddImage(destination, image, nullptr);
  EXPECT_TRUE(CGImageDestinationFinalize(destination));
  CFRelease(destination);
  CGImageRelease(image);
  // Decoded back by ImageIO: red quarter, white elsewhere, pink half-covered edge.
  char pngPath[] = "/tmp/cg-page-XXXXXX";
  const int fd = mkstemp(pngPath);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, CFDataGetBytePtr(png), size_t(CFDataGetLength(png))), CFDataGetLength(png));
  close(fd);
  CFRelease(png);
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(pngPath),
                                                         CFIndex(strlen(pngPath)), false);
  CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
  CFRelease(url);
  ASSERT_NE(source, nullptr);
  const void* keys[] = {kCGImageSourceCreateThumbnailFromImageAlways};
  const void* values[] = {kCFBooleanTrue};
  CFDictionaryRef options = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
  CGImageRef decoded = CGImageSourceCreateThumbnailAtIndex(source, 0, options);
  CFRelease(options);
  CFRelease(source);
  unlink(pngPath);
  ASSERT_NE(decoded, nullptr);
  const qrb::cg::ImagePixels p = qrb::cg::imagePixels(decoded);
  ASSERT_EQ(p.bands, 3u) << "opaque: written without alpha";
  auto pixel = [&](int x, int y) {
    const uint8_t* q = p.data + size_t(y) * p.bytesPerRow + size_t(x) * 3;
    return std::vector<int>{q[0], q[1], q[2]};
  };
  EXPECT_EQ(pixel(20, 80), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(pixel(80, 20), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(pixel(0, 80)[0], 255);
  EXPECT_NEAR(pixel(0, 80)[1], 128, 2) << "half red, half white";
  EXPECT_EQ(pixel(95, 5), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(pixel(99, 5), (std::vector<int>{255, 255, 255})) << "outside the clip";
  CGImageRelease(decoded);
}

TEST(CGRectIntersection, OverlapTouchAndApart) {
  const CGRect a = CGRectMake(0, 0, 10, 10);
  const CGRect overlap = CGRectIntersection(a, CGRectMake(5, -5, 10, 10));
  EXPECT_EQ(overlap.origin.x, 5);
  EXPECT_EQ(overlap.origin.y, 0);
  EXPECT_EQ(overlap.size.width, 5);
  EXPECT_EQ(overlap.size.height, 5);
  const CGRect touching = CGRectIntersection(a, CGRectMake(10, 0, 5, 5));
  EXPECT_FALSE(CGRectIsNull(touching));
  EXPECT_TRUE(CGRectIsEmpty(touching));
  EXPECT_TRUE(CGRectIsNull(CGRectIntersection(a, CGRectMake(20, 20, 5, 5))));
  EXPECT_TRUE(CGRectIsNull(CGRectIntersection(a, CGRectNull)));
  // Negative sizes are read as the same rectangle standardised.
  EXPECT_EQ(CGRectIntersection(a, CGRectMake(10, 10, -5, -5)).size.width, 5);
}

}  // namespace
