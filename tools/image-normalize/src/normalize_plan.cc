#include "normalize_plan.h"

#include <algorithm>
#include <limits>

namespace qrb::imagenormalize {

namespace {

constexpr uint64_t kThumbnailWidth = 480;
constexpr uint64_t kThumbnailSide = 2048;

}  // namespace

uint64_t parseByteLimit(const std::string& text) {
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    const uint64_t digit = uint64_t(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::numeric_limits<uint64_t>::max();
    value = value * 10 + digit;
  }
  return value;
}

bool fitsByteLimit(uint64_t width, uint64_t height, uint64_t byteLimit) {
  return width != 0 && height != 0 && byteLimit / 4 / height >= width;
}

DisplayedSize displayedSize(uint64_t width, uint64_t height, int orientation) {
  if (orientation >= 5 && orientation <= 8) return {height, width};
  return {width, height};
}

uint64_t thumbnailLimit(DisplayedSize shown, uint64_t longerSide) {
  // ceil(min(1, 480 / shown width) x longer side), in whole numbers so that
  // no rounding error can add a pixel.
  const uint64_t limit =
      shown.width <= kThumbnailWidth ? longerSide : (kThumbnailWidth * longerSide + shown.width - 1) / shown.width;
  return std::min(kThumbnailSide, limit);
}

}  // namespace qrb::imagenormalize
