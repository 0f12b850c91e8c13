// One page of a PDF document.
#pragma once

#include <CoreFoundation/CFRuntime.h>
#include <CoreGraphics/CGPDFPage.h>

namespace PDF {

class Document;

class Page : public qrb::cf::Object {
 public:
  static CFTypeID StaticTypeID();

  void retain() { Retain(); }
  void release() { Release(); }

  // The document the page belongs to (not retained).
  Document* document() const { return document_; }
  // The drawable page object, owned by the page; null when it has none.
  CGPDFPageRef pageRef() const { return pageRef_; }

 private:
  friend class Document;
  Page(Document* document, CGPDFPageRef pageRef);
  ~Page() override;

  Document* document_;
  CGPDFPageRef pageRef_;
};

}  // namespace PDF
