// The processing core of the "scaletempo2" filter.
#include "audio/filter/scaletempo2.h"

#include <algorithm>

#include "audio/aframe.h"
#include "audio/filter/af_port.h"
#include "audio/format.h"
#include "common/common.h"
#include "common/msg.h"
#include "ta/ta.h"

struct qv_scaletempo2_filter {
    qv_log *log;
    qv_scaletempo2_opts opts;
    qv_scaletempo2 *data;
    qv_aframe *current_format;
    qv_aframe_pool *out_pool;
    bool final_sent;
    qv_aframe *pending;
    bool initialized;
    float speed;
};

static void destroy(void *ptr)
{
    qv_scaletempo2_filter *p = (qv_scaletempo2_filter *)ptr;
    ta_free(p->pending);
    ta_free(p->current_format);
}

qv_scaletempo2_filter *qv_scaletempo2_filter_create(void *ta_parent, qv_log *log, const qv_scaletempo2_opts *opts)
{
    qv_scaletempo2_filter *p = ta_xnew(ta_parent, qv_scaletempo2_filter);
    ta_set_destructor(p, destroy);
    p->log = log;
    p->opts = opts ? *opts : qv_scaletempo2_opts_defaults;
    p->current_format = qv_aframe_create();
    p->out_pool = qv_aframe_pool_create(p);
    p->speed = 1.0f;
    return p;
}

void qv_scaletempo2_filter_set_speed(qv_scaletempo2_filter *p, double speed)
{
    p->speed = (float)speed;
}

void qv_scaletempo2_filter_reset(qv_scaletempo2_filter *p)
{
    if (p->data)
        qv_scaletempo2_reset(p->data);
    p->initialized = false;
    ta_free(p->pending);
    p->pending = nullptr;
}

static bool init_stretcher(qv_scaletempo2_filter *p)
{
    if (qv_aframe_get_format(p->pending) != AF_FORMAT_FLOATP)
        return false;
    qv_aframe_config_copy(p->current_format, p->pending);
    p->final_sent = false;
    p->initialized = true;
    ta_free(p->data);
    p->data = ta_xnew(p, qv_scaletempo2);
    p->data->opts = &p->opts;
    qv_scaletempo2_init(p->data, qv_aframe_get_channels(p->pending), qv_aframe_get_rate(p->pending));
    return true;
}

enum step { STEP_OUTPUT, STEP_RETURN, STEP_FAIL };

// Feeds input until output is available; STEP_OUTPUT when it is.
static step feed(qv_scaletempo2_filter *p, const af_port *port)
{
    while (!p->initialized || !p->pending || !qv_scaletempo2_frames_available(p->data, p->speed)) {
        bool eof = false;
        if (!p->pending || !qv_aframe_get_size(p->pending)) {
            qv_aframe *frame = nullptr;
            switch (port->read(port->ctx, &frame)) {
            case AF_PORT_FRAME:
                ta_free(p->pending);
                p->pending = frame;
                break;
            case AF_PORT_EOF:
                eof = true;
                break;
            case AF_PORT_NONE:
                return STEP_RETURN;
            case AF_PORT_OTHER:
                QV_ERR(p->log, "unexpected frame type\n");
                return STEP_FAIL;
            }
        }
        if (!p->initialized) {
            if (!p->pending) {
                port->write(port->ctx, nullptr);
                return STEP_RETURN;
            }
            if (!init_stretcher(p))
                return STEP_FAIL;
        }
        bool format_change = p->pending && !qv_aframe_config_equals(p->pending, p->current_format);
        bool final = format_change || eof;
        if (p->pending && !format_change && !p->final_sent) {
            int n = qv_scaletempo2_fill_input_buffer(p->data, qv_aframe_get_data_ro(p->pending),
                                                     qv_aframe_get_size(p->pending), p->speed);
            qv_aframe_skip_samples(p->pending, n);
        }
        if (final && p->pending && !p->final_sent) {
            qv_scaletempo2_set_final(p->data);
            p->final_sent = true;
        }
        if (qv_scaletempo2_frames_available(p->data, p->speed)) {
            if (eof)
                port->repeat_eof(port->ctx);
            break;
        }
        if (final) {
            p->initialized = false;
            p->final_sent = false;
            if (eof) {
                port->write(port->ctx, nullptr);
                return STEP_RETURN;
            }
        }
    }
    return STEP_OUTPUT;
}

void qv_scaletempo2_filter_process(qv_scaletempo2_filter *p, const af_port *port)
{
    step s = feed(p, port);
    if (s == STEP_RETURN)
        return;
    qv_aframe *out = nullptr;
    if (s == STEP_OUTPUT) {
        out = qv_aframe_new_ref(p->current_format);
        if (qv_aframe_pool_allocate(p->out_pool, out, p->data->hop_size) < 0)
            s = STEP_FAIL;
    }
    if (s == STEP_FAIL) {
        ta_free(out);
        ta_free(p->pending);
        p->pending = nullptr;
        port->failed(port->ctx);
        return;
    }
    qv_aframe_copy_attributes(out, p->pending);
    int count = qv_scaletempo2_fill_buffer(p->data, (float **)qv_aframe_get_data_rw(out), p->data->hop_size,
                                           p->speed);
    double pts = qv_aframe_get_pts(p->pending);
    if (pts != QV_NOPTS_VALUE) {
        double rate = qv_aframe_get_effective_rate(out);
        double latency = qv_scaletempo2_get_latency(p->data, p->speed);
        double out_pts = pts - (latency + count * p->speed) / rate;
        qv_aframe_set_pts(out, out_pts);
        if (p->final_sent) {
            int limit = std::max(0, (int)((pts - out_pts) * rate / p->speed));
            if (count >= limit) {
                qv_scaletempo2_reset(p->data);
                count = limit;
            }
        }
    }
    qv_aframe_set_size(out, count);
    qv_aframe_mul_speed(out, p->speed);
    port->write(port->ctx, out);
}
