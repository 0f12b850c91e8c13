// PDF pages: boxes, rotation and the transform that fits a box into a rectangle.
#include "cg_pdf_page_internal.h"

#include <algorithm>
#include <cmath>

CFTypeID CGPDFPage::StaticTypeID() {
  static const CFTypeID id = qrb::cf::RegisterType("CGPDFPage");
  return id;
}

namespace qrb::cg {

CGPDFPageRef createPdfPage(std::shared_ptr<PdfFile> file, int index) {
  auto* page = new CGPDFPage;
  page->geometry = file->geometry(index);
  page->file = std::move(file);
  page->index = index;
  return page;
}

}  // namespace qrb::cg

extern "C" {

CFTypeID CGPDFPageGetTypeID(void) { return CGPDFPage::StaticTypeID(); }

CGPDFPageRef CGPDFPageRetain(CGPDFPageRef page) {
  if (page) CFRetain(page);
  return page;
}

void CGPDFPageRelease(CGPDFPageRef page) {
  if (page) CFRelease(page);
}

size_t CGPDFPageGetPageNumber(CGPDFPageRef page) { return page ? size_t(page->index) + 1 : 0; }

CGRect CGPDFPageGetBoxRect(CGPDFPageRef page, CGPDFBox box) {
  if (!page) return CGRectNull;
  switch (box) {
    case kCGPDFMediaBox: return page->geometry.mediaBox;
    default: return page->geometry.cropBox;
  }
}

int CGPDFPageGetRotationAngle(CGPDFPageRef page) { return page ? page->geometry.rotation : 0; }

CGAffineTransform CGPDFPageGetDrawingTransform(CGPDFPageRef page, CGPDFBox box, CGRect rect, int rotate,
                                               bool preserveAspectRatio) {
  if (!page) return CGAffineTransformIdentity;
  const CGRect b = CGRectStandardize(CGPDFPageGetBoxRect(page, box));
  rect = CGRectStandardize(rect);
  if (CGRectIsEmpty(b) || CGRectIsNull(rect)) return CGAffineTransformIdentity;

  // Pages turn clockwise as displayed, which is a negative angle in y-up space.
  int turns = ((page->geometry.rotation + rotate) / 90) % 4;
  if (turns < 0) turns += 4;
  static const CGFloat cosines[4] = {1, 0, -1, 0};
  static const CGFloat sines[4] = {0, -1, 0, 1};
  const CGAffineTransform turn = {cosines[turns], sines[turns], -sines[turns], cosines[turns], 0, 0};
  const bool sideways = turns % 2 == 1;
  const CGFloat w = sideways ? b.size.height : b.size.width;
  const CGFloat h = sideways ? b.size.width : b.size.height;

  CGFloat sx = rect.size.width / w, sy = rect.size.height / h;
  if (preserveAspectRatio) sx = sy = std::min(sx, sy);
  sx = std::min<CGFloat>(sx, 1);  // fitting only ever shrinks
  sy = std::min<CGFloat>(sy, 1);

  CGAffineTransform t = CGAffineTransformMakeTranslation(-CGRectGetMidX(b), -CGRectGetMidY(b));
  t = CGAffineTransformConcat(t, turn);
  t = CGAffineTransformConcat(t, CGAffineTransformMakeScale(sx, sy));
  return CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(CGRectGetMidX(rect), CGRectGetMidY(rect)));
}

}  // extern "C"
