// Still pictures decoded from encoded bytes (PNG, JPEG and the other still
// formats FFmpeg decodes). The picture is kept as 8-bit BGRA with
// premultiplied alpha, top row first; its size in points is its pixel size
// (one point per pixel). Every image is in a table of live images while it
// exists, so an image pointer that arrives from outside (a host's image
// handle) is checked with Image::fromHandle before any use.
#pragma once
#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.hpp>

#include <cstdint>
#include <vector>

namespace NS {

class Image : public Referencing<Image> {
 public:
  // A decoded image (one reference for the caller), or null when the bytes
  // hold no picture that can be decoded.
  // Apple icon files (ICNS) give their largest PNG image.
  static Image* createWithData(const void* bytes, size_t length);
  // The pixel size of PNG bytes (of the largest PNG image of an ICNS file),
  // read from the header without decoding; false for any other data.
  static bool sizeOfPng(const void* bytes, size_t length, CGSize* size);
  // The picture in a local file, or null when it cannot be read or decoded.
  static Image* createWithContentsOfFile(const char* path);
  // An image over BGRA pixels (premultiplied, top row first).
  static Image* createWithPixels(uint32_t width, uint32_t height, std::vector<uint8_t> bgra);
  // The live image at `pointer`, or null; not retained.
  static Image* fromHandle(const void* pointer);
  static size_t liveCount();

  CGSize size() const { return CGSize{double(width_), double(height_)}; }
  uint32_t pixelsWide() const { return width_; }
  uint32_t pixelsHigh() const { return height_; }
  size_t bytesPerRow() const { return size_t(width_) * 4; }
  const uint8_t* bitmapData() const { return pixels_.data(); }

 private:
  Image(uint32_t width, uint32_t height, std::vector<uint8_t> bgra);
  ~Image() override;
  uint32_t width_;
  uint32_t height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace NS
