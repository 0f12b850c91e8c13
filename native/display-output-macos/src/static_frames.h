// Still frames as IOSurfaces: 'BGRA', premultiplied alpha, rows padded to 64
// bytes and stored bottom row first, as every static frame of the plug-in.
#pragma once
#include <IOSurface/IOSurface.h>

#include <cstdint>

namespace OutputView {

// Sides of a still frame above this are refused before any surface is made.
inline constexpr uint32_t kMaxStaticSide = 16384;

// A new surface of width x height (one reference for the caller), or null
// when a side is 0 or above kMaxStaticSide or the surface cannot be made.
IOSurfaceRef CreateStaticSurface(uint32_t width, uint32_t height);

// Stretches premultiplied BGRA pixels (top row first) over the whole locked
// surface, bottom row first, with bilinear filtering when sizes differ.
void DrawPixelsBottomUp(const uint8_t* pixels, uint32_t width, uint32_t height, size_t bytesPerRow,
                        IOSurfaceRef surface);

}  // namespace OutputView
