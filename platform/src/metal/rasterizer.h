// Triangle rasterisation with Metal's conventions: normalised device
// coordinates with y up, mapped through the viewport onto a render target
// whose row 0 is the top; fragments at pixel centres (x + 0.5, y + 0.5);
// the top-left fill rule on 1/256-pixel vertex positions; perspective-correct
// interpolation of the stage record.
#pragma once
#include "internal.h"

namespace MTL::detail {

struct DrawTarget {
  metal::texture_memory memory;
  // Pixel rectangle fragments may land in (viewport, scissor and target).
  std::uint32_t x0, y0, x1, y1;
  Viewport viewport;
};

// Runs the fragment function for every pixel the triangle covers and stores
// its colour. `vertices` are three stage records of `entry.stageFloats`
// floats each, as the vertex function produced them.
void RasterizeTriangle(PassContext& context, const DrawTarget& target, const ShaderFunctionEntry& fragment,
                       const metal::arguments& fragmentArgs, const float* v0, const float* v1, const float* v2,
                       std::size_t stageFloats, std::size_t positionFloat);

// Whether the triangle covers every pixel of the whole target (no viewport
// or scissor narrowing it) with depths that all pass, so that drawing it
// writes each pixel.
bool TriangleCoversTarget(const DrawTarget& target, const float* v0, const float* v1, const float* v2,
                          std::size_t positionFloat);

}  // namespace MTL::detail
