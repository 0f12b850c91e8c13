// Writing a decoded 4:2:0 picture into a locked bi-planar pixel buffer.
#pragma once
#include <CoreVideo/CVPixelBuffer.h>

#include "../codecs/codec_library.h"

namespace qrb::vt {

// The bi-planar format for the picture's bit depth and range: '420v' or
// '420f' for 8 bits, 'x420' or 'xf20' for 10; 0 for a layout that has none.
OSType BiPlanarFormatFor(int depth, bool full_range);
// Attaches what the picture says of its colour, siting, aspect and fields.
void AttachDescription(CVPixelBufferRef pixels, const codecs::DecodedPicture& picture);
// Interleaves the chroma planes; 10-bit samples go to the high bits, as
// 'x420' keeps them. The buffer has the picture's size and format.
void WritePicture(CVPixelBufferRef pixels, const codecs::DecodedPicture& picture);

}  // namespace qrb::vt
