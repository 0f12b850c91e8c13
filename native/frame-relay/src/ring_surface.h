// The relay's ring surfaces: BGRA IOSurfaces with rows padded to 64 bytes.
#pragma once
#include <IOSurface/IOSurface.h>

#include <cstdint>

namespace FrameRelay {

// Bytes per row: 4 x width rounded up to a multiple of 64, in 64 bits.
inline uint64_t RingBytesPerRow(uint32_t width) { return (static_cast<uint64_t>(width) * 4 + 63) & ~63ull; }

// A new 'BGRA' surface (one retain for the caller), or null.
IOSurfaceRef CreateRingSurface(uint32_t width, uint32_t height);

}  // namespace FrameRelay
