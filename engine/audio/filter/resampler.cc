// The resampler core: configuration of the two libswresample contexts (the
// real conversion into a planar format, then packing), speed handling and
// the output step with its timestamps.
#include "audio/filter/resampler.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "audio/aframe.h"
#include "audio/filter/af_port.h"
#include "audio/format.h"
#include "common/common.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

const resample_opts resample_opts_defaults = {
    .filter_size = 16,
    .phase_shift = 10,
    .linear = false,
    .cutoff = 0.0,
    .normalize = false,
    .max_output_frame_size = 40,
    .avopts = nullptr,
};

namespace {

struct priv {
    qv_resampler pub;  // first: the record handed to the creator
    qv_log *log;
    resample_opts opts;
    bool compensating;
    SwrContext *swr, *swr_pack;
    qv_aframe *swr_out_fmt, *alloc_fmt, *final_fmt;
    int map_in[QV_NUM_CHANNELS];
    int map_out[QV_NUM_CHANNELS];
    qv_aframe_pool *out_pool, *final_pool;
    int in_rate_stream, in_rate_eff;
    int in_format;
    qv_chmap in_chmap;
    int out_rate, out_format;
    qv_chmap out_chmap;
    double last_in_end_pts;
    qv_aframe *pending;
    bool pending_started;  // last_in_end_pts is the pending frame's end
    double resample_speed, total_speed;
    const af_port *port;  // of the step running now
};

template <typename T>
void free_ref(T **p)
{
    ta_free(*p);
    *p = nullptr;
}
#define TA_FREEP(pp) free_ref(pp)

priv *P(qv_resampler *r)
{
    return (priv *)r;
}

void close_lavrr(priv *p)
{
    swr_free(&p->swr);
    swr_free(&p->swr_pack);
    TA_FREEP(&p->swr_out_fmt);
    TA_FREEP(&p->alloc_fmt);
    TA_FREEP(&p->final_fmt);
}

void destroy(void *ptr)
{
    priv *p = (priv *)ptr;
    close_lavrr(p);
    TA_FREEP(&p->pending);
}

// A frame without data of the given configuration.
qv_aframe *make_template(int rate, const qv_chmap *chmap, int format)
{
    qv_aframe *f = qv_aframe_create();
    qv_chmap m = *chmap;
    qv_aframe_set_rate(f, rate);
    qv_aframe_set_chmap(f, &m);
    qv_aframe_set_format(f, format);
    return f;
}

const char *chmap_str(char *buf, const qv_chmap *m)
{
    return qv_chmap_to_str_buf(buf, QV_CHMAP_STR_SIZE, m);
}

bool set_layout(SwrContext *swr, const char *name, const qv_chmap *map)
{
    AVChannelLayout l = {};
    qv_chmap_to_av_layout(&l, map);
    int r = av_opt_set_chlayout(swr, name, &l, 0);
    av_channel_layout_uninit(&l);
    return r >= 0;
}

bool set_user_options(priv *p, SwrContext *swr)
{
    for (int n = 0; p->opts.avopts && p->opts.avopts[n] && p->opts.avopts[n + 1]; n += 2) {
        if (av_opt_set(swr, p->opts.avopts[n], p->opts.avopts[n + 1], AV_OPT_SEARCH_CHILDREN) < 0) {
            QV_ERR(p->log, "Could not set AVOption %s='%s'\n", p->opts.avopts[n], p->opts.avopts[n + 1]);
            return false;
        }
    }
    return true;
}

bool set_swr_options(priv *p, SwrContext *swr)
{
    double cutoff = p->opts.cutoff;
    if (cutoff <= 0.0)
        cutoff = QV_MAX(1.0 - 6.5 / (p->opts.filter_size + 8), 0.8);
    av_opt_set_int(swr, "filter_size", p->opts.filter_size, 0);
    av_opt_set_int(swr, "phase_shift", p->opts.phase_shift, 0);
    av_opt_set_int(swr, "linear_interp", p->opts.linear, 0);
    av_opt_set_double(swr, "cutoff", cutoff, 0);
    av_opt_set_double(swr, "rematrix_maxval", p->opts.normalize ? 1 : 1000, 0);
    return set_user_options(p, swr);
}

// Speaker pairs that could stand in for each other: the first of a pair for
// the second. Only reported: libswresample always gets the real output
// layout and remixes side and back pairs itself.
const char *const fudge_pairs[][2] = {
    {"bl-br", "sl-sr"},
    {"sl-sr", "bl-br"},
    {"sdl-sdr", "sl-sr"},
    {"sl-sr", "sdl-sdr"},
};

void log_fudge(priv *p, const qv_chmap *in, const qv_chmap *out)
{
    uint64_t in_mask = qv_chmap_to_lavc_unchecked(in), out_mask = qv_chmap_to_lavc_unchecked(out);
    for (const auto &pair : fudge_pairs) {
        qv_chmap a, b;
        qv_chmap_from_str(&a, bstr0(pair[0]));
        qv_chmap_from_str(&b, bstr0(pair[1]));
        uint64_t ma = qv_chmap_to_lavc_unchecked(&a), mb = qv_chmap_to_lavc_unchecked(&b);
        if ((in_mask & ma) == ma && !(in_mask & mb) && !(out_mask & ma) && (out_mask & mb) == mb) {
            QV_VERBOSE(p->log, "Fudge: %s -> %s\n", pair[0], pair[1]);
            out_mask = (out_mask & ~mb) | ma;
        }
    }
}

bool configure_lavrr(priv *p, bool verbose);

// Sets up the layouts of the conversion; false when they cannot be used.
bool configure_layouts(priv *p, bool verbose, qv_chmap *in_lavc, qv_chmap *out_lavc, qv_chmap *m_out)
{
    char b1[QV_CHMAP_STR_SIZE], b2[QV_CHMAP_STR_SIZE];
    qv_chmap m_in = p->in_chmap;
    *m_out = p->out_chmap;
    // Unknown layouts and equal layouts: no remix, counts only.
    if (qv_chmap_is_unknown(&m_in) || qv_chmap_is_unknown(m_out) || qv_chmap_equals(&m_in, m_out)) {
        qv_chmap_set_unknown(&m_in, m_in.num);
        qv_chmap_set_unknown(m_out, m_out->num);
    }
    qv_chmap_from_lavc(in_lavc, qv_chmap_to_lavc_unchecked(&m_in));
    qv_chmap_from_lavc(out_lavc, qv_chmap_to_lavc_unchecked(m_out));
    if (verbose && !qv_chmap_equals(in_lavc, out_lavc))
        QV_VERBOSE(p->log, "Remix: %s -> %s\n", chmap_str(b1, in_lavc), chmap_str(b2, out_lavc));
    log_fudge(p, in_lavc, out_lavc);
    if (in_lavc->num != m_in.num) {
        QV_FATAL(p->log, "Unsupported input channel layout %s.\n", chmap_str(b1, &m_in));
        return false;
    }
    // libswresample's channel map: its channel n (in in_lavc order) reads
    // input channel map_in[n].
    int r[QV_NUM_CHANNELS];
    qv_chmap_get_reorder(r, &m_in, in_lavc);
    for (int n = 0; n < QV_NUM_CHANNELS; n++)
        p->map_in[n] = n < in_lavc->num ? r[n] : 0;
    if (!qv_chmap_equals(out_lavc, m_out)) {
        qv_chmap t = *out_lavc;
        qv_chmap_fill_na(&t, m_out->num);
        if (t.num != m_out->num)
            return false;
    }
    qv_chmap_get_reorder(p->map_out, out_lavc, m_out);
    return true;
}

bool configure_lavrr(priv *p, bool verbose)
{
    char b1[QV_CHMAP_STR_SIZE], b2[QV_CHMAP_STR_SIZE];
    close_lavrr(p);
    p->in_rate_eff = (int)rint(p->in_rate_stream * p->total_speed);
    QV_VERBOSE(p->log, "%dHz %s %s -> %dHz %s %s\n", p->in_rate_eff, chmap_str(b1, &p->in_chmap),
               af_fmt_to_str(p->in_format), p->out_rate, chmap_str(b2, &p->out_chmap), af_fmt_to_str(p->out_format));

    p->swr = swr_alloc();
    p->swr_pack = swr_alloc();
    int in_fmt = af_to_avformat(p->in_format), out_fmt = af_to_avformat(p->out_format);
    int out_fmtp = out_fmt >= 0 ? av_get_planar_sample_fmt((AVSampleFormat)out_fmt) : -1;
    qv_chmap in_lavc, out_lavc, m_out;
    if (!p->swr || !p->swr_pack)
        goto error;
    if (in_fmt < 0 || out_fmt < 0 || out_fmtp < 0) {
        QV_ERR(p->log, "unsupported conversion: %s -> %s\n", af_fmt_to_str(p->in_format),
               af_fmt_to_str(p->out_format));
        goto error;
    }
    if (!set_swr_options(p, p->swr) || !configure_layouts(p, verbose, &in_lavc, &out_lavc, &m_out))
        goto error;
    if (qv_chmap_equals(&out_lavc, &m_out))
        out_fmtp = out_fmt;

    p->final_fmt = make_template(p->out_rate, &p->out_chmap, p->out_format);
    p->swr_out_fmt = make_template(p->out_rate, &out_lavc, af_from_avformat(out_fmtp));
    p->alloc_fmt = make_template(p->out_rate, m_out.num > out_lavc.num ? &m_out : &out_lavc,
                                 af_from_avformat(out_fmtp));
    {
        qv_chmap pack_map;
        qv_chmap_set_unknown(&pack_map, m_out.num);
        bool ok = set_layout(p->swr, "in_chlayout", &in_lavc) && set_layout(p->swr, "out_chlayout", &out_lavc) &&
                  av_opt_set_int(p->swr, "in_sample_rate", p->in_rate_eff, 0) >= 0 &&
                  av_opt_set_int(p->swr, "out_sample_rate", p->out_rate, 0) >= 0 &&
                  av_opt_set_sample_fmt(p->swr, "in_sample_fmt", (AVSampleFormat)in_fmt, 0) >= 0 &&
                  av_opt_set_sample_fmt(p->swr, "out_sample_fmt", (AVSampleFormat)out_fmtp, 0) >= 0 &&
                  set_layout(p->swr_pack, "in_chlayout", &pack_map) &&
                  set_layout(p->swr_pack, "out_chlayout", &pack_map) &&
                  av_opt_set_int(p->swr_pack, "in_sample_rate", p->out_rate, 0) >= 0 &&
                  av_opt_set_int(p->swr_pack, "out_sample_rate", p->out_rate, 0) >= 0 &&
                  av_opt_set_sample_fmt(p->swr_pack, "in_sample_fmt", (AVSampleFormat)out_fmtp, 0) >= 0 &&
                  av_opt_set_sample_fmt(p->swr_pack, "out_sample_fmt", (AVSampleFormat)out_fmt, 0) >= 0 &&
                  swr_set_channel_mapping(p->swr, p->map_in) >= 0;
        p->compensating = false;
        if (!ok || swr_init(p->swr) < 0 || swr_init(p->swr_pack) < 0) {
            QV_ERR(p->log, "Cannot open Libavresample context.\n");
            goto error;
        }
    }
    return true;

error:
    close_lavrr(p);
    if (p->port)
        p->port->failed(p->port->ctx);
    QV_FATAL(p->log, "libswresample failed to initialize.\n");
    return false;
}


double get_delay(priv *p)
{
    int64_t base = (int64_t)p->in_rate_eff * p->out_rate;
    return swr_get_delay(p->swr, base) / (double)base;
}

// Puts swr's planes in the final channel order; "na" planes become silence.
bool reorder_planes(priv *p, qv_aframe *out)
{
    qv_chmap layout;
    if (!qv_aframe_get_chmap(p->alloc_fmt, &layout) || !qv_aframe_set_chmap(out, &layout))
        return false;
    uint8_t **planes = qv_aframe_get_data_rw(out);
    if (!planes)
        return false;
    int num_planes = qv_aframe_get_planes(out);
    qv_assert(num_planes <= QV_NUM_CHANNELS);
    uint8_t *old[QV_NUM_CHANNELS];
    for (int n = 0; n < num_planes; n++)
        old[n] = planes[n];
    int next_na = 0;
    for (int n = 0; n < num_planes; n++)
        next_na += layout.speaker[n] != QV_SPEAKER_ID_NA;
    for (int n = 0; n < num_planes; n++) {
        int src = p->map_out[n];
        qv_assert(src >= -1 && src < num_planes);
        if (src >= 0) {
            planes[n] = old[src];
        } else {
            qv_assert(next_na < num_planes);
            planes[n] = old[next_na++];
            af_fill_silence(planes[n], (size_t)qv_aframe_get_sstride(out) * qv_aframe_get_size(out),
                            qv_aframe_get_format(out));
        }
    }
    AVFrame *av = qv_aframe_get_raw_avframe(out);
    if (av->extended_data != av->data) {
        for (int n = 0; n < AV_NUM_DATA_POINTERS && n < num_planes; n++)
            av->data[n] = av->extended_data[n];
    }
    return true;
}

// Packs planar output into the final (possibly interleaved) format.
qv_aframe *pack(priv *p, qv_aframe *out, int got)
{
    qv_aframe *fin = qv_aframe_new_ref(p->final_fmt);
    if (qv_aframe_pool_allocate(p->final_pool, fin, got) < 0) {
        ta_free(fin);
        return nullptr;
    }
    int r = 0;
    if (got > 0) {
        r = swr_convert(p->swr_pack, qv_aframe_get_data_rw(fin), got,
                        (const uint8_t **)qv_aframe_get_data_ro(out), got);
    }
    if (r != got || !qv_aframe_get_data_ro(fin)) {
        ta_free(fin);
        return nullptr;
    }
    return fin;
}

// Converts at most one step of input (none: drains).
qv_aframe *filter_resample_output(priv *p, qv_aframe *in)
{
    qv_aframe *out = nullptr;
    int got = 0;
    if (!p->swr)
        goto error;
    {
        double max_in_d = p->opts.max_output_frame_size / 1000 * p->in_rate_eff;
        int max_in = (int)rint(QV_MAX(128.0, QV_MIN(max_in_d, (double)INT_MAX)));
        int consume = in ? QV_MIN(qv_aframe_get_size(in), max_in) : 0;
        int samples = swr_get_out_samples(p->swr, consume);
        out = qv_aframe_new_ref(p->alloc_fmt);
        if (samples < 0 || qv_aframe_pool_allocate(p->out_pool, out, samples) < 0)
            goto error;
        if (samples) {
            uint8_t **dst = qv_aframe_get_data_rw(out);
            const uint8_t **src = in ? (const uint8_t **)qv_aframe_get_data_ro(in) : nullptr;
            if (!dst)
                goto error;
            got = swr_convert(p->swr, dst, samples, src, in ? consume : 0);
        }
        if (got < 0 || got > samples)
            goto error;
        qv_aframe_set_size(out, got);
        if (!reorder_planes(p, out))
            goto error;
        if (!qv_aframe_config_equals(out, p->final_fmt)) {
            qv_aframe *fin = pack(p, out, got);
            ta_free(out);
            out = fin;
            if (!out)
                goto error;
        }
        if (in) {
            qv_aframe_copy_attributes(out, in);
            p->last_in_end_pts = qv_aframe_end_pts(in);
            p->pending_started = true;
            qv_aframe_skip_samples(in, consume);
        }
    }
    if (got > 0 && p->last_in_end_pts != QV_NOPTS_VALUE) {
        // Durations count at the output's final speed, so that frames made
        // at another resampling speed still join up. A drain empties
        // libswresample, and the rest of the pending frame only counts when
        // the last input end is that frame's.
        qv_aframe_mul_speed(out, p->total_speed);
        double delay = (in ? get_delay(p) * qv_aframe_get_speed(out) : 0) + qv_aframe_duration(out) +
                       (p->pending && p->pending_started ? qv_aframe_duration(p->pending) : 0);
        qv_aframe_set_pts(out, p->last_in_end_pts - delay);
    }
    if (got == 0)
        TA_FREEP(&out);
    return out;

error:
    ta_free(out);
    QV_ERR(p->log, "Error on resampling.\n");
    p->port->failed(p->port->ctx);
    return nullptr;
}

// Takes the next input; false when the step is over.
bool read_input(priv *p)
{
    const af_port *port = p->port;
    qv_aframe *frame = nullptr;
    switch (port->read(port->ctx, &frame)) {
    case AF_PORT_NONE:
        return false;
    case AF_PORT_OTHER:
        QV_ERR(p->log, "Unsupported frame type.\n");
        port->failed(port->ctx);
        return false;
    case AF_PORT_EOF:
        if (!p->swr) {
            port->write(port->ctx, nullptr);
            return false;
        }
        return true;  // drain
    case AF_PORT_FRAME:
        break;
    }
    qv_chmap in_chmap;
    if (!qv_aframe_get_rate(frame) || !qv_aframe_get_format(frame) || !qv_aframe_get_chmap(frame, &in_chmap)) {
        QV_ERR(p->log, "Frame with invalid format unsupported\n");
        ta_free(frame);
        port->failed(port->ctx);
        return false;
    }
    int out_rate = p->pub.target_rate ? p->pub.target_rate : qv_aframe_get_rate(frame);
    int out_format = p->pub.target_format ? p->pub.target_format : qv_aframe_get_format(frame);
    qv_chmap out_chmap = p->pub.target_chmap.num ? p->pub.target_chmap : in_chmap;
    bool changed = !p->swr || p->in_rate_stream != qv_aframe_get_rate(frame) ||
                   p->in_format != qv_aframe_get_format(frame) || !qv_chmap_equals(&p->in_chmap, &in_chmap) ||
                   p->out_rate != out_rate || p->out_format != out_format ||
                   !qv_chmap_equals(&p->out_chmap, &out_chmap);
    if (changed) {
        bool put_back = false;
        if (p->swr) {
            if (qv_aframe *drained = filter_resample_output(p, nullptr)) {
                port->write(port->ctx, drained);
                port->unread(port->ctx, frame);
                put_back = true;
            }
        }
        QV_VERBOSE(p->log, "format change, reinitializing resampler\n");
        p->in_rate_stream = qv_aframe_get_rate(frame);
        p->in_format = qv_aframe_get_format(frame);
        p->in_chmap = in_chmap;
        p->out_rate = out_rate;
        p->out_format = out_format;
        p->out_chmap = out_chmap;
        if (!configure_lavrr(p, true)) {
            if (!put_back)
                ta_free(frame);
            return false;
        }
        if (put_back) {
            port->progress(port->ctx);
            return false;
        }
    }
    p->pending = frame;
    p->pending_started = false;
    return true;
}

// Applies the speed: compensation for small changes, a rebuild for larger
// ones. False when the step is over.
bool update_speed(priv *p)
{
    double target = p->total_speed * p->in_rate_stream;
    double rounded = rint(target);
    bool near = fabs(rounded / p->in_rate_eff - 1) <= 0.01;
    bool use_comp = rounded == p->in_rate_eff ? p->compensating : near;
    if (use_comp && p->swr) {
        AVRational q = av_d2q(target / p->in_rate_eff, 1073741823);
        int64_t mult = 1073741823 / QV_MAX(QV_MAX(llabs(q.num), llabs(q.den)), 1);
        int64_t num = q.num * mult, den = q.den * mult;
        int r = num == den ? swr_set_compensation(p->swr, 0, 0)
                           : swr_set_compensation(p->swr, (int)(den - num), (int)den);
        if (r >= 0) {
            p->compensating = true;
            return true;
        }
    }
    if (rounded != p->in_rate_eff) {
        qv_aframe *drained = filter_resample_output(p, nullptr);
        if (drained) {
            p->port->write(p->port->ctx, drained);
            configure_lavrr(p, false);
            return false;
        }
        if (!configure_lavrr(p, false))
            return false;
    }
    return true;
}

}  // namespace

