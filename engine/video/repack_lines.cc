#include "video/repack_lines.h"

#include <math.h>
#include <string.h>

namespace {

// A packed pixel held as one native-endian integer P with N components of
// BITS bits from bit SHIFT0 on; C is the planar component type.
template <typename P, typename C, int N, int BITS, int SHIFT0>
void pack_word(void *packed, void *const planes[4], int w)
{
    P *dst = (P *)packed;
    const C *src[N];
    for (int i = 0; i < N; i++)
        src[i] = (const C *)planes[i];
    for (int x = 0; x < w; x++) {
        P v = 0;
        for (int i = 0; i < N; i++)
            v |= (P)src[i][x] << (SHIFT0 + i * BITS);
        dst[x] = v;
    }
}

template <typename P, typename C, int N, int BITS, int SHIFT0>
void unpack_word(void *packed, void *const planes[4], int w)
{
    const P *src = (const P *)packed;
    C *dst[N];
    for (int i = 0; i < N; i++)
        dst[i] = (C *)planes[i];
    constexpr P mask = (P)((1ull << BITS) - 1);
    for (int x = 0; x < w; x++) {
        P v = src[x];
        for (int i = 0; i < N; i++)
            dst[i][x] = (C)((v >> (SHIFT0 + i * BITS)) & mask);
    }
}

// Pixels of N consecutive components of type C (24- and 48-bit layouts).
template <typename C, int N>
void pack_array(void *packed, void *const planes[4], int w)
{
    C *dst = (C *)packed;
    for (int x = 0; x < w; x++) {
        for (int i = 0; i < N; i++)
            dst[x * N + i] = ((const C *)planes[i])[x];
    }
}

template <typename C, int N>
void unpack_array(void *packed, void *const planes[4], int w)
{
    const C *src = (const C *)packed;
    for (int x = 0; x < w; x++) {
        for (int i = 0; i < N; i++)
            ((C *)planes[i])[x] = src[x * N + i];
    }
}

struct PackedRow {
    int packed_bits, comp_bits, num_comps, first_slot;
    repack_scanline_fn pack, unpack;
};

const PackedRow packed_rows[] = {
    {32, 8, 3, 0, pack_word<uint32_t, uint8_t, 3, 8, 0>, unpack_word<uint32_t, uint8_t, 3, 8, 0>},   // ccc8z8
    {32, 8, 3, 1, pack_word<uint32_t, uint8_t, 3, 8, 8>, unpack_word<uint32_t, uint8_t, 3, 8, 8>},   // z8ccc8
    {32, 8, 4, 0, pack_word<uint32_t, uint8_t, 4, 8, 0>, unpack_word<uint32_t, uint8_t, 4, 8, 0>},   // cccc8
    {64, 16, 4, 0, pack_word<uint64_t, uint16_t, 4, 16, 0>, unpack_word<uint64_t, uint16_t, 4, 16, 0>},
    {64, 16, 3, 0, pack_word<uint64_t, uint16_t, 3, 16, 0>, unpack_word<uint64_t, uint16_t, 3, 16, 0>},
    {24, 8, 3, 0, pack_array<uint8_t, 3>, unpack_array<uint8_t, 3>},                                 // ccc8
    {48, 16, 3, 0, pack_array<uint16_t, 3>, unpack_array<uint16_t, 3>},                              // ccc16
    {16, 8, 2, 0, pack_word<uint16_t, uint8_t, 2, 8, 0>, unpack_word<uint16_t, uint8_t, 2, 8, 0>},   // cc8
    {32, 16, 2, 0, pack_word<uint32_t, uint16_t, 2, 16, 0>, unpack_word<uint32_t, uint16_t, 2, 16, 0>},
    {32, 10, 3, 0, pack_word<uint32_t, uint16_t, 3, 10, 0>, unpack_word<uint32_t, uint16_t, 3, 10, 0>},
};

template <typename C, int GROUP>
void pack_yuv(void *packed, void *const planes[4], int w, const uint8_t *slots)
{
    C *dst = (C *)packed;
    const C *y = (const C *)planes[0], *u = (const C *)planes[1], *v = (const C *)planes[2];
    constexpr int elems = GROUP + 2;
    for (int g = 0; g < w / GROUP; g++) {
        C *grp = dst + g * elems;
        for (int n = 0; n < GROUP; n++)
            grp[slots[n]] = y[g * GROUP + n];
        grp[slots[4]] = u[g];
        grp[slots[5]] = v[g];
    }
}

template <typename C, int GROUP>
void unpack_yuv(void *packed, void *const planes[4], int w, const uint8_t *slots)
{
    const C *src = (const C *)packed;
    C *y = (C *)planes[0], *u = (C *)planes[1], *v = (C *)planes[2];
    constexpr int elems = GROUP + 2;
    for (int g = 0; g < w / GROUP; g++) {
        const C *grp = src + g * elems;
        for (int n = 0; n < GROUP; n++)
            y[g * GROUP + n] = grp[slots[n]];
        u[g] = grp[slots[4]];
        v[g] = grp[slots[5]];
    }
}

}  // namespace

