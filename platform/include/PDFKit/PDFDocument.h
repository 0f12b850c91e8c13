// PDF documents opened from files.
#pragma once

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CFURL.h>
#include <PDFKit/PDFPage.h>

#include <memory>
#include <vector>

// Keys of documentAttributes().
extern "C" __attribute__((visibility("default"))) const CFStringRef PDFDocumentTitleAttribute;

namespace qrb::cg {
class PdfFile;
}

namespace PDF {

class Document : public qrb::cf::Object {
 public:
  static CFTypeID StaticTypeID();

  // alloc()->initWithURL(url) gives a document with one reference, or null
  // (having released itself) when the file cannot be read as a PDF.
  static Document* alloc();
  Document* initWithURL(CFURLRef url);

  void retain() { Retain(); }
  void release() { Release(); }

  // True while a user password is needed to read the document; a locked
  // document has no pages or attributes.
  bool isLocked() const;
  size_t pageCount() const;
  // The page, owned by the document; null past the last page.
  Page* pageAtIndex(size_t index);
  // Title and the like, owned by the document; keys as PDFDocumentTitleAttribute.
  CFDictionaryRef documentAttributes();

 private:
  Document();
  ~Document() override;

  std::shared_ptr<qrb::cg::PdfFile> file_;
  std::vector<Page*> pages_;
  CFDictionaryRef attributes_ = nullptr;
};

}  // namespace PDF
