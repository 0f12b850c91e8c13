// '2vuy' (Cb Y0 Cr Y1 per pixel pair) to planar 4:2:2, and the black test.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qrb::decklink {

constexpr long kMaxWidth = 4096;
constexpr long kMaxHeight = 2160;

// Whether a frame of this geometry is converted: 1 <= w <= 4096 and even,
// 1 <= h <= 2160, row pitch at least 2w.
bool IsConvertibleGeometry(long width, long height, long rowBytes);

// The planar picture (2wh bytes) of a frame of convertible geometry.
std::shared_ptr<std::vector<uint8_t>> ConvertUyvyToPlanar(const uint8_t* source, long width, long height,
                                                          long rowBytes);

// Video-range black: every Y byte 16, every Cb and Cr byte within 126..130.
bool IsBlack(const std::vector<uint8_t>& planar, uint32_t width, int32_t height);

}  // namespace qrb::decklink
