// The codec library's still-picture decoder over FFmpeg's image decoders.
#pragma once
#include "codec_library.h"

namespace qrb::codecs {

// PNG, JPEG, BMP, GIF, TIFF or WebP, told by its signature; false for
// anything else, undecodable input or a side over 16384.
bool DecodeStillImage(const uint8_t* bytes, size_t length, StillImage* out);

}  // namespace qrb::codecs
