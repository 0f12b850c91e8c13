// Still pictures: decoding goes to the codec library (FFmpeg's image
// decoders), loaded the first time a picture is decoded. Every live image is
// in a table, so a pointer a host hands back can be checked before use.
#include <AppKit/NSImage.hpp>

#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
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

uint32_t ReadBE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The widest PNG entry of an ICNS file (its bytes and length), or none.
bool LargestIcnsPng(const uint8_t* bytes, size_t length, const uint8_t** png, size_t* png_length) {
  static const uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (length < 8 || memcmp(bytes, "icns", 4) != 0) return false;
  size_t total = std::min<size_t>(ReadBE32(bytes + 4), length);
  uint32_t best_width = 0;
  for (size_t pos = 8; pos + 8 <= total;) {
    size_t entry = ReadBE32(bytes + pos + 4);
    if (entry < 8 || entry > total - pos) break;
    const uint8_t* data = bytes + pos + 8;
    size_t data_length = entry - 8;
    if (data_length >= 24 && memcmp(data, kPngMagic, 8) == 0 && ReadBE32(data + 16) > best_width) {
      best_width = ReadBE32(data + 16);
      *png = data;
      *png_length = data_length;
    }
    pos += entry;
  }
  return best_width > 0;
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
  const uint8_t* png = nullptr;
  size_t png_length = 0;
  if (LargestIcnsPng(static_cast<const uint8_t*>(bytes), length, &png, &png_length))
    return createWithData(png, png_length);
  if (length >= 4 && memcmp(bytes, "icns", 4) == 0) return nullptr;
  const qrb::codecs::EntryPoints* codecs = qrb::codecs::Library();
  qrb::codecs::StillImage decoded;
  if (!codecs || !codecs->decode_still_image(static_cast<const uint8_t*>(bytes), length, &decoded)) return nullptr;
  return new Image(decoded.width, decoded.height, std::move(decoded.bgra));
}

bool Image::sizeOfPng(const void* bytes, size_t length, CGSize* size) {
  static const uint8_t kPngHeader[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const uint8_t* png = static_cast<const uint8_t*>(bytes);
  size_t png_length = length;
  if (!png || (length >= 4 && memcmp(png, "icns", 4) == 0 && !LargestIcnsPng(png, length, &png, &png_length)))
    return false;
  if (png_length < 24 || memcmp(png, kPngHeader, sizeof(kPngHeader)) != 0) return false;
  const uint32_t width = ReadBE32(png + 16), height = ReadBE32(png + 20);
  if (width == 0 || height == 0) return false;
  *size = CGSize{double(width), double(height)};
  return true;
}

Image* Image::createWithContentsOfFile(const char* path) {
  if (!path) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return createWithData(bytes.data(), bytes.size());
}

Image* Image::createWithPixels(uint32_t width, uint32_t height, std::vector<uint8_t> bgra) {
  if (width == 0 || height == 0 || bgra.size() < size_t(width) * height * 4) return nullptr;
  return new Image(width, height, std::move(bgra));
}

}  // namespace NS
