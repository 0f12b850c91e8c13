// The processing core of the "scaletempo" filter.
#include "audio/filter/scaletempo.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <type_traits>

#include "audio/aframe.h"
#include "audio/filter/af_port.h"
#include "audio/format.h"
#include "common/common.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "options/tables/rows.h"
#include "ta/ta.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT qv_scaletempo_opts

OPT_CHOICES(speed_choices, {"pitch", SCALE_PITCH}, {"tempo", SCALE_TEMPO}, {"none", SCALE_NONE},
            {"both", SCALE_BOTH});

const struct m_option qv_scaletempo_options[] = {
    {OPT("scale", float, 0, scale), OPT_RANGE(0.01, FLT_MAX)},
    {OPT("stride", float, 0, ms_stride), OPT_RANGE(0.01, FLT_MAX)},
    {OPT("overlap", float, 0, factor_overlap), OPT_RANGE(0, 1)},
    {OPT("search", float, 0, ms_search), OPT_RANGE(0, FLT_MAX)},
    {OPT("speed", choice, 0, speed_opt), .priv = speed_choices},
    {},
};

const qv_scaletempo_opts qv_scaletempo_opts_defaults = {
    .scale = 1.0f,
    .ms_stride = 60.0f,
    .factor_overlap = 0.2f,
    .ms_search = 14.0f,
    .speed_opt = SCALE_TEMPO,
};

struct qv_scaletempo {
    qv_log *log;
    qv_scaletempo_opts opts;
    qv_aframe *cfg_format;
    qv_aframe_pool *out_pool;
    double last_end_pts;
    qv_aframe *pending;
    float scale;
    float speed;
    int frames_stride;
    float frames_stride_scaled;  // stride_in
    float frames_stride_error;   // stride_frac
    int bytes_per_frame;
    int bytes_stride;
    int bytes_queue;
    int bytes_queued;
    int bytes_to_slide;
    int8_t *buf_queue;
    int samples_overlap;
    int samples_standing;
    int bytes_overlap;
    int bytes_standing;
    void *buf_overlap;
    void *table_blend;
    void (*output_overlap)(qv_scaletempo *s, void *out_buf, int bytes_off);
    int frames_search;
    int num_channels;
    int (*best_overlap_offset)(qv_scaletempo *s);
};

