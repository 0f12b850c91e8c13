#include "image_normalize_tool.h"

#include "file_url.h"
#include "normalize_plan.h"
#include "owned.h"
#include "tool_output.h"

#include <ImageIO/ImageIO.h>

#include <algorithm>

namespace qrb::imagenormalize {

namespace {

using tools::fail;
using tools::JsonObject;
using tools::OwnedCF;

long long numberProperty(CFDictionaryRef properties, CFStringRef key) {
  const void* value = properties ? CFDictionaryGetValue(properties, key) : nullptr;
  long long number = 0;
  if (value && CFGetTypeID(value) == CFNumberGetTypeID()) {
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongLongType, &number);
  }
  return number;
}

CFDictionaryRef thumbnailOptions(uint64_t maxPixelSize) {
  const long long size = (long long)maxPixelSize;
  CFNumberRef limit = CFNumberCreate(kCFAllocatorDefault, kCFNumberLongLongType, &size);
  const void* keys[] = {kCGImageSourceCreateThumbnailFromImageAlways, kCGImageSourceCreateThumbnailWithTransform,
                        kCGImageSourceThumbnailMaxPixelSize, kCGImageSourceShouldCacheImmediately};
  const void* values[] = {kCFBooleanTrue, kCFBooleanTrue, limit, kCFBooleanTrue};
  CFDictionaryRef options = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 4, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
  CFRelease(limit);
  return options;
}

// The image made from the full image, upright, at most maxPixelSize on its
// longer side; null when it cannot be decoded.
CGImageRef createUprightImage(CGImageSourceRef source, size_t index, uint64_t maxPixelSize) {
  OwnedCF<CFDictionaryRef> options(thumbnailOptions(maxPixelSize));
  return CGImageSourceCreateThumbnailAtIndex(source, index, options.get());
}

bool writePng(CGImageRef image, const std::string& path) {
  OwnedCF<CFURLRef> url(tools::fileURL(path));
  if (!url) return false;
  OwnedCF<CGImageDestinationRef> destination(
      CGImageDestinationCreateWithURL(url.get(), CFSTR("public.png"), 1, nullptr));
  if (!destination) return false;
  CGImageDestinationAddImage(destination.get(), image, nullptr);
  return CGImageDestinationFinalize(destination.get());
}

CGImageSourceRef openSource(const std::string& path) {
  OwnedCF<CFURLRef> url(tools::fileURL(path));
  if (!url) return nullptr;
  const void* keys[] = {kCGImageSourceShouldCache};
  const void* values[] = {kCFBooleanFalse};
  OwnedCF<CFDictionaryRef> options(CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1,
                                                      &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  return CGImageSourceCreateWithURL(url.get(), options.get());
}

void normalize(const std::vector<std::string>& arguments, JsonObject& result) {
  if (arguments.size() != 3 && arguments.size() != 4) fail("IMAGE_ARGUMENTS_INVALID");
  const uint64_t byteLimit = parseByteLimit(arguments[2]);
  if (byteLimit == 0) fail("IMAGE_MEMORY_LIMIT");

  OwnedCF<CGImageSourceRef> ownedSource(openSource(arguments[0]));
  CGImageSourceRef source = ownedSource.get();
  if (!source) fail("IMAGE_DECODE_CORRUPT");

  // Size, orientation, thumbnail and full image all come from the primary
  // image, so that a file holding several images is described and written
  // as one image in both modes.
  const size_t index = CGImageSourceGetPrimaryImageIndex(source);
  OwnedCF<CFDictionaryRef> properties(CGImageSourceCopyPropertiesAtIndex(source, index, nullptr));
  CFDictionaryRef props = properties.get();
  const long long storedWidth = numberProperty(props, kCGImagePropertyPixelWidth);
  const long long storedHeight = numberProperty(props, kCGImagePropertyPixelHeight);
  const long long orientation = numberProperty(props, kCGImagePropertyOrientation);
  if (storedWidth <= 0 || storedHeight <= 0 || !fitsByteLimit(uint64_t(storedWidth), uint64_t(storedHeight), byteLimit)) {
    fail("IMAGE_MEMORY_LIMIT");
  }
  const uint64_t w = uint64_t(storedWidth), h = uint64_t(storedHeight);
  const DisplayedSize shown = displayedSize(w, h, int(orientation));
  const uint64_t longerSide = std::max(w, h);

  OwnedCF<CGImageRef> thumbnail(createUprightImage(source, index, thumbnailLimit(shown, longerSide)));
  if (!thumbnail) fail("IMAGE_DECODE_CORRUPT");
  if (!writePng(thumbnail.get(), arguments[1])) fail("IMAGE_THUMBNAIL_WRITE_FAILED");

  if (arguments.size() == 4) {
    OwnedCF<CGImageRef> full(createUprightImage(source, index, longerSide));
    if (!full) fail("IMAGE_DECODE_CORRUPT");
    if (CGImageGetWidth(full.get()) != shown.width || CGImageGetHeight(full.get()) != shown.height ||
        !writePng(full.get(), arguments[3])) {
      fail("IMAGE_NORMALIZATION_FAILED");
    }
  }

  result.set("width", (long long)shown.width);
  result.set("height", (long long)shown.height);
  result.set("orientation", orientation);
  result.set("thumbnailWidth", (long long)CGImageGetWidth(thumbnail.get()));
  result.set("thumbnailHeight", (long long)CGImageGetHeight(thumbnail.get()));
}

}  // namespace

int runImageNormalizeTool(const std::vector<std::string>& arguments) {
  // The line holds only whole numbers, so it can always be written; the code
  // is what a failure to write it would report.
  return tools::runTool(kFailureStatus, "IMAGE_NORMALIZATION_FAILED",
                        [&](JsonObject& result) { normalize(arguments, result); });
}

}  // namespace qrb::imagenormalize
