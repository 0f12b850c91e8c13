#include "pdf_file.h"

#include "../foundation/regular_file.h"
#include "pdf_text_string.h"

#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <climits>
#include <cstdint>

namespace qrb::cg {

namespace {

// poppler reports syntax problems through a process-wide callback that prints
// to standard error by default; callers learn of failures from results.
void ignorePopplerMessage(ErrorCategory, Goffset, const char*) {}

void startPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    globalParams = std::make_unique<GlobalParams>();
    setErrorCallback(ignorePopplerMessage);
  });
}

CGRect toRect(const PDFRectangle* r) { return CGRectMake(r->x1, r->y1, r->x2 - r->x1, r->y2 - r->y1); }

}  // namespace

std::shared_ptr<PdfFile> PdfFile::open(const std::string& path, OpenResult* result) {
  startPoppler();
  std::shared_ptr<PdfFile> file(new PdfFile);
  if (!qrb::foundation::readRegularFile(path, SIZE_MAX, &file->bytes_)) {
    *result = OpenResult::Unreadable;
    return nullptr;
  }
  if (file->bytes_.empty() || file->bytes_.size() > size_t(INT_MAX)) {
    *result = OpenResult::Damaged;
    return nullptr;
  }
  // The stream reads the file's bytes in place; the file owns both.
  auto* stream = new MemStream(reinterpret_cast<const char*>(file->bytes_.data()), 0, Goffset(file->bytes_.size()), Object(objNull));
  file->document_ = std::make_unique<PDFDoc>(stream);
  if (!file->document_->isOk()) {
    if (file->document_->getErrorCode() != errEncrypted) {
      *result = OpenResult::Damaged;
      return nullptr;
    }
    file->locked_ = true;
  }
  *result = OpenResult::Opened;
  return file;
}

PdfFile::~PdfFile() = default;

int PdfFile::pageCount() const { return locked_ ? 0 : document_->getNumPages(); }

std::string PdfFile::title() const {
  if (locked_) return {};
  const std::unique_ptr<GooString> title = document_->getDocInfoTitle();
  return title ? pdfTextStringToUtf8(title->toStr()) : std::string();
}

bool PdfFile::hasPage(int index) const {
  if (locked_ || index < 0 || index >= pageCount()) return false;
  Page* page = document_->getPage(index + 1);
  return page && page->isOk();
}

PdfPageGeometry PdfFile::geometry(int index) const {
  Page* page = hasPage(index) ? document_->getPage(index + 1) : nullptr;
  if (!page) return {CGRectNull, CGRectNull, 0};
  return {toRect(page->getMediaBox()), toRect(page->getCropBox()), page->getRotate()};
}

std::unique_ptr<SplashBitmap> PdfFile::draw(int index, const PdfSlice& slice) {
  if (!hasPage(index) || slice.width <= 0 || slice.height <= 0) return nullptr;
  std::lock_guard<std::mutex> lock(drawing_);
  // Without paper the bitmap starts transparent, so the page draws over
  // whatever the caller's bitmap holds. Anti-aliasing as pdftoppm has it.
  SplashColor white = {255, 255, 255, 255};
  SplashOutputDev output(slice.onWhite ? splashModeXBGR8 : splashModeRGB8, 4, false, slice.onWhite ? white : nullptr);
  output.setFontAntialias(true);
  output.setVectorAntialias(true);
  output.setFreeTypeHinting(false, false);
  output.startDoc(document_.get());
  document_->displayPageSlice(&output, index + 1, slice.pixelsPerPointX * 72, slice.pixelsPerPointY * 72,
                              slice.extraRotation, true, false, false, slice.x, slice.y, slice.width, slice.height);
  std::unique_ptr<SplashBitmap> bitmap(output.takeBitmap());
  if (!bitmap || (!slice.onWhite && (!bitmap->getAlphaPtr() || bitmap->getMode() != splashModeRGB8))) return nullptr;
  if (slice.onWhite && bitmap->getMode() != splashModeXBGR8) return nullptr;
  return bitmap;
}

}  // namespace qrb::cg
