#include "ffmpeg_icon.h"

#include <cstring>

namespace qrb::imageio {

namespace {

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) { put16(p, v & 0xffff), put16(p + 2, v >> 16); }

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};

bool fromPng(const uint8_t* data, size_t size, IconImage* image) {
  if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
  image->png = true;
  image->file.assign(data, data + size);
  image->width = int(be32(data + 16));
  image->height = int(be32(data + 20));
  return image->width > 0 && image->height > 0;
}

// An entry's bitmap holds the colours and then the mask, its header counting
// both in its height: a BMP file of the colours alone, and the mask.
bool fromBitmap(const uint8_t* data, size_t size, IconImage* image) {
  if (size < 40 || le32(data) < 40 || le32(data) > size) return false;
  const uint32_t header = le32(data);
  const int32_t width = int32_t(le32(data + 4)), doubled = int32_t(le32(data + 8));
  const uint32_t bits = le16(data + 14), compression = le32(data + 16), used = le32(data + 32);
  if (width <= 0 || width > 4096 || doubled <= 0 || doubled % 2 || doubled > 8192 || compression != 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  const int height = doubled / 2;
  const size_t palette = bits <= 8 ? size_t(used ? used : 1u << bits) * 4 : 0;
  const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
  const size_t colours = header + palette + stride * size_t(height);
  if (colours > size) return false;
  image->png = false;
  image->width = width;
  image->height = height;
  image->file.assign(14, 0);
  image->file.insert(image->file.end(), data, data + colours);
  uint8_t* bmp = image->file.data();
  bmp[0] = 'B', bmp[1] = 'M';
  put32(bmp + 2, uint32_t(image->file.size()));
  put32(bmp + 10, uint32_t(14 + header + palette));
  put32(bmp + 14 + 8, uint32_t(height));
  put32(bmp + 14 + 20, 0);  // image size: let the decoder count
  image->maskStride = (size_t(width) + 31) / 32 * 4;
  const size_t maskBytes = image->maskStride * size_t(height);
  image->mask.clear();
  if (bits < 32 && colours + maskBytes <= size) image->mask.assign(data + colours, data + colours + maskBytes);
  return true;
}

}  // namespace

bool largestIconImage(const std::vector<uint8_t>& file, IconImage* image) {
  if (file.size() < 6 || le16(file.data()) != 0) return false;
  const uint32_t type = le16(file.data() + 2), count = le16(file.data() + 4);
  if ((type != 1 && type != 2) || count == 0 || 6 + size_t(count) * 16 > file.size()) return false;
  // The widest entry (0 stands for 256), and of those the deepest icon.
  size_t best = 0;
  uint32_t bestArea = 0, bestBits = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = file.data() + 6 + i * 16;
    const uint32_t w = entry[0] ? entry[0] : 256, h = entry[1] ? entry[1] : 256;
    const uint32_t bits = type == 1 ? le16(entry + 6) : 0;
    if (w * h > bestArea || (w * h == bestArea && bits > bestBits)) best = i, bestArea = w * h, bestBits = bits;
  }
  const uint8_t* entry = file.data() + 6 + best * 16;
  const size_t size = le32(entry + 8), offset = le32(entry + 12);
  if (offset > file.size() || size > file.size() - offset) return false;
  const uint8_t* data = file.data() + offset;
  if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return fromPng(data, size, image);
  return fromBitmap(data, size, image);
}

}  // namespace qrb::imageio