repack_scanline_fn repack_find_packed(bool pack, int packed_bits, int comp_bits, int num_comps, int first_slot)
{
    for (const PackedRow &r : packed_rows) {
        if (r.packed_bits == packed_bits && r.comp_bits == comp_bits && r.num_comps == num_comps &&
            r.first_slot == first_slot)
            return pack ? r.pack : r.unpack;
    }
    return nullptr;
}

repack_yuv_fn repack_find_packed_yuv(bool pack, int comp_bits, int group)
{
    if (comp_bits == 8 && group == 2)
        return pack ? pack_yuv<uint8_t, 2> : unpack_yuv<uint8_t, 2>;
    if (comp_bits == 16 && group == 2)
        return pack ? pack_yuv<uint16_t, 2> : unpack_yuv<uint16_t, 2>;
    if (comp_bits == 8 && group == 4)
        return pack ? pack_yuv<uint8_t, 4> : unpack_yuv<uint8_t, 4>;
    return nullptr;
}

template <typename P>
static void fringe_rgb(bool pack, P *px, uint8_t *const rgb[3], int w, const uint8_t *lut, const uint8_t *sh)
{
    const uint8_t *lr = lut, *lg = lut + 256, *lb = lut + 512;
    for (int x = 0; x < w; x++) {
        if (pack) {
            px[x] = (P)(lr[rgb[0][x]] << sh[0] | lg[rgb[1][x]] << sh[1] | lb[rgb[2][x]] << sh[2]);
        } else {
            unsigned v = px[x];
            rgb[0][x] = lr[(v >> sh[0]) & 255];
            rgb[1][x] = lg[(v >> sh[1]) & 255];
            rgb[2][x] = lb[(v >> sh[2]) & 255];
        }
    }
}

void fringe_rgb_line(bool pack, int comp_size, void *packed, uint8_t *const rgb[3], int w, const uint8_t *lut,
                     const uint8_t *shifts)
{
    if (comp_size == 1)
        fringe_rgb(pack, (uint8_t *)packed, rgb, w, lut, shifts);
    else
        fringe_rgb(pack, (uint16_t *)packed, rgb, w, lut, shifts);
}

void repack_byte_swap(void *dst, const void *src, int words, int word_size)
{
    if (word_size == 2) {
        const uint16_t *s = (const uint16_t *)src;
        uint16_t *d = (uint16_t *)dst;
        for (int n = 0; n < words; n++)
            d[n] = __builtin_bswap16(s[n]);
    } else {
        const uint32_t *s = (const uint32_t *)src;
        uint32_t *d = (uint32_t *)dst;
        for (int n = 0; n < words; n++)
            d[n] = __builtin_bswap32(s[n]);
    }
}

// One loop per direction, so that the unpacking one vectorises.
template <typename C>
static void float_line(bool pack, C *ints, float *floats, int w, uint32_t max, float mul, float add)
{
    if (pack) {
        // Adding and taking away 1.5 * 2^23 rounds to nearest, ties to even,
        // like nearbyintf in the default mode, for every value in range.
        const float round_magic = 12582912.0f;
        for (int x = 0; x < w; x++) {
            float v = (floats[x] + add) * mul;
            v = v < 0 ? 0 : v > (float)max ? (float)max : v;
            ints[x] = (C)(int32_t)((v + round_magic) - round_magic);
        }
    } else {
        for (int x = 0; x < w; x++)
            floats[x] = ints[x] * mul + add;
    }
}

void repack_float_line(bool pack, int comp_size, void *ints, float *floats, int w, uint32_t max, float mul,
                       float add)
{
    if (comp_size == 1)
        float_line(pack, (uint8_t *)ints, floats, w, max, mul, add);
    else
        float_line(pack, (uint16_t *)ints, floats, w, max, mul, add);
}
