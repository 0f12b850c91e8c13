#include "image_normalize_tool.h"

#include "file_url.h"
#include "normalize_plan.h"
#include "tool_output.h"

#include <ImageIO/ImageIO.h>

namespace qrb::imagenormalize {

namespace {

using tools::fail;
using tools::JsonObject;

// Owns one CF reference.
struct Owned {
  CFTypeRef object;
  ~Owned() {
    if (object) CFRelease(object);
  }
};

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
  Owned options{thumbnailOptions(maxPixelSize)};
  return CGImageSourceCreateThumbnailAtIndex(source, index, static_cast<CFDictionaryRef>(options.object));
}

bool writePng(CGImageRef image, const std::string& path) {
  Owned url{tools::fileURL(path)};
  if (!url.object) return false;
  Owned destination{
      CGImageDestinationCreateWithURL(static_cast<CFURLRef>(url.object), CFSTR("public.png"), 1, nullptr)};
  if (!destination.object) return false;
  auto* png = static_cast<CGImageDestinationRef>(const_cast<void*>(destination.object));
  CGImageDestinationAddImage(png, image, nullptr);
  return CGImageDestinationFinalize(png);
}

CGImageSourceRef openSource(const std::string& path) {
  Owned url{tools::fileURL(path)};
  if (!url.object) return nullptr;
  const void* keys[] = {kCGImageSourceShouldCache};
  const void* values[] = {kCFBooleanFalse};
  Owned options{CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks)};
  return CGImageSourceCreateWithURL(static_cast<CFURLRef>(url.object),
                                    static_cast<CFDictionaryRef>(options.object));
}

void normalize(const std::vector<std::string>& arguments, JsonObject& result) {
  if (arguments.size() != 3 && arguments.size() != 4) fail("IMAGE_ARGUMENTS_INVALID");
  const uint64_t byteLimit = parseByteLimit(arguments[2]);
  if (byteLimit == 0) fail("IMAGE_MEMORY_LIMIT");

  CGImageSourceRef source = openSource(arguments[0]);
  if (!source) fail("IMAGE_DECODE_CORRUPT");
  Owned ownedSource{source};

  // Size, orientation, thumbnail and full image all come from the primary
  // image, so that a file holding several images is described and written
  // as one image in both modes.
  const size_t index = CGImageSourceGetPrimaryImageIndex(source);
  Owned properties{CGImageSourceCopyPropertiesAtIndex(source, index, nullptr)};
  const auto* props = static_cast<CFDictionaryRef>(properties.object);
  const long long storedWidth = numberProperty(props, kCGImagePropertyPixelWidth);
  const long long storedHeight = numberProperty(props, kCGImagePropertyPixelHeight);
  const long long orientation = numberProperty(props, kCGImagePropertyOrientation);
  if (storedWidth <= 0 || storedHeight <= 0 || !fitsByteLimit(uint64_t(storedWidth), uint64_t(storedHeight), byteLimit)) {
    fail("IMAGE_MEMORY_LIMIT");
  }
  const uint64_t w = uint64_t(storedWidth), h = uint64_t(storedHeight);
  const DisplayedSize shown = displayedSize(w, h, int(orientation));
  const uint64_t longerSide = std::max(w, h);

  CGImageRef thumbnail = createUprightImage(source, index, thumbnailLimit(shown, longerSide));
  if (!thumbnail) fail("IMAGE_DECODE_CORRUPT");
  Owned ownedThumbnail{thumbnail};
  if (!writePng(thumbnail, arguments[1])) fail("IMAGE_THUMBNAIL_WRITE_FAILED");

  if (arguments.size() == 4) {
    CGImageRef full = createUprightImage(source, index, longerSide);
    if (!full) fail("IMAGE_DECODE_CORRUPT");
    Owned ownedFull{full};
    if (CGImageGetWidth(full) != shown.width || CGImageGetHeight(full) != shown.height ||
        !writePng(full, arguments[3])) {
      fail("IMAGE_NORMALIZATION_FAILED");
    }
  }

  result.set("width", (long long)shown.width);
  result.set("height", (long long)shown.height);
  result.set("orientation", orientation);
  result.set("thumbnailWidth", (long long)CGImageGetWidth(thumbnail));
  result.set("thumbnailHeight", (long long)CGImageGetHeight(thumbnail));
}

}  // namespace

int runImageNormalizeTool(const std::vector<std::string>& arguments) {
  // The line holds only whole numbers, so it can always be written; the code
  // is what a failure to write it would report.
  return tools::runTool(kFailureStatus, "IMAGE_NORMALIZATION_FAILED",
                        [&](JsonObject& result) { normalize(arguments, result); });
}

}  // namespace qrb::imagenormalize