namespace {

void destroy(void *ptr)
{
    qv_scaletempo *s = (qv_scaletempo *)ptr;
    ta_free(s->pending);
    ta_free(s->cfg_format);
}

void output_overlap_s16(qv_scaletempo *s, void *buf_out, int bytes_off)
{
    int16_t *pout = (int16_t *)buf_out;
    const int32_t *pb = (const int32_t *)s->table_blend;
    const int16_t *po = (const int16_t *)s->buf_overlap;
    const int16_t *pin = (const int16_t *)(s->buf_queue + bytes_off);
    for (int i = 0; i < s->samples_overlap; i++)
        pout[i] = (int16_t)(po[i] - ((pb[i] * (po[i] - pin[i])) >> 16));
}

void output_overlap_float(qv_scaletempo *s, void *buf_out, int bytes_off)
{
    float *pout = (float *)buf_out;
    const float *pb = (const float *)s->table_blend;
    const float *po = (const float *)s->buf_overlap;
    const float *pin = (const float *)(s->buf_queue + bytes_off);
    for (int i = 0; i < s->samples_overlap; i++)
        pout[i] = fmaf(pb[i], pin[i] - po[i], po[i]);
}

// Sum of absolute differences between the overlap buffer and the queue at a
// frame offset, leaving out the first sample frame.
template <typename T, typename Sum>
Sum distance(qv_scaletempo *s, int frame)
{
    const T *po = (const T *)s->buf_overlap + s->num_channels;
    const T *pq = (const T *)(s->buf_queue + frame * s->bytes_per_frame) + s->num_channels;
    Sum sum = 0;
    for (int i = s->num_channels; i < s->samples_overlap; i++, po++, pq++)
        sum += (Sum)(*po > *pq ? *po - *pq : *pq - *po);
    return sum;
}

template <typename T, typename Sum>
int best_overlap_offset(qv_scaletempo *s)
{
    const Sum worst = std::is_integral<Sum>::value ? (Sum)INT_MAX : (Sum)FLT_MAX;
    Sum best = worst, e = 0, g = 0;
    int best_off = 0;
    for (int o = 0; o < s->frames_search; o += 3) {
        Sum h = distance<T, Sum>(s, o), value = h;
        int offset = o;
        if (o >= 3 && e >= g && g <= h) {
            float a = (float)(h - e) / 2, b = a + (float)e - (float)g;
            float v = b == 0 ? 0 : -a / (2 * b);
            value = (Sum)(b * v * v + a * v + (float)g);
            offset = o - 3 + (int)(3 * v + 0.5f);
        }
        if (value < best) {
            best = value;
            best_off = offset;
        }
        e = g;
        g = h;
    }
    int lo = std::max(best_off - 2, 0), hi = std::min(best_off + 3, s->frames_search);
    Sum fine = worst;
    int winner = 0;
    for (int o = lo; o < hi; o++) {
        Sum d = distance<T, Sum>(s, o);
        if (d < fine) {
            fine = d;
            winner = o;
        }
    }
    return winner * s->bytes_per_frame;
}

void update_speed(qv_scaletempo *s, float speed)
{
    s->speed = speed;
    double factor = (s->opts.speed_opt & SCALE_PITCH) ? 1.0 / s->speed : s->speed;
    s->scale = (float)(factor * s->opts.scale);
    s->frames_stride_scaled = s->scale * s->frames_stride;
    s->frames_stride_error = std::min(s->frames_stride_error, s->frames_stride_scaled);
}

// Buffers are children of the filter record.
bool resize(qv_scaletempo *s, void **buf, int bytes)
{
    void *p = ta_realloc_size(s, *buf, (size_t)std::max(bytes, 1));
    if (!p)
        return false;
    *buf = p;
    return true;
}

bool setup_overlap(qv_scaletempo *s, int frames_overlap, bool is_s16, float frames_per_ms)
{
    if (frames_overlap <= 0) {
        s->bytes_overlap = 0;
        s->bytes_standing = s->bytes_stride;
        s->samples_standing = s->bytes_standing / (is_s16 ? 2 : 4);
        s->output_overlap = nullptr;
        s->frames_search = 0;
        s->best_overlap_offset = nullptr;
        return true;
    }
    int bps = is_s16 ? 2 : 4;
    s->samples_overlap = frames_overlap * s->num_channels;
    s->bytes_overlap = s->samples_overlap * bps;
    s->bytes_standing = s->bytes_stride - s->bytes_overlap;
    s->samples_standing = s->bytes_standing / bps;
    if (!resize(s, &s->buf_overlap, s->bytes_overlap) || !resize(s, &s->table_blend, s->bytes_overlap * 4)) {
        QV_FATAL(s->log, "Out of memory\n");
        return false;
    }
    memset(s->buf_overlap, 0, s->bytes_overlap);
    for (int i = 0; i < frames_overlap; i++) {
        float w = (1.0f - cosf((float)M_PI * i / frames_overlap)) * 0.5f;
        for (int c = 0; c < s->num_channels; c++) {
            if (is_s16)
                ((int32_t *)s->table_blend)[i * s->num_channels + c] = (int32_t)(w * 65536 + 0.5f);
            else
                ((float *)s->table_blend)[i * s->num_channels + c] = w;
        }
    }
    s->output_overlap = is_s16 ? output_overlap_s16 : output_overlap_float;
    s->frames_search = frames_overlap > 1 ? (int)(s->opts.ms_search * frames_per_ms) : 0;
    s->best_overlap_offset = nullptr;
    if (s->frames_search > 0)
        s->best_overlap_offset = is_s16 ? best_overlap_offset<int16_t, int32_t> : best_overlap_offset<float, float>;
    return true;
}

bool reinit(qv_scaletempo *s)
{
    qv_aframe_reset(s->cfg_format);
    int format = qv_aframe_get_format(s->pending);
    if (format != AF_FORMAT_S16 && format != AF_FORMAT_FLOAT)
        return false;
    bool is_s16 = format == AF_FORMAT_S16;
    int bps = is_s16 ? 2 : 4;
    s->num_channels = qv_aframe_get_channels(s->pending);
    float frames_per_ms = qv_aframe_get_rate(s->pending) / 1000.0f;
    s->frames_stride = (int)(s->opts.ms_stride * frames_per_ms);
    s->bytes_per_frame = bps * s->num_channels;
    s->bytes_stride = s->bytes_per_frame * s->frames_stride;
    update_speed(s, s->speed);
    int frames_overlap = (int)(s->opts.factor_overlap * s->frames_stride);
    if (!setup_overlap(s, frames_overlap, is_s16, frames_per_ms))
        return false;
    s->bytes_queue = s->bytes_per_frame * (s->frames_search + std::max(frames_overlap, 0) + s->frames_stride);
    if (!resize(s, (void **)&s->buf_queue, s->bytes_queue)) {
        QV_FATAL(s->log, "Out of memory\n");
        return false;
    }
    s->bytes_queued = 0;
    s->bytes_to_slide = 0;
    QV_DBG(s->log, "%.2f stride_in, %i stride_out, %i standing, %i overlap, %i search, %i queue, %s mode\n",
           s->frames_stride_scaled, s->frames_stride, s->bytes_standing / s->bytes_per_frame,
           s->bytes_overlap / s->bytes_per_frame, s->frames_search, s->bytes_queue / s->bytes_per_frame,
           is_s16 ? "s16" : "float");
    qv_aframe_config_copy(s->cfg_format, s->pending);
    return true;
}

// Moves input into the queue; returns the bytes still needed for a full one.
int fill_queue(qv_scaletempo *s)
{
    int bytes_in = s->pending ? qv_aframe_get_size(s->pending) * s->bytes_per_frame : 0;
    int offset = 0;
    if (s->bytes_to_slide > 0) {
        if (s->bytes_to_slide < s->bytes_queued) {
            int bytes_move = s->bytes_queued - s->bytes_to_slide;
            memmove(s->buf_queue, s->buf_queue + s->bytes_to_slide, bytes_move);
            s->bytes_to_slide = 0;
            s->bytes_queued = bytes_move;
        } else {
            s->bytes_to_slide -= s->bytes_queued;
            int bytes_skip = std::min(s->bytes_to_slide, bytes_in);
            s->bytes_queued = 0;
            s->bytes_to_slide -= bytes_skip;
            offset += bytes_skip;
            bytes_in -= bytes_skip;
        }
    }
    int bytes_needed = s->bytes_queue - s->bytes_queued;
    qv_assert(bytes_needed >= 0);
    int bytes_copy = std::min(bytes_needed, bytes_in);
    if (bytes_copy > 0) {
        memcpy(s->buf_queue + s->bytes_queued, qv_aframe_get_data_ro(s->pending)[0] + offset, bytes_copy);
        s->bytes_queued += bytes_copy;
        offset += bytes_copy;
        bytes_needed -= bytes_copy;
    }
    if (s->pending)
        qv_aframe_skip_samples(s->pending, offset / s->bytes_per_frame);
    return bytes_needed;
}

// One stride from a full queue; returns the bytes written.
int output_stride(qv_scaletempo *s, int8_t *out)
{
    int bytes_off = s->best_overlap_offset ? s->best_overlap_offset(s) : 0;
    if (s->output_overlap)
        s->output_overlap(s, out, bytes_off);
    memcpy(out + s->bytes_overlap, s->buf_queue + bytes_off + s->bytes_overlap, s->bytes_standing);
    if (s->bytes_overlap)
        memcpy(s->buf_overlap, s->buf_queue + bytes_off + s->bytes_stride, s->bytes_overlap);
    float tf = s->frames_stride_scaled + s->frames_stride_error;
    int ti = (int)tf;
    s->frames_stride_error = tf - ti;
    s->bytes_to_slide = ti * s->bytes_per_frame;
    return s->bytes_stride;
}

void fail(qv_scaletempo *s, const af_port *port)
{
    ta_free(s->pending);
    s->pending = nullptr;
    port->failed(port->ctx);
}

}  // namespace

