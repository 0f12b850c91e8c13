// PNG encoding of CGImages with libpng's default settings.
#pragma once

#include <CoreGraphics/CGImage.h>

#include <vector>

namespace qrb::imageio {

// The image as a PNG file's bytes; false when it cannot be encoded. An
// alpha channel that hides nothing is left out: the file shows the same
// pixels and is smaller.
bool encodePng(CGImageRef image, std::vector<unsigned char>* png);

}  // namespace qrb::imageio
