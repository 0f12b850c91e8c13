// Memory for large pixel buffers. Bitmaps are written whole right after they
// are made, so their pages are mapped in at once rather than one fault at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qrb::cg {

// Zeroed memory of size bytes, 64-byte aligned; null when there is none.
uint8_t* allocatePixelMemory(size_t size);
// Frees memory from allocatePixelMemory (null is ignored).
void freePixelMemory(void* memory);

}  // namespace qrb::cg
