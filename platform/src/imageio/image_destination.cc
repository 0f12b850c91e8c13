// Image destinations: PNG encoding with libpng's default settings, written to
// a file (through a temporary file) or appended to a CFMutableData.
#include <ImageIO/CGImageDestination.h>

#include "../foundation/atomic_file.h"
#include "png_encoder.h"

#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CFString.h>

#include <climits>
#include <string>
#include <vector>

namespace {

class ImageDestination : public qrb::cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("CGImageDestination");
    return id;
  }
  ImageDestination() : Object(StaticTypeID()) {}
  ~ImageDestination() override {
    for (CGImageRef image : images) CGImageRelease(image);
    if (data) CFRelease(data);
  }

  std::string path;                 // a file destination
  CFMutableDataRef data = nullptr;  // a memory destination
  size_t capacity = 0;
  std::vector<CGImageRef> images;
  bool finalized = false;
};

bool isPng(CFStringRef type) { return type && CFEqual(type, CFSTR("public.png")); }

}  // namespace

extern "C" {

CFTypeID CGImageDestinationGetTypeID(void) { return ImageDestination::StaticTypeID(); }

CGImageDestinationRef CGImageDestinationCreateWithURL(CFURLRef url, CFStringRef type, size_t count, CFDictionaryRef) {
  char path[PATH_MAX];
  if (!url || !isPng(type) || count == 0 ||
      !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path)) {
    return nullptr;
  }
  auto* d = new ImageDestination;
  d->path = path;
  d->capacity = count;
  return qrb::cf::AsMutableRef<CGImageDestinationRef>(d);
}

CGImageDestinationRef CGImageDestinationCreateWithData(CFMutableDataRef data, CFStringRef type, size_t count,
                                                       CFDictionaryRef) {
  if (!data || !isPng(type) || count == 0) return nullptr;
  auto* d = new ImageDestination;
  d->data = static_cast<CFMutableDataRef>(const_cast<void*>(CFRetain(data)));
  d->capacity = count;
  return qrb::cf::AsMutableRef<CGImageDestinationRef>(d);
}

void CGImageDestinationAddImage(CGImageDestinationRef destination, CGImageRef image, CFDictionaryRef) {
  auto* d = qrb::cf::Cast<ImageDestination>(destination);
  if (!d || !image || d->finalized || d->images.size() >= d->capacity) return;
  d->images.push_back(CGImageRetain(image));
}

bool CGImageDestinationFinalize(CGImageDestinationRef destination) {
  auto* d = qrb::cf::Cast<ImageDestination>(destination);
  // PNG holds one image.
  if (!d || d->finalized || d->images.size() != 1) return false;
  d->finalized = true;
  std::vector<unsigned char> png;
  if (!qrb::imageio::encodePng(d->images.front(), &png)) return false;
  if (d->data) {
    CFDataAppendBytes(d->data, png.data(), CFIndex(png.size()));
    return true;
  }
  return qrb::foundation::writeFileAtomically(d->path, png.data(), png.size());
}

}  // extern "C"
