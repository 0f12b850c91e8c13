#include "pdf_render_tool.h"

#include "arguments.h"
#include "bounded_work.h"
#include "file_url.h"
#include "owned.h"
#include "page_raster.h"
#include "tool_output.h"

#include <CoreFoundation/CFURL.h>
#include <Foundation/NSData.h>
#include <ImageIO/ImageIO.h>
#include <PDFKit/PDFKit.h>

#include <cmath>

namespace qrb::pdfrender {

namespace {

using tools::fail;
using tools::JsonObject;
using tools::Owned;
using tools::OwnedCF;

std::string utf8Of(CFStringRef text) {
  const CFIndex capacity = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::string bytes(size_t(capacity), '\0');
  if (!CFStringGetCString(text, bytes.data(), capacity, kCFStringEncodingUTF8)) return {};
  bytes.resize(std::char_traits<char>::length(bytes.c_str()));
  return bytes;
}

// The document's title, or the file's name when it has none.
std::string documentTitle(PDF::Document* document, CFURLRef url) {
  CFDictionaryRef attributes = document->documentAttributes();
  const void* title = attributes ? CFDictionaryGetValue(attributes, PDFDocumentTitleAttribute) : nullptr;
  if (title && CFGetTypeID(title) == CFStringGetTypeID() && CFStringGetLength(static_cast<CFStringRef>(title)) > 0) {
    return utf8Of(static_cast<CFStringRef>(title));
  }
  OwnedCF<CFStringRef> name(CFURLCopyLastPathComponent(url));
  return name ? utf8Of(name.get()) : std::string();
}

// Drawing one page may take any time and memory the document asks for; it
// runs in a child process bounded far above what any real page needs.
constexpr WorkBounds kPageBounds{.cpuSeconds = 10, .addressSpace = size_t(4) << 30, .wallSeconds = 60};

bool encodePng(CGImageRef image, std::vector<unsigned char>* bytes) {
  OwnedCF<CFMutableDataRef> png(CFDataCreateMutable(kCFAllocatorDefault, 0));
  OwnedCF<CGImageDestinationRef> destination(
      CGImageDestinationCreateWithData(png.get(), CFSTR("public.png"), 1, nullptr));
  if (!destination) return false;
  CGImageDestinationAddImage(destination.get(), image, nullptr);
  if (!CGImageDestinationFinalize(destination.get())) return false;
  const UInt8* data = CFDataGetBytePtr(png.get());
  bytes->assign(data, data + CFDataGetLength(png.get()));
  return true;
}

// The PNG written through a temporary file, so that a failed write leaves
// nothing at the path.
bool writeFile(const std::vector<unsigned char>& bytes, const std::string& path) {
  OwnedCF<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size())));
  OwnedCF<CFURLRef> url(tools::fileURL(path));
  return data && url && NS::Data(data.get()).writeToURL(url.get(), true);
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
  const auto png = runBounded(kPageBounds, [&](std::vector<unsigned char>* bytes) {
    OwnedCF<CGImageRef> image(drawPage(drawable, *plan));
    return image && encodePng(image.get(), bytes);
  });
  if (!png || !writeFile(*png, arguments[3])) fail("PDF_RENDER_FAILED");
  result.set("width", (long long)plan->pixelWidth);
  result.set("height", (long long)plan->pixelHeight);
}

}  // namespace

int runPdfRenderTool(const std::vector<std::string>& arguments) {
  return tools::runTool(kFailureStatus, "PDF_RENDER_FAILED", [&](JsonObject& result) {
    if (arguments.size() < 2) fail("PDF_ARGUMENTS_INVALID");
    const std::string& mode = arguments[0];

    // The document is opened before the mode is looked at, so a bad document
    // reports itself whatever the mode.
    OwnedCF<CFURLRef> url(tools::fileURL(arguments[1]));
    if (!url) fail("PDF_CORRUPTED");
    Owned<PDF::Document> document(PDF::Document::alloc()->initWithURL(url.get()));
    if (!document) fail("PDF_CORRUPTED");
    if (document->isLocked()) fail("PDF_PASSWORD_REQUIRED");

    if (mode == "info") {
      result.set("pageCount", (long long)document->pageCount());
      if (!result.set("title", documentTitle(document.get(), url.get()))) fail("PDF_RENDER_FAILED");
      return;
    }
    if (mode != "render" || arguments.size() < 5) fail("PDF_ARGUMENTS_INVALID");
    render(document.get(), arguments, result);
  });
}

}  // namespace qrb::pdfrender