qv_scaletempo *qv_scaletempo_create(void *ta_parent, qv_log *log, const qv_scaletempo_opts *opts)
{
    qv_scaletempo *s = ta_xnew(ta_parent, qv_scaletempo);
    ta_set_destructor(s, destroy);
    s->log = log;
    s->opts = opts ? *opts : qv_scaletempo_opts_defaults;
    s->speed = 1.0f;
    s->scale = s->opts.scale;
    s->cfg_format = qv_aframe_create();
    s->out_pool = qv_aframe_pool_create(s);
    s->last_end_pts = QV_NOPTS_VALUE;
    return s;
}

bool qv_scaletempo_set_speed(qv_scaletempo *s, double speed)
{
    if (s->opts.speed_opt == SCALE_TEMPO) {
        update_speed(s, (float)speed);
        return true;
    }
    if (s->opts.speed_opt == SCALE_PITCH) {
        update_speed(s, (float)speed);
        return false;  // the chain resamples by the speed as well
    }
    return false;
}

void qv_scaletempo_reset(qv_scaletempo *s)
{
    s->last_end_pts = QV_NOPTS_VALUE;
    s->bytes_queued = 0;
    s->bytes_to_slide = 0;
    s->frames_stride_error = 0;
    if (s->buf_overlap && s->bytes_overlap)
        memset(s->buf_overlap, 0, s->bytes_overlap);
    ta_free(s->pending);
    s->pending = nullptr;
}

