// Image sources over libvips. A source keeps the file open and reads one
// image of it by index: multi-image formats (HEIF, GIF, TIFF, WebP) take the
// index as the loader's page; other formats have image 0 only. Formats read:
// JPEG, PNG, GIF, TIFF, WebP, HEIF/AVIF, JPEG 2000 and JPEG XL.
#include <ImageIO/CGImageProperties.h>
#include <ImageIO/CGImageSource.h>

#include "vips_images.h"
#include "vips_runtime.h"
#include "image_options.h"

#include <CoreFoundation/CFRuntime.h>

#include <cctype>
#include <climits>
#include <string>

QRB_CF_CONSTANT_STRING(kCGImagePropertyPixelWidth, "PixelWidth");
QRB_CF_CONSTANT_STRING(kCGImagePropertyPixelHeight, "PixelHeight");
QRB_CF_CONSTANT_STRING(kCGImagePropertyOrientation, "Orientation");
QRB_CF_CONSTANT_STRING(kCGImageSourceShouldCache, "kCGImageSourceShouldCache");
QRB_CF_CONSTANT_STRING(kCGImageSourceShouldCacheImmediately, "kCGImageSourceShouldCacheImmediately");
QRB_CF_CONSTANT_STRING(kCGImageSourceCreateThumbnailFromImageIfAbsent,
                       "kCGImageSourceCreateThumbnailFromImageIfAbsent");
QRB_CF_CONSTANT_STRING(kCGImageSourceCreateThumbnailFromImageAlways, "kCGImageSourceCreateThumbnailFromImageAlways");
QRB_CF_CONSTANT_STRING(kCGImageSourceCreateThumbnailWithTransform, "kCGImageSourceCreateThumbnailWithTransform");
QRB_CF_CONSTANT_STRING(kCGImageSourceThumbnailMaxPixelSize, "kCGImageSourceThumbnailMaxPixelSize");

namespace {

class ImageSource : public qrb::cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("CGImageSource");
    return id;
  }
  ImageSource() : Object(StaticTypeID()) {}
  ~ImageSource() override {
    if (source) g_object_unref(source);
  }

  VipsSource* source = nullptr;
  std::string loader;       // libvips loader class name
  bool paged = false;       // the loader takes a page (image index)
  bool heif = false;
  size_t count = 1;
  size_t primary = 0;
};

// The still-image formats an image source reads. libvips also loads
// documents, vector drawings, scientific data and its own raw formats; those
// are not images a source is asked for, so their loaders stay out of reach.
bool isImageLoader(const std::string& loader) {
  static const char* const kFormats[] = {"jpeg", "png", "gif", "tiff", "webp", "heif", "jp2k", "jxl"};
  std::string name = loader;
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* format : kFormats) {
    if (name.find(format) != std::string::npos) return true;
  }
  return false;
}

bool loaderTakesPages(const char* loader) {
  const GType type = g_type_from_name(loader);
  if (!type) return false;
  auto* klass = static_cast<GObjectClass*>(g_type_class_ref(type));
  const bool paged = g_object_class_find_property(klass, "page") != nullptr;
  g_type_class_unref(klass);
  return paged;
}

// The image at index, header only until its pixels are asked for.
VipsImage* openImage(const ImageSource* s, size_t index) {
  if (index >= s->count) return nullptr;
  if (s->paged) {
    return vips_image_new_from_source(s->source, "", "page", int(index), "access", VIPS_ACCESS_SEQUENTIAL,
                                      "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
  }
  return vips_image_new_from_source(s->source, "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR,
                                    nullptr);
}

void setNumber(CFMutableDictionaryRef dictionary, CFStringRef key, int value) {
  CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &value);
  CFDictionarySetValue(dictionary, key, number);
  CFRelease(number);
}

}  // namespace