qv_resampler *qv_resampler_create(void *ta_parent, qv_log *log, const resample_opts *opts)
{
    priv *p = ta_xnew(ta_parent, priv);
    ta_set_destructor(p, destroy);
    p->log = log;
    p->opts = opts ? *opts : resample_opts_defaults;
    p->opts.avopts = qv_dup_str_array(p, p->opts.avopts);
    p->pub.speed = 1.0;
    p->resample_speed = 1.0;
    p->total_speed = 1.0;
    p->last_in_end_pts = QV_NOPTS_VALUE;
    p->out_pool = qv_aframe_pool_create(p);
    p->final_pool = qv_aframe_pool_create(p);
    return &p->pub;
}

void qv_resampler_set_resample_speed(qv_resampler *r, double speed)
{
    P(r)->resample_speed = speed;
}

double qv_resampler_get_delay(qv_resampler *r)
{
    return P(r)->swr ? get_delay(P(r)) : 0.0;
}

void qv_resampler_process(qv_resampler *r, const af_port *port)
{
    priv *p = P(r);
    p->port = port;
    p->total_speed = p->resample_speed * p->pub.speed;
    if (!p->pending && !read_input(p))
        return;
    if (!update_speed(p))
        return;
    qv_aframe *out = filter_resample_output(p, p->pending);
    if (out) {
        port->write(port->ctx, out);
        if (!p->pending)
            port->repeat_eof(port->ctx);
    } else if (p->pending) {
        port->progress(port->ctx);
    } else {
        port->write(port->ctx, nullptr);
    }
    if (p->pending && !qv_aframe_get_size(p->pending))
        TA_FREEP(&p->pending);
}

void qv_resampler_reset(qv_resampler *r)
{
    priv *p = P(r);
    p->last_in_end_pts = QV_NOPTS_VALUE;
    TA_FREEP(&p->pending);
    if (p->swr) {
        swr_close(p->swr);
        if (swr_init(p->swr) < 0)
            close_lavrr(p);
    }
}
