// Pages of a PDF document.
#include <PDFKit/PDFPage.h>

namespace PDF {

CFTypeID Page::StaticTypeID() {
  static const CFTypeID id = qrb::cf::RegisterType("PDFPage");
  return id;
}

Page::Page(Document* document, CGPDFPageRef pageRef) : Object(StaticTypeID()), document_(document), pageRef_(pageRef) {}

Page::~Page() {
  if (pageRef_) CGPDFPageRelease(pageRef_);
}

}  // namespace PDF
