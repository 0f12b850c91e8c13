// Still pictures: decoding goes to the codec library (FFmpeg's image
// decoders), loaded the first time a picture is decoded.
#include <AppKit/NSImage.hpp>

#include "../codecs/codec_library.h"

namespace NS {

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
