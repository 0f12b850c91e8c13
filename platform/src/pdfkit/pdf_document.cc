// PDF documents over the layer's shared PDF file.
#include <PDFKit/PDFDocument.h>

#include "../coregraphics/cg_pdf_page_internal.h"
#include "../coregraphics/pdf_file.h"

#include <CoreFoundation/CFString.h>

#include <climits>

QRB_CF_CONSTANT_STRING(PDFDocumentTitleAttribute, "Title");

namespace PDF {

CFTypeID Document::StaticTypeID() {
  static const CFTypeID id = qrb::cf::RegisterType("PDFDocument");
  return id;
}

Document::Document() : Object(StaticTypeID()) {}

Document::~Document() {
  for (Page* page : pages_) {
    if (page) page->release();
  }
  if (attributes_) CFRelease(attributes_);
}

Document* Document::alloc() { return new Document; }

Document* Document::initWithURL(CFURLRef url) {
  char path[PATH_MAX];
  qrb::cg::PdfFile::OpenResult result;
  if (url && CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path)) {
    file_ = qrb::cg::PdfFile::open(path, &result);
  }
  if (!file_) {
    release();
    return nullptr;
  }
  pages_.assign(size_t(file_->pageCount()), nullptr);
  return this;
}

bool Document::isLocked() const { return file_->locked(); }

size_t Document::pageCount() const { return size_t(file_->pageCount()); }

Page* Document::pageAtIndex(size_t index) {
  if (index >= pages_.size()) return nullptr;
  if (!pages_[index]) {
    // A page that cannot be drawn has no drawable page object.
    CGPDFPageRef drawable = file_->hasPage(int(index)) ? qrb::cg::createPdfPage(file_, int(index)) : nullptr;
    pages_[index] = new Page(this, drawable);
  }
  return pages_[index];
}

CFDictionaryRef Document::documentAttributes() {
  if (attributes_) return attributes_;
  CFMutableDictionaryRef attributes = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks);
  const std::string title = file_->title();
  if (!title.empty()) {
    CFStringRef value = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(title.data()),
                                                CFIndex(title.size()), kCFStringEncodingUTF8, false);
    if (value) {
      CFDictionarySetValue(attributes, PDFDocumentTitleAttribute, value);
      CFRelease(value);
    }
  }
  attributes_ = attributes;
  return attributes_;
}

}  // namespace PDF
