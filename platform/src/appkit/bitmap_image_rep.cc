// Bitmap representations of CGImages, written as PNG files with zlib:
// 8 or 16 bits per sample, grey, grey and alpha, RGB or RGBA, no filter.
#include <AppKit/NSBitmapImageRep.hpp>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "../coregraphics/cg_image_internal.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  Put32(out, uint32_t(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// The rows as PNG scanlines: a filter byte 0, then the samples in the file's
// order (red before blue, 16-bit samples big-endian).
std::vector<uint8_t> Scanlines(const qrb::cg::ImagePixels& p) {
  const size_t rowBytes = p.width * p.bands * p.bytesPerSample;
  std::vector<uint8_t> raw;
  raw.reserve((rowBytes + 1) * p.height);
  for (size_t y = 0; y < p.height; ++y) {
    raw.push_back(0);
    const uint8_t* row = p.data + y * p.bytesPerRow;
    for (size_t x = 0; x < p.width; ++x) {
      for (size_t b = 0; b < p.bands; ++b) {
        size_t band = b;
        if (p.bgr && p.bands >= 3 && b < 3) band = 2 - b;
        const uint8_t* s = row + (x * p.bands + band) * p.bytesPerSample;
        if (p.bytesPerSample == 2) {
          uint16_t v;
          std::memcpy(&v, s, 2);
          raw.push_back(uint8_t(v >> 8));
          raw.push_back(uint8_t(v));
        } else {
          raw.push_back(*s);
        }
      }
    }
  }
  return raw;
}

bool EncodePng(CGImageRef image, std::vector<uint8_t>* png) {
  const qrb::cg::ImagePixels p = qrb::cg::imagePixels(image);
  if (!p.data || p.width == 0 || p.height == 0 || p.bands < 1 || p.bands > 4) return false;
  static const uint8_t kColourType[5] = {0, 0, 4, 2, 6};
  const std::vector<uint8_t> raw = Scanlines(p);
  std::vector<uint8_t> packed(compressBound(uLong(raw.size())));
  uLongf packedSize = uLongf(packed.size());
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return false;
  packed.resize(packedSize);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png->assign(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  Put32(header, uint32_t(p.width));
  Put32(header, uint32_t(p.height));
  header.insert(header.end(), {uint8_t(8 * p.bytesPerSample), kColourType[p.bands], 0, 0, 0});
  PutChunk(*png, "IHDR", header);
  PutChunk(*png, "IDAT", packed);
  PutChunk(*png, "IEND", {});
  return true;
}

}  // namespace

namespace NS {

BitmapImageRep* BitmapImageRep::alloc() { return new BitmapImageRep(); }

BitmapImageRep* BitmapImageRep::initWithCGImage(CGImageRef image) {
  if (!image) {
    release();
    return nullptr;
  }
  image_ = CGImageRetain(image);
  return this;
}

BitmapImageRep::~BitmapImageRep() {
  if (image_) CGImageRelease(image_);
}

size_t BitmapImageRep::pixelsWide() const { return CGImageGetWidth(image_); }
size_t BitmapImageRep::pixelsHigh() const { return CGImageGetHeight(image_); }

CFDataRef BitmapImageRep::representationUsingType(BitmapImageFileType type, CFDictionaryRef) const {
  std::vector<uint8_t> png;
  if (type != BitmapImageFileTypePNG || !EncodePng(image_, &png)) return nullptr;
  return CFDataCreate(nullptr, png.data(), CFIndex(png.size()));
}

}  // namespace NS
