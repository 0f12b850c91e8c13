// What a CGPDFPage is inside the layer: a page of a shared PDF file with its
// geometry read when the page is made.
#pragma once

#include <CoreGraphics/CGPDFPage.h>

#include "pdf_file.h"

#include <CoreFoundation/CFRuntime.h>

#include <memory>

struct CGPDFPage : qrb::cf::Object {
  static CFTypeID StaticTypeID();
  CGPDFPage() : Object(StaticTypeID()) {}

  std::shared_ptr<qrb::cg::PdfFile> file;
  int index = 0;
  qrb::cg::PdfPageGeometry geometry{};
};

namespace qrb::cg {

// A new page object (one reference) for page index (0-based) of file.
CGPDFPageRef createPdfPage(std::shared_ptr<PdfFile> file, int index);

}  // namespace qrb::cg
