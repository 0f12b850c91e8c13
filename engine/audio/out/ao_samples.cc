// Software gain on samples read from the queue, and the in-place sample
// conversions some devices need (s32 to packed or padded 24-bit).
#include <math.h>
#include <string.h>

#include "audio/format.h"
#include "audio/out/internal.h"
#include "misc/qv_assert.h"

namespace {

template <typename T>
T clamp_to(int64_t v, int64_t lo, int64_t hi)
{
    return (T)(v < lo ? lo : v > hi ? hi : v);
}

void gain_u8(uint8_t *d, int n, int64_t g)
{
    for (int i = 0; i < n; i++)
        d[i] = clamp_to<uint8_t>(((g * (d[i] - 128) + 128) >> 8) + 128, 0, 255);
}

void gain_s16(int16_t *d, int n, int64_t g)
{
    for (int i = 0; i < n; i++)
        d[i] = clamp_to<int16_t>((g * d[i] + 128) >> 8, INT16_MIN, INT16_MAX);
}

void gain_s32(int32_t *d, int n, int64_t g)
{
    for (int i = 0; i < n; i++)
        d[i] = clamp_to<int32_t>((g * d[i] + 128) >> 8, INT32_MIN, INT32_MAX);
}

void gain_float(float *d, int n, float g)
{
    for (int i = 0; i < n; i++)
        d[i] *= g;
}

void gain_double(double *d, int n, double g)
{
    for (int i = 0; i < n; i++)
        d[i] *= g;
}

// Planes and values per plane of a block: planar formats plane by plane,
// interleaved ones as one plane of samples x channels values.
void block_shape(int format, int channels, int samples, int *planes, int *values)
{
    bool planar = af_fmt_is_planar(format);
    *planes = planar ? channels : 1;
    *values = planar ? samples : samples * channels;
}

void apply_gain(int format, void *plane, int n, float g, int64_t fixed)
{
    switch (af_fmt_from_planar(format)) {
    case AF_FORMAT_U8: gain_u8((uint8_t *)plane, n, fixed); break;
    case AF_FORMAT_S16: gain_s16((int16_t *)plane, n, fixed); break;
    case AF_FORMAT_S32: gain_s32((int32_t *)plane, n, fixed); break;
    case AF_FORMAT_FLOAT: gain_float((float *)plane, n, g); break;
    case AF_FORMAT_DOUBLE: gain_double((double *)plane, n, g); break;
    default: break;  // s64 and S/PDIF data stay as they are
    }
}

// Bits 8..31 of each sample as 3 little-endian bytes, followed by a zero
// byte when the device takes them in 32-bit words; packed from the start.
void s32_to_24(uint8_t *d, int n, int out_bytes)
{
    for (int i = 0; i < n; i++) {
        uint32_t v;
        memcpy(&v, d + i * 4, 4);
        uint8_t *o = d + i * out_bytes;
        o[0] = v >> 8;
        o[1] = v >> 16;
        o[2] = v >> 24;
        if (out_bytes == 4)
            o[3] = 0;
    }
}

bool is_s32(const ao_convert_fmt *fmt)
{
    return af_fmt_from_planar(fmt->src_fmt) == AF_FORMAT_S32;
}

} // namespace

void ao_post_process_data(struct ao *ao, void **data, int num_samples)
{
    float g = ao->gain.load(std::memory_order_relaxed);
    if (g == 1.0f)  // the usual case, without the rounding below
        return;
    int64_t fixed = (int64_t)nearbyint(g * 256.0);
    if (fixed == 256)
        return;
    int planes, values;
    block_shape(ao->format, ao->channels.num, num_samples, &planes, &values);
    for (int p = 0; p < planes; p++)
        apply_gain(ao->format, data[p], values, g, fixed);
}

bool ao_need_conversion(struct ao_convert_fmt *fmt)
{
    return !(fmt->dst_bits == af_fmt_to_bytes(fmt->src_fmt) * 8 && fmt->pad_msb == 0);
}

bool ao_can_convert_inplace(struct ao_convert_fmt *fmt)
{
    if (!ao_need_conversion(fmt))
        return true;
    return is_s32(fmt) && ((fmt->dst_bits == 24 && fmt->pad_msb == 0) || (fmt->dst_bits == 32 && fmt->pad_msb == 8));
}

void ao_convert_inplace(struct ao_convert_fmt *fmt, void **data, int num_samples)
{
    qv_assert(ao_can_convert_inplace(fmt));
    if (!ao_need_conversion(fmt))
        return;
    int planes, values;
    block_shape(fmt->src_fmt, fmt->channels, num_samples, &planes, &values);
    for (int p = 0; p < planes; p++)
        s32_to_24((uint8_t *)data[p], values, fmt->dst_bits / 8);
}
