// One opened PDF file, shared by its document object and its pages. The bytes
// are read once; poppler's document answers the questions about the document
// and its pages, and poppler's own rasteriser (Splash) draws them.
#pragma once

#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PDFDoc;
class SplashBitmap;

namespace qrb::cg {

struct PdfPageGeometry {
  CGRect mediaBox;
  CGRect cropBox;  // already within the media box
  int rotation;    // the /Rotate value: 0, 90, 180 or 270
};

// Part of a page drawn as displayed: turned by the page's rotation plus an
// extra one, scaled, with the media box's top-left corner at pixel (0, 0);
// only the pixels [x, x + width) x [y, y + height) of that are drawn.
struct PdfSlice {
  double pixelsPerPointX;
  double pixelsPerPointY;
  int extraRotation;  // a multiple of 90
  int x, y, width, height;
  bool onWhite = false;  // drawn on opaque white paper, four bytes a pixel (B, G, R, 255)
};

class PdfFile {
 public:
  enum class OpenResult { Opened, Unreadable, Damaged };

  // Null with the reason in *result when the file cannot be read or parsed.
  // A document that needs a user password opens, and reports locked().
  static std::shared_ptr<PdfFile> open(const std::string& path, OpenResult* result);
  ~PdfFile();
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  bool locked() const { return locked_; }
  int pageCount() const;
  // The Info dictionary's title in UTF-8, empty when there is none.
  std::string title() const;
  // Whether page index (0-based) exists and can be drawn.
  bool hasPage(int index) const;
  PdfPageGeometry geometry(int index) const;
  // The slice in RGB with a separate alpha plane (transparent where nothing
  // was drawn, colours not premultiplied), or on white paper as the slice
  // asks; null when it cannot be drawn.
  std::unique_ptr<SplashBitmap> draw(int index, const PdfSlice& slice);

 private:
  PdfFile() = default;

  std::vector<uint8_t> bytes_;
  std::unique_ptr<PDFDoc> document_;
  bool locked_ = false;
  std::mutex drawing_;  // poppler's document draws one page at a time
};

}  // namespace qrb::cg
