// Audio frames: life cycle, configuration, timing and the conversion from and
// to libavutil frames. Sample operations are in aframe_samples.cc.
#include "audio/aframe.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include "audio/format.h"
#include "common/common.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

static void free_aframe(void *p)
{
    qv_aframe *frame = (qv_aframe *)p;
    av_frame_free(&frame->av_frame);
}

qv_aframe *qv_aframe_create(void)
{
    qv_aframe *frame = ta_xnew(nullptr, qv_aframe);
    frame->av_frame = (AVFrame *)ta_oom_p(av_frame_alloc());
    ta_set_destructor(frame, free_aframe);
    qv_aframe_reset(frame);
    return frame;
}

void qv_aframe_reset(qv_aframe *frame)
{
    av_frame_unref(frame->av_frame);
    frame->chmap = qv_chmap{};
    frame->format = 0;
    frame->pts = QV_NOPTS_VALUE;
    frame->speed = 1.0;
}

bool qv_aframe_is_allocated(qv_aframe *frame)
{
    AVFrame *av = frame->av_frame;
    return av->buf[0] || (av->extended_data && av->extended_data[0]);
}

qv_aframe *qv_aframe_new_ref(qv_aframe *frame)
{
    if (!frame)
        return nullptr;
    qv_aframe *dst = qv_aframe_create();
    if (qv_aframe_is_allocated(frame)) {
        if (av_frame_ref(dst->av_frame, frame->av_frame) < 0)
            abort();
    } else {
        qv_aframe_config_copy(dst, frame);
    }
    dst->chmap = frame->chmap;
    dst->format = frame->format;
    dst->pts = frame->pts;
    dst->speed = frame->speed;
    return dst;
}

void qv_aframe_config_copy(qv_aframe *dst, qv_aframe *src)
{
    qv_aframe_reset(dst);
    dst->chmap = src->chmap;
    dst->format = src->format;
    dst->pts = src->pts;
    dst->speed = src->speed;
    if (av_frame_copy_props(dst->av_frame, src->av_frame) < 0)
        abort();
    dst->av_frame->sample_rate = src->av_frame->sample_rate;
    dst->av_frame->format = src->av_frame->format;
    if (av_channel_layout_copy(&dst->av_frame->ch_layout, &src->av_frame->ch_layout) < 0)
        abort();
}

void qv_aframe_copy_attributes(qv_aframe *dst, qv_aframe *src)
{
    dst->pts = src->pts;
    dst->speed = src->speed;
    int rate = dst->av_frame->sample_rate;
    if (av_frame_copy_props(dst->av_frame, src->av_frame) < 0)
        abort();
    dst->av_frame->sample_rate = rate;
}

void qv_aframe_unref_data(qv_aframe *frame)
{
    qv_aframe *tmp = qv_aframe_create();
    qv_aframe_config_copy(tmp, frame);
    qv_aframe_config_copy(frame, tmp);
    ta_free(tmp);
}

bool qv_aframe_alloc_data(qv_aframe *frame, int samples)
{
    if (qv_aframe_is_allocated(frame))
        return false;
    qv_aframe_pool *pool = qv_aframe_pool_create(nullptr);
    int r = qv_aframe_pool_allocate(pool, frame, samples);
    ta_free(pool);
    return r >= 0;
}

int qv_aframe_get_format(qv_aframe *frame)
{
    return frame->format;
}

int qv_aframe_get_rate(qv_aframe *frame)
{
    return frame->av_frame->sample_rate;
}

int qv_aframe_get_channels(qv_aframe *frame)
{
    return frame->chmap.num;
}

int qv_aframe_get_size(qv_aframe *frame)
{
    return frame->av_frame->nb_samples;
}

double qv_aframe_get_pts(qv_aframe *frame)
{
    return frame->pts;
}

double qv_aframe_get_speed(qv_aframe *frame)
{
    return frame->speed;
}

bool qv_aframe_get_chmap(qv_aframe *frame, qv_chmap *out)
{
    if (!qv_chmap_is_valid(&frame->chmap))
        return false;
    *out = frame->chmap;
    return true;
}

bool qv_aframe_config_is_valid(qv_aframe *frame)
{
    return frame->format && frame->chmap.num && qv_aframe_get_rate(frame);
}