extern "C" {

CFTypeID CGImageSourceGetTypeID(void) { return ImageSource::StaticTypeID(); }

CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef) {
  char path[PATH_MAX];
  if (!url || !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path)) {
    return nullptr;
  }
  if (!qrb::vips::ensureStarted()) return nullptr;
  VipsSource* file = vips_source_new_from_file(path);
  if (!file) {
    vips_error_clear();
    return nullptr;
  }
  const char* loader = vips_foreign_find_load_source(file);
  if (!loader || !isImageLoader(loader)) {
    g_object_unref(file);
    vips_error_clear();
    return nullptr;
  }
  auto* s = new ImageSource;
  s->source = file;
  s->loader = loader;
  s->paged = loaderTakesPages(loader);
  s->heif = s->loader.find("Heif") != std::string::npos;

  // The default image tells how many images there are and which is primary.
  VipsImage* first = vips_image_new_from_source(file, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (!first) {
    vips_error_clear();
    s->Release();
    return nullptr;
  }
  int pages = 1, primary = 0;
  if (s->paged && vips_image_get_typeof(first, VIPS_META_N_PAGES)) vips_image_get_int(first, VIPS_META_N_PAGES, &pages);
  if (vips_image_get_typeof(first, "heif-primary")) vips_image_get_int(first, "heif-primary", &primary);
  g_object_unref(first);
  s->count = size_t(pages > 0 ? pages : 1);
  s->primary = primary >= 0 && size_t(primary) < s->count ? size_t(primary) : 0;
  return qrb::cf::AsMutableRef<CGImageSourceRef>(s);
}

size_t CGImageSourceGetCount(CGImageSourceRef source) {
  const auto* s = qrb::cf::Cast<ImageSource>(source);
  return s ? s->count : 0;
}

size_t CGImageSourceGetPrimaryImageIndex(CGImageSourceRef source) {
  const auto* s = qrb::cf::Cast<ImageSource>(source);
  return s ? s->primary : 0;
}

CFDictionaryRef CGImageSourceCopyPropertiesAtIndex(CGImageSourceRef source, size_t index, CFDictionaryRef) {
  const auto* s = qrb::cf::Cast<ImageSource>(source);
  VipsImage* image = s ? openImage(s, index) : nullptr;
  if (!image) {
    vips_error_clear();
    return nullptr;
  }
  CFMutableDictionaryRef properties = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  setNumber(properties, kCGImagePropertyPixelWidth, vips_image_get_width(image));
  setNumber(properties, kCGImagePropertyPixelHeight, vips_image_get_height(image));
  int orientation = 0;
  if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) &&
      vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) == 0 && orientation >= 1 && orientation <= 8) {
    setNumber(properties, kCGImagePropertyOrientation, orientation);
  }
  g_object_unref(image);
  return properties;
}

CGImageRef CGImageSourceCreateThumbnailAtIndex(CGImageSourceRef source, size_t index, CFDictionaryRef options) {
  const auto* s = qrb::cf::Cast<ImageSource>(source);
  if (!s || index >= s->count) return nullptr;
  if (!qrb::imageio::booleanOption(options, kCGImageSourceCreateThumbnailFromImageAlways, false) &&
      !qrb::imageio::booleanOption(options, kCGImageSourceCreateThumbnailFromImageIfAbsent, false)) {
    return nullptr;
  }
  const bool upright = qrb::imageio::booleanOption(options, kCGImageSourceCreateThumbnailWithTransform, false);
  const auto limit = qrb::imageio::sizeOption(options, kCGImageSourceThumbnailMaxPixelSize);
  const int side = limit && *limit < size_t(VIPS_MAX_COORD) ? int(*limit) : VIPS_MAX_COORD;

  VipsImage* thumbnail = nullptr;
  int status = -1;
  if (s->heif) {
    // libvips' HEIF thumbnailing may pick the file's embedded thumbnail;
    // thumbnails here always come from the full image.
    VipsImage* image = openImage(s, index);
    if (image) {
      status = vips_thumbnail_image(image, &thumbnail, side, "height", side, "size", VIPS_SIZE_DOWN, "no_rotate",
                                    !upright, nullptr);
      g_object_unref(image);
    }
  } else {
    // The loader's options travel in the option string: libvips does not pass
    // the thumbnail's own fail_on on to a source's loader.
    const std::string loaderOptions = (s->paged ? "page=" + std::to_string(index) + "," : "") + "fail_on=error";
    status = vips_thumbnail_source(s->source, &thumbnail, side, "height", side, "size", VIPS_SIZE_DOWN, "no_rotate",
                                   !upright, "option_string", loaderOptions.c_str(), nullptr);
  }
  if (status != 0) {
    vips_error_clear();
    return nullptr;
  }
  CGImageRef image = qrb::imageio::imageFromVips(thumbnail);
  if (!image) vips_error_clear();
  return image;
}

}  // extern "C"
