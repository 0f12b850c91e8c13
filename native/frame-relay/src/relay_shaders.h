// GPU functions of the plug-in, compiled at run time from their source: the
// thumbnail scaler of the thumbnail relay and the encoder's BGRA to 4:2:0
// conversion kernel.
#pragma once
#include <cstdint>

namespace FrameRelay {

extern const char* const kThumbnailShaderSource;
extern const char* const kConversionShaderSource;

// Argument block of `fitAndConvert` (32 bytes, GPU layout).
struct Geometry {
  float origin[2];   // top-left of the source rectangle in the surface, pixels
  float size[2];     // width, height of the source rectangle
  float offset[2];   // top-left of the fitted picture in the output, pixels
  float scale;       // output pixels per source pixel
  uint32_t topDown;  // 1 when the source's first row is its top row
};
static_assert(sizeof(Geometry) == 32);

// Registers the functions' implementations once per process.
void EnsureRelayShadersRegistered();

}  // namespace FrameRelay
