// The repacker's inner loops: scanline packers between packed pixels and
// component planes, sub-byte RGB through lookup tables, packed 4:2:2 and
// 4:1:1 YUV, byte swapping and integer/float conversion.
#pragma once

#include <stdint.h>

// (packed line, component planes in packed-slot order, width in pixels)
typedef void (*repack_scanline_fn)(void *packed, void *const planes[4], int w);
// (packed line, Y/U/V planes, width in pixels, element slots of the group)
typedef void (*repack_yuv_fn)(void *packed, void *const planes[4], int w, const uint8_t *slots);

// Regular packed layouts by packed pixel bits, component bits and count;
// first_slot 1 means the lowest slot is padding. Null when there is none.
repack_scanline_fn repack_find_packed(bool pack, int packed_bits, int comp_bits, int num_comps, int first_slot);
repack_yuv_fn repack_find_packed_yuv(bool pack, int comp_bits, int group);

void fringe_rgb_line(bool pack, int comp_size, void *packed, uint8_t *const rgb[3], int w, const uint8_t *lut,
                     const uint8_t *shifts);
void repack_byte_swap(void *dst, const void *src, int words, int word_size);
void repack_float_line(bool pack, int comp_size, void *ints, float *floats, int w, uint32_t max, float mul,
                       float add);
