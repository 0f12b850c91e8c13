// Image formats decoded by FFmpeg's image decoders: BMP, ICO and CUR, PSD,
// Targa, DDS and JPEG 2000. The file is read whole; its size comes from its
// header, so it can be checked before anything is decoded.
#pragma once

#include <vips/vips.h>

#include <cstdint>
#include <vector>

namespace qrb::imageio {

enum class FfmpegFormat { None, Bmp, Icon, Psd, Dds, Targa, Jpeg2000 };

// The format of a file from its bytes; Targa, which has no signature, only
// when its header is well formed.
FfmpegFormat sniffFfmpegFormat(const std::vector<uint8_t>& file);

// The pixel size from the header; false when the header is damaged.
bool ffmpegImageSize(FfmpegFormat format, const std::vector<uint8_t>& file, int* width, int* height);

// The decoded image in memory (grey or sRGB, 8 or 16 bits, alpha last when
// the file has it); null when the file does not decode without errors.
VipsImage* decodeWithFfmpeg(FfmpegFormat format, const std::vector<uint8_t>& file);

}  // namespace qrb::imageio
