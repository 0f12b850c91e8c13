// The arithmetic of normalising: the byte budget, the displayed size and the
// thumbnail's size limit.
#pragma once

#include <cstdint>
#include <string>

namespace qrb::imagenormalize {

// The leading decimal digits of text (0 when there are none); values past
// the largest 64-bit number are taken as that number.
uint64_t parseByteLimit(const std::string& text);

// Whether width x height x 4 bytes fit in byteLimit, computed without
// a product that could overflow. False when either side is 0.
bool fitsByteLimit(uint64_t width, uint64_t height, uint64_t byteLimit);

struct DisplayedSize {
  uint64_t width;
  uint64_t height;
};

// The size as shown: orientations 5 to 8 turn the image a quarter.
DisplayedSize displayedSize(uint64_t width, uint64_t height, int orientation);

// The longer-side limit of the thumbnail: the whole image scaled to at most
// 480 pixels of displayed width, and never over 2048.
uint64_t thumbnailLimit(DisplayedSize shown, uint64_t longerSide);

}  // namespace qrb::imagenormalize