bool qv_aframe_config_equals(qv_aframe *a, qv_aframe *b)
{
    qv_chmap ca = {}, cb = {};
    qv_aframe_get_chmap(a, &ca);
    qv_aframe_get_chmap(b, &cb);
    return qv_chmap_equals(&ca, &cb) && qv_aframe_get_rate(a) == qv_aframe_get_rate(b) &&
           qv_aframe_get_format(a) == qv_aframe_get_format(b);
}

bool qv_aframe_set_format(qv_aframe *frame, int format)
{
    if (qv_aframe_is_allocated(frame))
        return false;
    int av_format = af_to_avformat(format);
    if (af_fmt_is_spdif(format))
        av_format = af_to_avformat(AF_FORMAT_S16);
    else if (format && av_format < 0)
        return false;
    frame->format = format;
    frame->av_frame->format = av_format;
    return true;
}

bool qv_aframe_set_chmap(qv_aframe *frame, qv_chmap *chmap)
{
    if (!qv_chmap_is_valid(chmap) && !qv_chmap_is_empty(chmap))
        return false;
    if (qv_aframe_is_allocated(frame) && qv_aframe_get_channels(frame) != chmap->num)
        return false;
    frame->chmap = *chmap;
    qv_chmap_to_av_layout(&frame->av_frame->ch_layout, chmap);
    return true;
}

bool qv_aframe_set_rate(qv_aframe *frame, int rate)
{
    if (rate < 1 || rate > 10000000)
        return false;
    frame->av_frame->sample_rate = rate;
    return true;
}

bool qv_aframe_set_size(qv_aframe *frame, int samples)
{
    if (!qv_aframe_is_allocated(frame) || samples > qv_aframe_get_size(frame))
        return false;
    frame->av_frame->nb_samples = QV_MAX(samples, 0);
    return true;
}

void qv_aframe_set_pts(qv_aframe *frame, double pts)
{
    frame->pts = pts;
}

void qv_aframe_set_speed(qv_aframe *frame, double factor)
{
    frame->speed = factor;
}

void qv_aframe_mul_speed(qv_aframe *frame, double factor)
{
    frame->speed *= factor;
}

double qv_aframe_get_effective_rate(qv_aframe *frame)
{
    return qv_aframe_get_rate(frame) / frame->speed;
}

int qv_aframe_get_planes(qv_aframe *frame)
{
    return af_fmt_is_planar(frame->format) ? qv_aframe_get_channels(frame) : 1;
}

int qv_aframe_get_sstride(qv_aframe *frame)
{
    int bytes = af_fmt_to_bytes(frame->format);
    return af_fmt_is_planar(frame->format) ? bytes : bytes * qv_aframe_get_channels(frame);
}

int qv_aframe_get_total_plane_samples(qv_aframe *frame)
{
    return qv_aframe_get_size(frame) * (af_fmt_is_planar(frame->format) ? 1 : qv_aframe_get_channels(frame));
}

uint8_t **qv_aframe_get_data_ro(qv_aframe *frame)
{
    return qv_aframe_is_allocated(frame) ? frame->av_frame->extended_data : nullptr;
}

uint8_t **qv_aframe_get_data_rw(qv_aframe *frame)
{
    if (!qv_aframe_is_allocated(frame) || av_frame_make_writable(frame->av_frame) < 0)
        return nullptr;
    return frame->av_frame->extended_data;
}

AVFrame *qv_aframe_get_raw_avframe(qv_aframe *frame)
{
    return frame->av_frame;
}

double qv_aframe_end_pts(qv_aframe *frame)
{
    double rate = qv_aframe_get_effective_rate(frame);
    if (frame->pts == QV_NOPTS_VALUE || !(rate > 0))
        return QV_NOPTS_VALUE;
    return frame->pts + qv_aframe_get_size(frame) / rate;
}

double qv_aframe_duration(qv_aframe *frame)
{
    double rate = qv_aframe_get_effective_rate(frame);
    return rate > 0 ? qv_aframe_get_size(frame) / rate : 0;
}

void qv_aframe_skip_samples(qv_aframe *f, int samples)
{
    qv_assert(samples >= 0 && samples <= qv_aframe_get_size(f));
    uint8_t **planes = qv_aframe_get_data_rw(f);
    if (!planes)
        return;
    int sstride = qv_aframe_get_sstride(f);
    size_t rest = (size_t)(qv_aframe_get_size(f) - samples) * sstride;
    for (int n = 0; n < qv_aframe_get_planes(f); n++)
        memmove(planes[n], planes[n] + (size_t)samples * sstride, rest);
    f->av_frame->nb_samples -= samples;
    if (f->pts != QV_NOPTS_VALUE)
        f->pts += samples / qv_aframe_get_effective_rate(f);
}

