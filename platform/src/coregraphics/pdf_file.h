// One opened PDF file, shared by its document object and its pages. The bytes
// are read once; poppler's C++ interface answers the questions about the
// document and its pages, and its GLib interface draws pages with cairo.
#pragma once

#include <CoreGraphics/CGGeometry.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace poppler {
class document;
}
typedef struct _PopplerDocument PopplerDocument;
typedef struct _PopplerPage PopplerPage;

namespace qrb::cg {

struct PdfPageGeometry {
  CGRect mediaBox;
  CGRect cropBox;  // already within the media box
  int rotation;    // the /Rotate value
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

  bool locked() const;
  int pageCount() const;
  // The Info dictionary's title in UTF-8, empty when there is none.
  std::string title() const;
  PdfPageGeometry geometry(int index) const;
  // The page for drawing; null when it cannot be had. Owned by the file.
  PopplerPage* drawablePage(int index);

 private:
  PdfFile() = default;

  std::vector<char> bytes_;
  std::unique_ptr<poppler::document> document_;
  std::once_flag drawingOpened_;
  PopplerDocument* drawing_ = nullptr;
  std::mutex pagesLock_;
  std::vector<PopplerPage*> pages_;
};

}  // namespace qrb::cg
