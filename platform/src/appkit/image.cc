// Still pictures: decoding goes to the codec library (FFmpeg's image
// decoders), loaded the first time a picture is decoded. Every image is in
// the table of live images while it exists.
#include <AppKit/NSImage.hpp>

#include <mutex>
#include <unordered_set>

#include "../codecs/codec_library.h"

namespace NS {
namespace {

struct LiveImages {
  std::mutex mutex;
  std::unordered_set<const void*> images;
};

LiveImages& Live() {
  static auto* live = new LiveImages;
  return *live;
}

}  // namespace

Image::Image(uint32_t width, uint32_t height, std::vector<uint8_t> bgra)
    : width_(width), height_(height), pixels_(std::move(bgra)) {
  std::lock_guard lock(Live().mutex);
  Live().images.insert(this);
}

Image::~Image() {
  std::lock_guard lock(Live().mutex);
  Live().images.erase(this);
}

Image* Image::fromHandle(const void* pointer) {
  std::lock_guard lock(Live().mutex);
  return pointer && Live().images.count(pointer) ? static_cast<Image*>(const_cast<void*>(pointer)) : nullptr;
}

size_t Image::liveCount() {
  std::lock_guard lock(Live().mutex);
  return Live().images.size();
}

Image* Image::createWithData(const void* bytes, size_t length) {
  if (!bytes || length == 0) return nullptr;
  const qrb::codecs::EntryPoints* codecs = qrb::codecs::Library();
  qrb::codecs::StillImage decoded;
  if (!codecs || !codecs->decode_still_image(static_cast<const uint8_t*>(bytes), length, &decoded)) return nullptr;
  return new Image(decoded.width, decoded.height, std::move(decoded.bgra));
}

Image* Image::createWithPixels(uint32_t width, uint32_t height, std::vector<uint8_t> bgra) {
  if (width == 0 || height == 0 || bgra.size() < size_t(width) * height * 4) return nullptr;
  return new Image(width, height, std::move(bgra));
}

}  // namespace NS