void qv_aframe_clip_timestamps(qv_aframe *frame, double start, double end)
{
    double rate = qv_aframe_get_effective_rate(frame);
    if (frame->pts == QV_NOPTS_VALUE || !(rate > 0))
        return;
    double f_end = frame->pts + qv_aframe_get_size(frame) / rate;
    bool spdif = af_fmt_is_spdif(frame->format);
    if (end != QV_NOPTS_VALUE && f_end >= end) {
        if (frame->pts >= end) {
            frame->av_frame->nb_samples = 0;
        } else {
            if (spdif)
                return;
            double keep = trunc(rate * (end - frame->pts));
            int size = qv_aframe_get_size(frame);
            frame->av_frame->nb_samples = keep < 0 ? 0 : (int)QV_MIN((double)size, keep);
        }
    }
    if (start != QV_NOPTS_VALUE && frame->pts < start) {
        if (f_end <= start) {
            frame->av_frame->nb_samples = 0;
            frame->pts = f_end;
        } else if (!spdif) {
            double skip = trunc(rate * (start - frame->pts));
            int n = (int)QV_MAX(0.0, QV_MIN(skip, (double)qv_aframe_get_size(frame)));
            qv_aframe_skip_samples(frame, n);
        }
    }
}

// The speed travels with libavutil frames as an opaque buffer of one double.
static double read_speed(const AVFrame *av)
{
    double speed = 1.0;
    if (av->opaque_ref && av->opaque_ref->size >= sizeof(double))
        memcpy(&speed, av->opaque_ref->data, sizeof(speed));
    return speed;
}

qv_aframe *qv_aframe_from_avframe(AVFrame *av_frame)
{
    if (!av_frame || av_frame->width > 0 || av_frame->height > 0)
        return nullptr;
    qv_chmap chmap;
    if (!av_channel_layout_check(&av_frame->ch_layout) || !qv_chmap_from_av_layout(&chmap, &av_frame->ch_layout))
        return nullptr;
    int format = af_from_avformat(av_frame->format);
    if (!format && av_frame->format != AV_SAMPLE_FMT_NONE)
        return nullptr;
    qv_aframe *frame = qv_aframe_create();
    if (av_frame->buf[0] || av_frame->extended_data[0]) {
        if (av_frame_ref(frame->av_frame, av_frame) < 0)
            abort();
    } else {
        // Nothing to reference (libavutil refuses to): the configuration only.
        AVFrame *dst = frame->av_frame;
        if (av_frame_copy_props(dst, av_frame) < 0 || av_channel_layout_copy(&dst->ch_layout, &av_frame->ch_layout) < 0)
            abort();
        dst->format = av_frame->format;
        dst->sample_rate = av_frame->sample_rate;
    }
    frame->format = format;
    frame->chmap = chmap;
    if (av_frame->opaque_ref)
        frame->speed = read_speed(av_frame);
    return frame;
}

AVFrame *qv_aframe_to_avframe(qv_aframe *frame)
{
    if (!frame)
        return nullptr;
    int av_format = af_to_avformat(frame->format);
    if (av_format < 0 || frame->av_frame->format != av_format || !qv_chmap_is_lavc(&frame->chmap))
        return nullptr;
    AVFrame *av = frame->av_frame;
    // A stored speed that no longer matches (the frame went through a speed
    // change since) is replaced, never written in place: the buffer may be
    // shared with other frames.
    bool stale = av->opaque_ref && read_speed(av) != frame->speed;
    if ((frame->speed != 1.0 && !av->opaque_ref) || stale) {
        AVBufferRef *buf = av_buffer_alloc(sizeof(double));
        if (!buf)
            return nullptr;
        memcpy(buf->data, &frame->speed, sizeof(double));
        av_buffer_unref(&av->opaque_ref);
        av->opaque_ref = buf;
    }
    return av_frame_clone(av);
}

AVFrame *qv_aframe_to_avframe_and_unref(qv_aframe *frame)
{
    AVFrame *av = qv_aframe_to_avframe(frame);
    ta_free(frame);
    return av;
}
