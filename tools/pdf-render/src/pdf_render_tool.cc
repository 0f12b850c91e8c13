#include "pdf_render_tool.h"

#include "arguments.h"
#include "page_raster.h"
#include "file_url.h"
#include "tool_output.h"

#include <CoreFoundation/CFURL.h>
#include <Foundation/NSData.h>
#include <ImageIO/ImageIO.h>
#include <PDFKit/PDFKit.h>

#include <cmath>

namespace qrb::pdfrender {

namespace {

using tools::fail;
using tools::fileURL;
using tools::JsonObject;

// Owns one reference of a PDFKit object.
template <class T>
struct Owned {
  T* object;
  ~Owned() {
    if (object) object->release();
  }
};

std::string lastPathComponent(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? path : "/";
  const size_t slash = path.find_last_of('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

std::string documentTitle(PDF::Document* document, const std::string& path) {
  CFDictionaryRef attributes = document->documentAttributes();
  const auto title = attributes ? static_cast<CFStringRef>(CFDictionaryGetValue(attributes, PDFDocumentTitleAttribute))
                                : nullptr;
  if (title && CFGetTypeID(title) == CFStringGetTypeID() && CFStringGetLength(title) > 0) {
    const CFIndex capacity = CFStringGetMaximumSizeForEncoding(CFStringGetLength(title), kCFStringEncodingUTF8) + 1;
    std::string text(size_t(capacity), '\0');
    if (CFStringGetCString(title, text.data(), capacity, kCFStringEncodingUTF8)) {
      text.resize(std::char_traits<char>::length(text.c_str()));
      return text;
    }
  }
  return lastPathComponent(path);
}

// The image as PNG, written through a temporary file so that a failed write
// leaves nothing at the path.
bool writePng(CGImageRef image, const std::string& path) {
  CFMutableDataRef png = CFDataCreateMutable(kCFAllocatorDefault, 0);
  CGImageDestinationRef destination = CGImageDestinationCreateWithData(png, CFSTR("public.png"), 1, nullptr);
  bool written = false;
  if (destination) {
    CGImageDestinationAddImage(destination, image, nullptr);
    if (CGImageDestinationFinalize(destination)) {
      CFURLRef url = fileURL(path);
      written = url && NS::Data(png).writeToURL(url, true);
      if (url) CFRelease(url);
    }
    CFRelease(destination);
  }
  CFRelease(png);
  return written;
}

void render(PDF::Document* document, const std::vector<std::string>& arguments, JsonObject& result) {
  const auto pageNumber = parseWholeNumber(arguments[2]);
  if (!pageNumber || *pageNumber < 1 || *pageNumber > (long long)document->pageCount()) fail("PDF_PAGE_MISSING");
  const auto width = parseDecimal(arguments[4]);
  if (!width || !std::isfinite(*width) || *width < 1 || *width > kMaximumSide) fail("PDF_ARGUMENTS_INVALID");

  PDF::Page* page = document->pageAtIndex(size_t(*pageNumber - 1));
  CGPDFPageRef drawable = page ? page->pageRef() : nullptr;
  if (!drawable) fail("PDF_RENDER_FAILED");
  const auto plan = planRaster(drawable, *width);
  if (!plan) fail("PDF_RENDER_FAILED");
  CGImageRef image = drawPage(drawable, *plan);
  if (!image) fail("PDF_RENDER_FAILED");
  const bool written = writePng(image, arguments[3]);
  CGImageRelease(image);
  if (!written) fail("PDF_RENDER_FAILED");
  result.set("width", (long long)plan->pixelWidth);
  result.set("height", (long long)plan->pixelHeight);
}

}  // namespace

int runPdfRenderTool(const std::vector<std::string>& arguments) {
  return tools::runTool(kFailureStatus, "PDF_RENDER_FAILED", [&](JsonObject& result) {
    if (arguments.size() < 2) fail("PDF_ARGUMENTS_INVALID");
    const std::string& mode = arguments[0];
    const std::string& path = arguments[1];

    // The document is opened before the mode is looked at, so a bad document
    // reports itself whatever the mode.
    CFURLRef url = fileURL(path);
    Owned<PDF::Document> document{url ? PDF::Document::alloc()->initWithURL(url) : nullptr};
    if (url) CFRelease(url);
    if (!document.object) fail("PDF_CORRUPTED");
    if (document.object->isLocked()) fail("PDF_PASSWORD_REQUIRED");

    if (mode == "info") {
      result.set("pageCount", (long long)document.object->pageCount());
      if (!result.set("title", documentTitle(document.object, path))) fail("PDF_RENDER_FAILED");
      return;
    }
    if (mode != "render" || arguments.size() < 5) fail("PDF_ARGUMENTS_INVALID");
    render(document.object, arguments, result);
  });
}

}  // namespace qrb::pdfrender
