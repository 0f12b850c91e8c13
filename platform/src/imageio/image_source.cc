// Image sources. A source keeps the file open and reads one image of it by
// index: multi-image formats (HEIF, GIF, TIFF, WebP) take the index as the
// loader's page; other formats have image 0 only. libvips' own loaders read
// JPEG, PNG, GIF, TIFF, WebP, HEIF/AVIF, JPEG XL, the netpbm formats (PBM,
// PGM, PPM, PFM), Radiance HDR and OpenEXR; FFmpeg's image decoders read BMP,
// ICO and CUR, PSD, Targa, DDS and JPEG 2000.
#include <ImageIO/CGImageProperties.h>
#include <ImageIO/CGImageSource.h>

#include "../foundation/regular_file.h"
#include "ffmpeg_image.h"
#include "image_options.h"
#include "vips_images.h"
#include "vips_runtime.h"

#include <CoreFoundation/CFRuntime.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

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

using qrb::imageio::FfmpegFormat;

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

  // Read by libvips: from the source, or for OpenEXR from the file.
  VipsSource* source = nullptr;
  std::string exrPath;
  std::string loader;       // libvips loader class name
  bool paged = false;       // the loader takes a page (image index)
  bool shrinkOnLoad = false;  // the loader may decode a smaller image for a thumbnail
  // Read by FFmpeg: the file's bytes and the size its header gives.
  FfmpegFormat ffmpeg = FfmpegFormat::None;
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
  size_t count = 1;
  size_t primary = 0;
};

// The image loaders of libvips that a source uses. libvips also loads
// documents, vector drawings, scientific data, camera raw files and its own
// raw formats, and ImageMagick runs converter programs: none of those is
// within reach. JPEG 2000 goes to FFmpeg (the libvips loader corrupts memory
// on some files).
bool isImageLoader(const std::string& loader) {
  static const char* const kLoaders[] = {
      "VipsForeignLoadJpegSource", "VipsForeignLoadPngSource", "VipsForeignLoadNsgifSource",
      "VipsForeignLoadTiffSource", "VipsForeignLoadWebpSource", "VipsForeignLoadHeifSource",
      "VipsForeignLoadJxlSource", "VipsForeignLoadPpmSource", "VipsForeignLoadRadSource"};
  for (const char* name : kLoaders) {
    if (loader == name) return true;
  }
  return false;
}

// Loaders whose thumbnails libvips may decode at a reduced size and still
// give the full image's proportions: JPEG's and WebP's scaled decoding.
// TIFF pyramids and JPEG 2000 resolution levels it may pick wrongly, so
// thumbnails of those come from the full-resolution image.
bool shrinksOnLoad(const std::string& loader) {
  return loader == "VipsForeignLoadJpegSource" || loader == "VipsForeignLoadWebpSource" ||
         loader == "VipsForeignLoadPngSource" || loader == "VipsForeignLoadNsgifSource";
}

bool loaderTakesPages(const char* loader) {
  const GType type = g_type_from_name(loader);
  if (!type) return false;
  auto* klass = static_cast<GObjectClass*>(g_type_class_ref(type));
  const bool paged = g_object_class_find_property(klass, "page") != nullptr;
  g_type_class_unref(klass);
  return paged;
}

bool isOpenExr(const std::vector<uint8_t>& head) { return head.size() >= 4 && std::memcmp(head.data(), "v/1\x01", 4) == 0; }

// The image at index, header only until its pixels are asked for.
VipsImage* openImage(const ImageSource* s, size_t index) {
  if (index >= s->count) return nullptr;
  if (s->ffmpeg != FfmpegFormat::None) return qrb::imageio::decodeWithFfmpeg(s->ffmpeg, s->bytes);
  if (!s->exrPath.empty()) {
    VipsImage* image = nullptr;
    return vips_openexrload(s->exrPath.c_str(), &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) == 0 ? image
                                                                                                           : nullptr;
  }
  if (s->paged) {
    return vips_image_new_from_source(s->source, "", "page", int(index), "access", VIPS_ACCESS_SEQUENTIAL,
                                      "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
  }
  return vips_image_new_from_source(s->source, "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR,
                                    nullptr);
}

// A source read by FFmpeg, when the file is in one of its formats.
bool openWithFfmpeg(ImageSource* s, const char* path, const std::vector<uint8_t>& head) {
  s->ffmpeg = qrb::imageio::sniffFfmpegFormat(head);
  if (s->ffmpeg == FfmpegFormat::None) return false;
  if (!qrb::foundation::readRegularFile(path, SIZE_MAX, &s->bytes) ||
      (s->ffmpeg = qrb::imageio::sniffFfmpegFormat(s->bytes)) == FfmpegFormat::None ||
      !qrb::imageio::ffmpegImageSize(s->ffmpeg, s->bytes, &s->width, &s->height)) {
    s->ffmpeg = FfmpegFormat::None;
    s->bytes.clear();
  }
  return true;
}

// A source read by libvips; false when no allowed loader reads the file.
bool openWithVips(ImageSource* s, const char* path, const std::vector<uint8_t>& head) {
  if (isOpenExr(head)) {
    s->exrPath = path;
    s->loader = "VipsForeignLoadOpenexr";
  } else {
    s->source = vips_source_new_from_file(path);
    const char* loader = s->source ? vips_foreign_find_load_source(s->source) : nullptr;
    if (!loader || !isImageLoader(loader)) return false;
    s->loader = loader;
    s->paged = loaderTakesPages(loader);
    s->shrinkOnLoad = shrinksOnLoad(s->loader);
  }
  // The default image tells how many images there are and which is primary;
  // an image whose header does not decode makes no source.
  VipsImage* first = openImage(s, 0);
  if (!first) return false;
  int pages = 1, primary = 0;
  if (s->paged && vips_image_get_typeof(first, VIPS_META_N_PAGES)) vips_image_get_int(first, VIPS_META_N_PAGES, &pages);
  if (vips_image_get_typeof(first, "heif-primary")) vips_image_get_int(first, "heif-primary", &primary);
  g_object_unref(first);
  s->count = size_t(pages > 0 ? pages : 1);
  s->primary = primary >= 0 && size_t(primary) < s->count ? size_t(primary) : 0;
  return true;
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
  std::vector<uint8_t> head;
  if (!qrb::vips::ensureStarted() || !qrb::foundation::readRegularFile(path, 1 << 16, &head)) return nullptr;
  auto* s = new ImageSource;
  // FFmpeg's formats are tried first: libvips would read JPEG 2000 itself.
  const bool opened = openWithFfmpeg(s, path, head) ? s->ffmpeg != FfmpegFormat::None : openWithVips(s, path, head);
  vips_error_clear();
  if (!opened) {
    s->Release();
    return nullptr;
  }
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
  if (!s || index >= s->count) return nullptr;
  CFMutableDictionaryRef properties = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (s->ffmpeg != FfmpegFormat::None) {
    // From the header: nothing is decoded before the caller has seen the size.
    setNumber(properties, kCGImagePropertyPixelWidth, s->width);
    setNumber(properties, kCGImagePropertyPixelHeight, s->height);
    return properties;
  }
  VipsImage* image = openImage(s, index);
  if (!image) {
    vips_error_clear();
    CFRelease(properties);
    return nullptr;
  }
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
  if (!s->shrinkOnLoad) {
    // From the full image, decoded at full resolution: libvips' thumbnailing
    // may otherwise pick a HEIF file's embedded thumbnail, a TIFF overview or
    // a JPEG 2000 resolution level.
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
