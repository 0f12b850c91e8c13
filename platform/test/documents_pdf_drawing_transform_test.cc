// Core Graphics geometry and the PDF drawing transform: rectangle
// intersection, and how a page box is turned, centred and fitted into a
// rectangle (never enlarged).
#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CoreGraphics.h>
#include <PDFKit/PDFKit.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct PageSpec {
  std::string media;
  std::string crop;  // empty: none
  int rotate;
};

// A PDF of empty pages with the given boxes and rotations.
std::string writePdf(const std::vector<PageSpec>& pages) {
  std::vector<std::string> objects = {"", ""};
  std::string kids;
  for (const PageSpec& page : pages) {
    std::string body = "<< /Type /Page /Parent 2 0 R /MediaBox [" + page.media + "]";
    if (!page.crop.empty()) body += " /CropBox [" + page.crop + "]";
    body += " /Rotate " + std::to_string(page.rotate) + " >>";
    objects.push_back(body);
    kids += std::to_string(objects.size()) + " 0 R ";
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
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path_.data()),
                                                           CFIndex(path_.size()), false);
    document_ = PDF::Document::alloc()->initWithURL(url);
    CFRelease(url);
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
