// Audio frames: sample operations, descriptions and the buffer pool.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include "audio/aframe.h"
#include "audio/format.h"
#include "common/common.h"
#include "ta/ta.h"

static int align_up(int v, int align)
{
    return (v + align - 1) / align * align;
}

bool qv_aframe_copy_samples(qv_aframe *dst, int dst_offset, qv_aframe *src, int src_offset, int samples)
{
    if (!qv_aframe_config_equals(dst, src))
        return false;
    if (qv_aframe_get_size(dst) < dst_offset + samples || qv_aframe_get_size(src) < src_offset + samples)
        return false;
    uint8_t **d = qv_aframe_get_data_rw(dst);
    uint8_t **s = qv_aframe_get_data_ro(src);
    if (!d || !s)
        return false;
    size_t sstride = qv_aframe_get_sstride(dst);
    for (int n = 0; n < qv_aframe_get_planes(dst); n++)
        memcpy(d[n] + sstride * dst_offset, s[n] + sstride * src_offset, sstride * samples);
    return true;
}

bool qv_aframe_set_silence(qv_aframe *frame, int offset, int samples)
{
    if (qv_aframe_get_size(frame) < offset + samples)
        return false;
    uint8_t **d = qv_aframe_get_data_rw(frame);
    if (!d)
        return false;
    size_t sstride = qv_aframe_get_sstride(frame);
    for (int n = 0; n < qv_aframe_get_planes(frame); n++)
        af_fill_silence(d[n] + sstride * offset, sstride * samples, frame->format);
    return true;
}

bool qv_aframe_reverse(qv_aframe *frame)
{
    int sstride = qv_aframe_get_sstride(frame);
    if (!af_fmt_is_pcm(frame->format) || sstride > 16)
        return false;
    int planes = qv_aframe_get_planes(frame), size = qv_aframe_get_size(frame);
    if (planes < 1 || size <= 1 || !qv_aframe_get_channels(frame))
        return true;
    uint8_t **d = qv_aframe_get_data_rw(frame);
    if (!d)
        return false;
    for (int p = 0; p < planes; p++) {
        for (int i = 0; i < size / 2; i++) {
            uint8_t *a = d[p] + (size_t)i * sstride, *b = d[p] + (size_t)(size - 1 - i) * sstride;
            uint8_t tmp[16];
            memcpy(tmp, a, sstride);
            memcpy(a, b, sstride);
            memcpy(b, tmp, sstride);
        }
    }
    return true;
}

// Zero, subnormal, infinite and NaN samples become +0.0.
void qv_aframe_sanitize_float(qv_aframe *frame)
{
    int format = af_fmt_from_planar(frame->format);
    if (format != AF_FORMAT_FLOAT && format != AF_FORMAT_DOUBLE)
        return;
    uint8_t **d = qv_aframe_get_data_rw(frame);
    if (!d)
        return;
    int total = qv_aframe_get_total_plane_samples(frame);
    for (int p = 0; p < qv_aframe_get_planes(frame); p++) {
        if (format == AF_FORMAT_FLOAT) {
            uint32_t *s = (uint32_t *)d[p];
            for (int n = 0; n < total; n++) {
                if (((s[n] - 0x800000u) & 0x7fffffffu) > 0x7effffffu)
                    s[n] = 0;
            }
        } else {
            uint64_t *s = (uint64_t *)d[p];
            for (int n = 0; n < total; n++) {
                if ((((s[n] & UINT64_C(0x7fffffffffffffff)) - UINT64_C(0x10000000000000)) >> 53) > 1022)
                    s[n] = 0;
            }
        }
    }
}

int qv_aframe_approx_byte_size(qv_aframe *frame)
{
    int plane = align_up(qv_aframe_get_sstride(frame) * QV_MAX(qv_aframe_get_size(frame), 1), 32);
    return plane * qv_aframe_get_planes(frame) + (int)sizeof(*frame);
}

char *qv_aframe_format_str_buf(char *buf, size_t buf_size, qv_aframe *frame)
{
    char ch[128], hr[256];
    qv_chmap_to_str_buf(ch, sizeof(ch), &frame->chmap);
    qv_chmap_to_str_hr_buf(hr, sizeof(hr), &frame->chmap);
    if (strcmp(ch, hr) != 0)
        qv_snprintf_cat(ch, sizeof(ch), " (%s)", hr);
    snprintf(buf, buf_size, "%dHz %s %dch %s", qv_aframe_get_rate(frame), ch, qv_aframe_get_channels(frame),
             af_fmt_to_str(frame->format));
    return buf;
}

static void free_pool(void *p)
{
    qv_aframe_pool *pool = (qv_aframe_pool *)p;
    av_buffer_pool_uninit(&pool->buffers);
}

qv_aframe_pool *qv_aframe_pool_create(void *ta_parent)
{
    return ta_xnew(ta_parent, qv_aframe_pool);
}

// Grows the pool so that each buffer holds at least `size` bytes.
static bool pool_reserve(qv_aframe_pool *pool, int size)
{
    if (pool->buffers && pool->buffer_size >= size)
        return true;
    size_t new_size = ta_calc_prealloc_elems(size);
    if (new_size > INT32_MAX - 1)
        return false;
    av_buffer_pool_uninit(&pool->buffers);
    pool->buffer_size = (int)new_size;
    pool->buffers = av_buffer_pool_init(pool->buffer_size, nullptr);
    if (!pool->buffers)
        return false;
    ta_set_destructor(pool, free_pool);
    return true;
}

int qv_aframe_pool_allocate(qv_aframe_pool *pool, qv_aframe *frame, int samples)
{
    int planes = qv_aframe_get_planes(frame);
    int sstride = qv_aframe_get_sstride(frame);
    int64_t aligned = align_up(QV_MAX(samples, 1), 32);
    int64_t plane_size = (sstride * aligned + 63) / 64 * 64;
    int64_t total = plane_size * planes;
    if (total <= 0 || total > INT32_MAX || qv_aframe_is_allocated(frame))
        return -1;
    if (!pool_reserve(pool, (int)total))
        return -1;

    AVFrame *av = frame->av_frame;
    if (av->extended_data != av->data)
        av_freep(&av->extended_data);
    av->extended_data = av->data;
    if (planes > AV_NUM_DATA_POINTERS)
        av->extended_data = (uint8_t **)ta_oom_p(av_calloc(planes, sizeof(uint8_t *)));

    av->buf[0] = av_buffer_pool_get(pool->buffers);
    if (!av->buf[0])
        return -1;
    for (int n = 0; n < planes; n++)
        av->extended_data[n] = av->buf[0]->data + n * plane_size;
    if (planes > AV_NUM_DATA_POINTERS) {
        for (int n = 0; n < AV_NUM_DATA_POINTERS; n++)
            av->data[n] = av->extended_data[n];
    }
    av->linesize[0] = sstride * samples;
    av->nb_samples = samples;
    return 0;
}
