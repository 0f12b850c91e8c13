#include "uyvy_conversion.h"

#include <algorithm>

namespace qrb::decklink {

bool IsConvertibleGeometry(long width, long height, long rowBytes) {
  return width >= 1 && width <= kMaxWidth && width % 2 == 0 && height >= 1 && height <= kMaxHeight &&
         rowBytes >= 2 * width;
}

std::shared_ptr<std::vector<uint8_t>> ConvertUyvyToPlanar(const uint8_t* source, long width, long height,
                                                          long rowBytes) {
  const size_t w = size_t(width), h = size_t(height), half = w / 2;
  auto planar = std::make_shared<std::vector<uint8_t>>(2 * w * h);
  uint8_t* y = planar->data();
  uint8_t* cb = y + w * h;
  uint8_t* cr = cb + half * h;
  for (size_t r = 0; r < h; ++r) {
    const uint8_t* row = source + r * size_t(rowBytes);
    for (size_t j = 0; j < half; ++j) {
      cb[r * half + j] = row[4 * j];
      y[r * w + 2 * j] = row[4 * j + 1];
      cr[r * half + j] = row[4 * j + 2];
      y[r * w + 2 * j + 1] = row[4 * j + 3];
    }
  }
  return planar;
}

bool IsBlack(const std::vector<uint8_t>& planar, uint32_t width, int32_t height) {
  const size_t luma = size_t(width) * size_t(std::max(height, 0));
  if (planar.size() < luma) return false;
  const auto chromaEnd = planar.end();
  return std::all_of(planar.begin(), planar.begin() + luma, [](uint8_t v) { return v == 16; }) &&
         std::all_of(planar.begin() + luma, chromaEnd, [](uint8_t v) { return v >= 126 && v <= 130; });
}

}  // namespace qrb::decklink