qv_scaletempo_sizes qv_scaletempo_get_sizes(qv_scaletempo *s)
{
    return {
        .stride = s->frames_stride,
        .overlap = s->bytes_per_frame ? s->bytes_overlap / s->bytes_per_frame : 0,
        .search = s->frames_search,
        .queue_bytes = s->bytes_queue,
        .stride_in = s->frames_stride_scaled,
    };
}

void qv_scaletempo_process(qv_scaletempo *s, const af_port *port)
{
    bool is_eof = false, drain = false;
    if (!s->pending) {
        qv_aframe *frame = nullptr;
        switch (port->read(port->ctx, &frame)) {
        case AF_PORT_NONE:
            return;
        case AF_PORT_OTHER:
            QV_ERR(s->log, "unexpected frame type\n");
            fail(s, port);
            return;
        case AF_PORT_EOF:
            is_eof = drain = true;
            if (!qv_aframe_config_is_valid(s->cfg_format)) {
                port->write(port->ctx, nullptr);
                return;
            }
            break;
        case AF_PORT_FRAME:
            s->pending = frame;
            if (!qv_aframe_config_equals(frame, s->cfg_format)) {
                if (s->bytes_queued) {
                    QV_VERBOSE(s->log, "draining\n");
                    port->unread(port->ctx, frame);
                    s->pending = nullptr;
                    drain = true;
                } else if (!reinit(s)) {
                    QV_ERR(s->log, "initialization failed\n");
                    fail(s, port);
                    return;
                }
            }
            if (s->pending)
                s->last_end_pts = qv_aframe_end_pts(s->pending);
            break;
        }
    }

    int bytes_needed = fill_queue(s);
    if (bytes_needed > 0 && !drain) {
        ta_free(s->pending);
        s->pending = nullptr;
        port->request_input(port->ctx);
        return;
    }

    int max_out = s->bytes_stride / s->bytes_per_frame + (drain ? s->bytes_queued / s->bytes_per_frame : 0);
    qv_aframe *out = qv_aframe_new_ref(s->cfg_format);
    if (qv_aframe_pool_allocate(s->out_pool, out, max_out) < 0) {
        ta_free(out);
        fail(s, port);
        return;
    }
    if (s->pending)
        qv_aframe_copy_attributes(out, s->pending);
    uint8_t **planes = qv_aframe_get_data_rw(out);
    if (!planes) {
        ta_free(out);
        fail(s, port);
        return;
    }
    int8_t *dst = (int8_t *)planes[0];
    int out_bytes = 0;
    if (s->bytes_queued >= s->bytes_queue)
        out_bytes = output_stride(s, dst);
    if (drain && s->bytes_queued) {
        memcpy(dst + out_bytes, s->buf_queue, s->bytes_queued);
        out_bytes += s->bytes_queued;
        s->bytes_queued = 0;
    }
    qv_aframe_set_size(out, out_bytes / s->bytes_per_frame);

    if (s->last_end_pts != QV_NOPTS_VALUE) {
        float frames = (float)(out_bytes * s->speed + s->bytes_queued - s->bytes_to_slide) / s->bytes_per_frame;
        double delay = (float)(frames / qv_aframe_get_effective_rate(out) +
                               (s->pending ? qv_aframe_duration(s->pending) : 0));
        qv_aframe_set_pts(out, s->last_end_pts - delay);
    }
    qv_aframe_mul_speed(out, s->speed);

    if (!qv_aframe_get_size(out)) {
        ta_free(out);
        out = nullptr;
    }
    if (is_eof && out) {
        port->repeat_eof(port->ctx);
        port->write(port->ctx, out);
    } else if (is_eof) {
        port->write(port->ctx, nullptr);
    } else if (!out) {
        port->request_input(port->ctx);
    } else {
        port->write(port->ctx, out);
    }
}
