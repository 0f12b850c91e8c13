// The image inside an ICO or CUR file: the largest of its entries, as a file
// an FFmpeg decoder reads (a PNG, or a BMP made from the entry's bitmap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrb::imageio {

struct IconImage {
  bool png;                   // a PNG file; otherwise a BMP file
  std::vector<uint8_t> file;
  int width, height;
  // For bitmaps of fewer than 32 bits a pixel: the transparency mask that
  // follows the colours, one bit a pixel, rows bottom up, 1 = transparent.
  std::vector<uint8_t> mask;
  size_t maskStride;
};

// False when the file holds no usable entry.
bool largestIconImage(const std::vector<uint8_t>& file, IconImage* image);

}  // namespace qrb::imageio
