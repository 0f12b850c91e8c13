#include "filters/f_lavfi.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "audio/aframe.h"
#include "audio/chmap.h"
#include "audio/format.h"
#include "common/av_common.h"
#include "common/common.h"
#include "common/msg.h"
#include "common/tags.h"
#include "filters/filter_internal.h"
#include "filters/hwdec_devices.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/csputils_av.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/gpu/hwdec.h"

namespace {

struct lavfi_state;

struct lavfi_pad {
    lavfi_state *owner;
    int type;
    qv_pin_dir dir;
    char *name;
    qv_pin *pin;
    AVFilterContext *filter_ctx;
    int filter_pad;
    AVFilterContext *buffer;
    AVRational timebase;
    bool at_eof;
    bool last_eagain;
    qv_tags *metadata;
    qv_frame pending;
    qv_frame in_format;
};

struct lavfi_state {
    qv_log *log;
    qv_filter *f;
    char *graph_text;
    char **graph_options;
    bool bidirectional;
    int forced_type;
    bool single_filter;
    char **filter_options;
    AVFilterGraph *graph;
    bool initialized;
    bool speed_warned;
    bool recovering;
    bool failed;
    lavfi_pad **in_pads;
    int num_in_pads;
    lavfi_pad **out_pads;
    int num_out_pads;
    lavfi_pad **all_pads;
    int num_all_pads;
    AVFrame *scratch_frame;
    bool fix_pts;
    double in_end_pts;
    int64_t samples_fed;
    qv_lavfi public_;
    char *hwdec_interop;
};

template <typename T> void append(void *ctx, T ***list, int *num, T *item)
{
    *list = (T **)ta_realloc_size(ctx, *list, sizeof(T *) * (*num + 1));
    (*list)[(*num)++] = item;
}

void teardown_graph(lavfi_state *c)
{
    avfilter_graph_free(&c->graph);
    for (int n = 0; n < c->num_all_pads; n++) {
        lavfi_pad *pad = c->all_pads[n];
        pad->filter_ctx = nullptr;
        pad->filter_pad = -1;
        pad->buffer = nullptr;
        qv_frame_unref(&pad->in_format);
        pad->at_eof = false;
        pad->last_eagain = false;
    }
    c->initialized = false;
    c->recovering = false;
    c->in_end_pts = QV_NOPTS_VALUE;
    c->samples_fed = 0;
}

void add_pad(lavfi_state *c, qv_pin_dir dir, int index, AVFilterContext *filter, int filter_pad, const char *name,
             bool first_init)
{
    if (c->failed)
        return;
    const AVFilterPad *pads = dir == QV_PIN_IN ? filter->input_pads : filter->output_pads;
    AVMediaType media = avfilter_pad_get_type(pads, filter_pad);
    int type = media == AVMEDIA_TYPE_VIDEO ? QV_FRAME_VIDEO : media == AVMEDIA_TYPE_AUDIO ? QV_FRAME_AUDIO : 0;
    if (!type) {
        QV_FATAL(c->log, "unknown media type\n");
        c->failed = true;
        return;
    }
    const char *dir_name = dir == QV_PIN_IN ? "in" : "out";
    char tmp[80];
    if (!name) {
        snprintf(tmp, sizeof(tmp), "%s%d", dir_name, index);
        name = tmp;
    } else if (c->single_filter) {
        snprintf(tmp, sizeof(tmp), "%s_%s", name, dir_name);
        name = tmp;
    }
    lavfi_pad *p = nullptr;
    for (int n = 0; n < c->num_all_pads; n++) {
        if (strcmp(c->all_pads[n]->name, name) == 0) {
            p = c->all_pads[n];
            break;
        }
    }
    if (p) {
        if (p->filter_ctx) {
            QV_FATAL(c->log, "more than one pad with label '%s'\n", name);
            c->failed = true;
            return;
        }
        if (p->dir != dir || p->type != type) {
            QV_FATAL(c->log, "pad '%s' changed type or direction\n", name);
            c->failed = true;
            return;
        }
    } else {
        if (!first_init) {
            QV_FATAL(c->log, "filter pad '%s' got added later?\n", name);
            c->failed = true;
            return;
        }
        p = (lavfi_pad *)ta_zalloc_size(c, sizeof(lavfi_pad));
        p->owner = c;
        p->type = type;
        p->dir = dir;
        p->name = ta_xstrdup(p, name);
        p->metadata = (qv_tags *)ta_zalloc_size(p, sizeof(qv_tags));
        p->filter_pad = -1;
        if (dir == QV_PIN_IN)
            append(c, &c->in_pads, &c->num_in_pads, p);
        else
            append(c, &c->out_pads, &c->num_out_pads, p);
        append(c, &c->all_pads, &c->num_all_pads, p);
    }
    p->filter_ctx = filter;
    p->filter_pad = filter_pad;
}

void add_pads(lavfi_state *c, qv_pin_dir dir, AVFilterInOut *list, bool first_init)
{
    int n = 0;
    for (AVFilterInOut *cur = list; cur; cur = cur->next, n++)
        add_pad(c, dir, n, cur->filter_ctx, cur->pad_idx, cur->name, first_init);
}

bool build_single_filter(lavfi_state *c, bool first_init)
{
    const AVFilter *filt = avfilter_get_by_name(c->graph_text);
    AVFilterContext *ctx = filt ? avfilter_graph_alloc_filter(c->graph, filt, "filter") : nullptr;
    if (!ctx) {
        QV_FATAL(c->log, "filter '%s' not found or failed to allocate\n", c->graph_text);
        return false;
    }
    if (qv_set_avopts_pos(c->log, ctx, ctx->priv, c->filter_options) < 0)
        return false;
    if (avfilter_init_str(ctx, nullptr) < 0) {
        QV_FATAL(c->log, "filter failed to initialize\n");
        return false;
    }
    for (unsigned i = 0; i < ctx->nb_inputs; i++)
        add_pad(c, QV_PIN_IN, i, ctx, i, avfilter_pad_get_name(ctx->input_pads, i), first_init);
    for (unsigned i = 0; i < ctx->nb_outputs; i++)
        add_pad(c, QV_PIN_OUT, i, ctx, i, avfilter_pad_get_name(ctx->output_pads, i), first_init);
    return true;
}

bool build_graph_text(lavfi_state *c, bool first_init)
{
    AVFilterInOut *inputs = nullptr, *outputs = nullptr;
    if (avfilter_graph_parse2(c->graph, c->graph_text, &inputs, &outputs) < 0) {
        QV_FATAL(c->log, "parsing the filter graph failed\n");
        return false;
    }
    add_pads(c, QV_PIN_IN, inputs, first_init);
    add_pads(c, QV_PIN_OUT, outputs, first_init);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    return true;
}

void precreate_graph(lavfi_state *c, bool first_init)
{
    qv_assert(!c->graph);
    c->failed = false;
    c->graph = avfilter_graph_alloc();
    if (!c->graph)
        abort();
    bool ok = qv_set_avopts(c->log, c->graph, c->graph_options) >= 0;
    if (ok)
        ok = c->single_filter ? build_single_filter(c, first_init) : build_graph_text(c, first_init);
    for (int n = 0; ok && n < c->num_all_pads; n++) {
        if (!c->all_pads[n]->filter_ctx)
            c->failed = true;
    }
    if (!ok || c->failed) {
        teardown_graph(c);
        c->failed = true;
        c->recovering = false;
    }
}

bool is_format_change(lavfi_pad *pad, qv_frame a, qv_frame b)
{
    if (a.type != b.type)
        return true;
    if (a.type == QV_FRAME_VIDEO) {
        qv_image *x = (qv_image *)a.data, *y = (qv_image *)b.data;
        return x->imgfmt != y->imgfmt || x->w != y->w || x->h != y->h || x->params.p_w != y->params.p_w ||
               x->params.p_h != y->params.p_h || x->nominal_fps != y->nominal_fps;
    }
    if (a.type == QV_FRAME_AUDIO) {
        qv_aframe *x = (qv_aframe *)a.data, *y = (qv_aframe *)b.data;
        qv_chmap ca = {}, cb = {};
        qv_aframe_get_chmap(x, &ca);
        qv_aframe_get_chmap(y, &cb);
        return !qv_chmap_equals(&ca, &cb) || qv_aframe_get_rate(x) != qv_aframe_get_rate(y) ||
               qv_aframe_get_format(x) != qv_aframe_get_format(y);
    }
    (void)pad;
    return false;
}

void send_global_eof(lavfi_state *c)
{
    for (int n = 0; n < c->num_in_pads; n++) {
        lavfi_pad *pad = c->in_pads[n];
        if (!pad->buffer || pad->at_eof)
            continue;
        if (av_buffersrc_add_frame(pad->buffer, nullptr) < 0)
            QV_FATAL(c->log, "could not send EOF to filter\n");
        pad->at_eof = true;
    }
}

void read_pad_input(lavfi_state *c, lavfi_pad *pad)
{
    qv_assert(pad->dir == QV_PIN_IN);
    if (pad->pending.type || c->recovering)
        return;
    pad->pending = qv_pin_out_read(pad->pin);
    if (pad->pending.type && pad->pending.type != QV_FRAME_EOF && pad->pending.type != pad->type) {
        QV_FATAL(c->log, "unknown frame %s\n", qv_frame_type_str(pad->pending.type));
        qv_frame_unref(&pad->pending);
    }
    if (qv_frame_is_data(pad->pending) && pad->in_format.type &&
        is_format_change(pad, pad->in_format, pad->pending)) {
        QV_VERBOSE(c->log, "format change on %s\n", pad->name);
        c->recovering = true;
        if (c->initialized)
            send_global_eof(c);
    }
}

bool create_sink(lavfi_state *c, lavfi_pad *pad)
{
    const char *kind = pad->type == QV_FRAME_VIDEO ? "buffersink" : "abuffersink";
    char name[256];
    snprintf(name, sizeof(name), "qov_sink_%s", pad->name);
    if (avfilter_graph_create_filter(&pad->buffer, avfilter_get_by_name(kind), name, nullptr, nullptr, c->graph) < 0)
        return false;
    return avfilter_link(pad->filter_ctx, pad->filter_pad, pad->buffer, 0) >= 0;
}

// The format a buffer source is built for when its input ended before any
// frame, so that the graph can still be configured and drained.
qv_frame made_up_format(int type)
{
    if (type == QV_FRAME_AUDIO) {
        qv_aframe *fmt = qv_aframe_create();
        qv_chmap stereo;
        qv_chmap_from_channels(&stereo, 2);
        qv_aframe_set_format(fmt, AF_FORMAT_FLOAT);
        qv_aframe_set_chmap(fmt, &stereo);
        qv_aframe_set_rate(fmt, 48000);
        return qv_make_frame(QV_FRAME_AUDIO, fmt);
    }
    qv_image *img = qv_image_alloc(IMGFMT_420P, 64, 64);
    qv_image_unref_data(img);
    return qv_make_frame(QV_FRAME_VIDEO, img);
}

bool set_source_params(lavfi_state *c, lavfi_pad *pad, AVBufferSrcParameters *params)
{
    if (pad->type == QV_FRAME_AUDIO) {
        qv_aframe *fmt = (qv_aframe *)pad->in_format.data;
        qv_chmap chmap = {};
        qv_aframe_get_chmap(fmt, &chmap);
        pad->timebase = AVRational{1, qv_aframe_get_rate(fmt)};
        params->format = af_to_avformat(qv_aframe_get_format(fmt));
        params->sample_rate = qv_aframe_get_rate(fmt);
        qv_chmap_to_av_layout(&params->ch_layout, &chmap);
    } else {
        qv_image *fmt = (qv_image *)pad->in_format.data;
        pad->timebase = AVRational{1, 1000000};
        params->format = imgfmt2pixfmt(fmt->imgfmt);
        params->width = fmt->w;
        params->height = fmt->h;
        params->sample_aspect_ratio = AVRational{fmt->params.p_w, fmt->params.p_h};
        params->hw_frames_ctx = fmt->hwctx;
        params->frame_rate = av_d2q(fmt->nominal_fps, 1000000);
        // FFmpeg 5.1's buffer source has no colour space or range fields:
        // the tags travel on the frames alone.
    }
    params->time_base = pad->timebase;
    (void)c;
    return true;
}

bool create_source(lavfi_state *c, lavfi_pad *pad)
{
    const char *kind = pad->type == QV_FRAME_VIDEO ? "buffer" : "abuffer";
    char name[256];
    snprintf(name, sizeof(name), "qov_src_%s", pad->name);
    AVBufferSrcParameters *params = av_buffersrc_parameters_alloc();
    if (!params)
        return false;
    pad->buffer = avfilter_graph_alloc_filter(c->graph, avfilter_get_by_name(kind), name);
    bool ok = pad->buffer && set_source_params(c, pad, params) && av_buffersrc_parameters_set(pad->buffer, params) >= 0;
    if (pad->type == QV_FRAME_AUDIO)
        av_channel_layout_uninit(&params->ch_layout);
    av_free(params);
    ok = ok && avfilter_init_str(pad->buffer, nullptr) >= 0;
    return ok && avfilter_link(pad->buffer, 0, pad->filter_ctx, pad->filter_pad) >= 0;
}

// Returns false to wait for input; true once the pad's source exists.
bool init_input_pad(lavfi_state *c, lavfi_pad *pad, bool *error)
{
    qv_frame_unref(&pad->in_format);
    read_pad_input(c, pad);
    if (!pad->pending.type)
        return false;
    if (pad->pending.type == QV_FRAME_EOF) {
        pad->in_format = made_up_format(pad->type);
    } else {
        qv_assert(pad->pending.type == pad->type);
        pad->in_format = qv_frame_ref(pad->pending);
        if (pad->in_format.type == QV_FRAME_VIDEO)
            qv_image_unref_data((qv_image *)pad->in_format.data);
        else if (pad->in_format.type == QV_FRAME_AUDIO)
            qv_aframe_unref_data((qv_aframe *)pad->in_format.data);
    }
    if (pad->in_format.type != pad->type || !create_source(c, pad)) {
        *error = true;
        return false;
    }
    return true;
}

void set_hw_device(lavfi_state *c)
{
    qv_stream_info *info = qv_filter_find_stream_info(c->f);
    if (!info || !info->hwdec_devs)
        return;
    qv_hwdec_ctx *hwdec = nullptr;
    if (c->hwdec_interop) {
        // The video output loads the interop's device on request.
        hwdec = qv_filter_load_hwdec_device(c->f, ra_hwdec_driver_get_imgfmt_for_name(c->hwdec_interop),
                                            ra_hwdec_driver_get_device_type_for_name(c->hwdec_interop));
    } else {
        hwdec = hwdec_devices_get_first(info->hwdec_devs);
    }
    if (!hwdec || !hwdec->av_device_ref)
        return;
    QV_VERBOSE(c->log, "Configuring hwdec_interop=%s for filter graph: %s\n", hwdec->driver_name, c->graph_text);
    for (unsigned n = 0; n < c->graph->nb_filters; n++) {
        AVFilterContext *filter = c->graph->filters[n];
        av_buffer_unref(&filter->hw_device_ctx);
        filter->hw_device_ctx = av_buffer_ref(hwdec->av_device_ref);
    }
}

void configure_graph(lavfi_state *c)
{
    set_hw_device(c);
    if (avfilter_graph_config(c->graph, nullptr) < 0) {
        QV_FATAL(c->log, "failed to configure the filter graph\n");
        teardown_graph(c);
        c->failed = true;
        return;
    }
    for (int n = 0; n < c->num_out_pads; n++) {
        lavfi_pad *pad = c->out_pads[n];
        pad->timebase = pad->buffer->inputs[0]->time_base;
    }
    c->initialized = true;
    if (!c->single_filter) {
        char *s = avfilter_graph_dump(c->graph, nullptr);
        QV_DBG(c->log, "Filter graph:\n");
        if (s)
            QV_DBG(c->log, "%s\n", s);
        av_free(s);
    }
}

void init_pads(lavfi_state *c)
{
    if (!c->graph)
        precreate_graph(c, false);
    if (!c->graph)
        goto error;
    for (int n = 0; n < c->num_out_pads; n++) {
        lavfi_pad *pad = c->out_pads[n];
        if (!pad->buffer && !create_sink(c, pad))
            goto error;
    }
    for (int n = 0; n < c->num_in_pads; n++) {
        lavfi_pad *pad = c->in_pads[n];
        if (pad->buffer)
            continue;
        bool error = false;
        if (!init_input_pad(c, pad, &error)) {
            if (error)
                goto error;
            return;
        }
    }
    configure_graph(c);
    return;
error:
    QV_FATAL(c->log, "could not initialize filter pads\n");
    c->failed = true;
}

void clear_eagain(lavfi_state *c)
{
    for (int n = 0; n < c->num_out_pads; n++)
        c->out_pads[n]->last_eagain = false;
}

bool is_stuck(lavfi_state *c)
{
    for (int n = 0; n < c->num_in_pads; n++) {
        if (!c->in_pads[n]->at_eof)
            return false;
    }
    for (int n = 0; n < c->num_out_pads; n++) {
        if (!c->out_pads[n]->at_eof && !c->out_pads[n]->last_eagain)
            return false;
    }
    return true;
}

bool pass_output_frame(lavfi_state *c, lavfi_pad *pad)
{
    AVFrame *avf = c->scratch_frame;
    qv_tags_copy_from_av_dictionary(pad->metadata, avf->metadata);
    qv_frame frame = qv_frame_from_av(pad->type, avf, &pad->timebase);
    if (c->fix_pts && frame.type == QV_FRAME_AUDIO) {
        double pts = c->in_end_pts;
        if (pts != QV_NOPTS_VALUE && c->num_in_pads) {
            pts += avf->pts * av_q2d(pad->timebase) - c->samples_fed * av_q2d(c->in_pads[0]->timebase);
        } else {
            pts = 0;
        }
        qv_frame_set_pts(frame, pts);
    }
    if (frame.type == QV_FRAME_VIDEO) {
        AVRational fps = av_buffersink_get_frame_rate(pad->buffer);
        ((qv_image *)frame.data)->nominal_fps = fps.den > 0 ? fps.num / (double)fps.den : 0;
    }
    av_frame_unref(avf);
    if (frame.type)
        qv_pin_in_write(pad->pin, frame);
    else
        QV_ERR(c->log, "could not use filter output\n");
    return true;
}

bool read_output_pads(lavfi_state *c)
{
    bool progress = false;
    for (int n = 0; n < c->num_out_pads; n++) {
        lavfi_pad *pad = c->out_pads[n];
        if (!qv_pin_in_needs_data(pad->pin))
            continue;
        qv_assert(pad->buffer);
        int r = AVERROR_EOF;
        if (!pad->at_eof)
            r = av_buffersink_get_frame_flags(pad->buffer, c->scratch_frame, 0);
        pad->last_eagain = r == AVERROR(EAGAIN);
        if (r == AVERROR(EAGAIN)) {
            if (!is_stuck(c))
                continue;
            QV_WARN(c->log, "Filter is stuck. This is a FFmpeg bug. Treating as EOF.\n");
            r = AVERROR_EOF;
        } else {
            clear_eagain(c);
        }
        if (r >= 0) {
            progress |= pass_output_frame(c, pad);
        } else if (r == AVERROR_EOF) {
            if (!c->recovering && !pad->at_eof)
                qv_pin_in_write(pad->pin, QV_EOF_FRAME);
            progress |= !pad->at_eof;
            pad->at_eof = true;
        } else {
            QV_ERR(c->log, "error on filtering (%d)\n", r);
        }
    }
    return progress;
}

void feed_pad(lavfi_state *c, lavfi_pad *pad)
{
    if (pad->type == QV_FRAME_AUDIO && pad->pending.type == QV_FRAME_AUDIO && !c->speed_warned &&
        qv_aframe_get_speed((qv_aframe *)pad->pending.data) != 1.0) {
        QV_ERR(c->log, "speed changing filters before libavfilter are not supported and can cause desyncs\n");
        c->speed_warned = true;
    }
    AVFrame *avf = qv_frame_to_av(pad->pending, &pad->timebase);
    if (c->fix_pts && avf && pad->pending.type == QV_FRAME_AUDIO) {
        c->in_end_pts = qv_aframe_end_pts((qv_aframe *)pad->pending.data);
        avf->pts = c->samples_fed;
        c->samples_fed += avf->nb_samples;
    }
    bool was_data = qv_frame_is_data(pad->pending);
    qv_frame_unref(&pad->pending);
    if (!avf && was_data) {
        QV_FATAL(c->log, "out of memory or unsupported format\n");
        return;
    }
    pad->at_eof = !avf;
    if (av_buffersrc_add_frame(pad->buffer, avf) < 0)
        QV_FATAL(c->log, "could not pass frame to filter\n");
    av_frame_free(&avf);
    clear_eagain(c);
}

bool feed_input_pads(lavfi_state *c)
{
    bool progress = false;
    bool was_recovering = c->recovering;
    qv_assert(c->initialized);
    for (int n = 0; n < c->num_in_pads; n++) {
        lavfi_pad *pad = c->in_pads[n];
        if (av_buffersrc_get_nb_failed_requests(pad->buffer) > 0 || pad->at_eof)
            read_pad_input(c, pad);
        if (!pad->pending.type || c->recovering)
            continue;
        if (pad->at_eof) {
            QV_WARN(c->log, "eof state changed on %s\n", pad->name);
            c->recovering = true;
            send_global_eof(c);
            continue;
        }
        feed_pad(c, pad);
        progress = true;
    }
    return progress || (!was_recovering && c->recovering);
}

bool all_outputs_ended(lavfi_state *c)
{
    for (int n = 0; n < c->num_out_pads; n++) {
        if (!c->out_pads[n]->at_eof)
            return false;
    }
    return true;
}

void lavfi_process(qv_filter *f)
{
    lavfi_state *c = (lavfi_state *)f->priv;
    if (!c->initialized)
        init_pads(c);
    while (c->initialized) {
        bool a = read_output_pads(c);
        bool b = feed_input_pads(c);
        if (!a && !b)
            break;
    }
    if (c->recovering && all_outputs_ended(c)) {
        QV_VERBOSE(c->log, "recovering all eof\n");
        teardown_graph(c);
        qv_filter_internal_mark_progress(f);
    }
    if (c->failed)
        qv_filter_internal_mark_failed(f);
}

void lavfi_reset(qv_filter *f)
{
    lavfi_state *c = (lavfi_state *)f->priv;
    teardown_graph(c);
    for (int n = 0; n < c->num_in_pads; n++)
        qv_frame_unref(&c->in_pads[n]->pending);
}

void lavfi_destroy(qv_filter *f)
{
    lavfi_state *c = (lavfi_state *)f->priv;
    lavfi_reset(f);
    av_frame_free(&c->scratch_frame);
}

bool lavfi_command(qv_filter *f, struct qv_filter_command *cmd)
{
    lavfi_state *c = (lavfi_state *)f->priv;
    if (!c->initialized)
        return false;
    switch (cmd->type) {
    case QV_FILTER_COMMAND_TEXT: {
        char res[1];
        return avfilter_graph_send_command(c->graph, cmd->target, cmd->cmd, cmd->arg, res, 0, 0) >= 0;
    }
    case QV_FILTER_COMMAND_GET_META:
        if (!c->num_out_pads)
            return false;
        *(qv_tags **)cmd->res = qv_tags_dup(nullptr, c->out_pads[0]->metadata);
        return true;
    default:
        return false;
    }
}

const qv_filter_info lavfi_filter = {
    .name = "lavfi",
    .priv_size = sizeof(lavfi_state),
    .destroy = lavfi_destroy,
    .process = lavfi_process,
    .reset = lavfi_reset,
    .command = lavfi_command,
};

bool check_pins(lavfi_state *c)
{
    for (int n = 0; n < c->num_all_pads; n++) {
        lavfi_pad *pad = c->all_pads[n];
        pad->pin = qv_filter_add_pin(c->f, pad->dir, pad->name);
        if (c->forced_type && c->forced_type != pad->type) {
            QV_FATAL(c->log, "mismatching media type\n");
            return false;
        }
    }
    if (!c->bidirectional)
        return true;
    if (c->f->num_pins != 2) {
        QV_FATAL(c->log, "exactly 2 pads required\n");
        return false;
    }
    if (qv_pin_get_dir(c->f->ppins[0]) != QV_PIN_OUT || qv_pin_get_dir(c->f->ppins[1]) != QV_PIN_IN) {
        QV_FATAL(c->log, "1 input and 1 output pad required\n");
        return false;
    }
    return true;
}

qv_lavfi *lavfi_alloc(qv_filter *parent, int type, bool bidirectional, const char *hwdec_interop, char **graph_opts,
                      const char *text)
{
    qv_filter *f = qv_filter_create(parent, &lavfi_filter);
    if (!f)
        return nullptr;
    lavfi_state *c = (lavfi_state *)f->priv;
    c->log = f->log;
    c->f = f;
    c->public_.f = f;
    c->scratch_frame = av_frame_alloc();
    if (!c->scratch_frame)
        abort();
    c->forced_type = type;
    c->bidirectional = bidirectional;
    c->graph_text = ta_xstrdup(c, text);
    c->graph_options = qv_dup_str_array(c, graph_opts);
    c->hwdec_interop = hwdec_interop ? ta_xstrdup(c, hwdec_interop) : nullptr;
    return &c->public_;
}

qv_lavfi *do_init(qv_lavfi *l)
{
    lavfi_state *c = (lavfi_state *)l->f->priv;
    // Pads were added inputs first, then outputs: the pins follow that order.
    precreate_graph(c, true);
    if (c->failed) {
        ta_free(c->f);
        return nullptr;
    }
    if (!check_pins(c)) {
        ta_free(c->f);
        return nullptr;
    }
    return l;
}

const char *opt_type_name(int type)
{
    switch (type) {
    case AV_OPT_TYPE_FLAGS: return "flags";
    case AV_OPT_TYPE_INT: return "int";
    case AV_OPT_TYPE_INT64: return "int64";
    case AV_OPT_TYPE_DOUBLE: return "double";
    case AV_OPT_TYPE_FLOAT: return "float";
    case AV_OPT_TYPE_STRING: return "string";
    case AV_OPT_TYPE_RATIONAL: return "rational";
    case AV_OPT_TYPE_BINARY: return "binary";
    case AV_OPT_TYPE_DICT: return "dict";
    case AV_OPT_TYPE_UINT64: return "uint64";
    case AV_OPT_TYPE_IMAGE_SIZE: return "imagesize";
    case AV_OPT_TYPE_PIXEL_FMT: return "pixfmt";
    case AV_OPT_TYPE_SAMPLE_FMT: return "samplefmt";
    case AV_OPT_TYPE_VIDEO_RATE: return "fps";
    case AV_OPT_TYPE_DURATION: return "duration";
    case AV_OPT_TYPE_COLOR: return "color";
    case AV_OPT_TYPE_BOOL: return "bool";
    case AV_OPT_TYPE_CHLAYOUT: return "ch_layout";
    default: return nullptr;
    }
}

void print_help_text(qv_log *log, const char *media, const char *example)
{
    dump_list(log, strcmp(media, "audio") == 0 ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO);
    QV_INFO(log,
            "\nThis lists %s->%s filters only. Refer to\n\n"
            " https://ffmpeg.org/ffmpeg-filters.html\n\n"
            "to see how to use each filter and what arguments each filter takes.\n"
            "Also, be sure to quote the FFmpeg filter string properly, e.g.:\n\n"
            " \"%s\"\n\n"
            "Otherwise, qov and libavfilter syntax will conflict.\n\n",
            media, media, example);
}

bool pad_side_usable(unsigned count, const AVFilterPad *pads, int media_type, bool dynamic)
{
    return (count == 1 && avfilter_pad_get_type(pads, 0) == media_type) || (count == 0 && dynamic);
}

} // namespace

qv_lavfi *qv_lavfi_create_graph(qv_filter *parent, int type, bool bidirectional, const char *hwdec_interop,
                                char **graph_opts, const char *graph_text)
{
    if (!graph_text)
        return nullptr;
    qv_lavfi *l = lavfi_alloc(parent, type, bidirectional, hwdec_interop, graph_opts, graph_text);
    return l ? do_init(l) : nullptr;
}

qv_lavfi *qv_lavfi_create_filter(qv_filter *parent, int type, bool bidirectional, const char *hwdec_interop,
                                 char **graph_opts, const char *filter, char **filter_opts)
{
    if (!filter)
        return nullptr;
    qv_lavfi *l = lavfi_alloc(parent, type, bidirectional, hwdec_interop, graph_opts, filter);
    if (!l)
        return nullptr;
    lavfi_state *c = (lavfi_state *)l->f->priv;
    c->single_filter = true;
    c->filter_options = qv_dup_str_array(c, filter_opts);
    return do_init(l);
}

bool qv_lavfi_is_usable(const char *name, int media_type)
{
    const AVFilter *f = avfilter_get_by_name(name);
    if (!f)
        return false;
    unsigned nin = avfilter_filter_pad_count(f, 0), nout = avfilter_filter_pad_count(f, 1);
    if (nin > 1 || nout > 1)
        return false;
    return pad_side_usable(nin, f->inputs, media_type, f->flags & AVFILTER_FLAG_DYNAMIC_INPUTS) &&
           pad_side_usable(nout, f->outputs, media_type, f->flags & AVFILTER_FLAG_DYNAMIC_OUTPUTS);
}

const char **qv_get_lavfi_filters(void *ta_ctx, int media_type)
{
    const char **list = nullptr;
    int num = 0;
    void *it = nullptr;
    for (const AVFilter *f; (f = av_filter_iterate(&it));) {
        if (qv_lavfi_is_usable(f->name, media_type))
            append(ta_ctx, (char ***)&list, &num, (char *)f->name);
    }
    append(ta_ctx, (char ***)&list, &num, (char *)nullptr);
    return list;
}

qv_filter *lavfi_create(qv_filter *parent, void *options)
{
    lavfi_user_options *opts = (lavfi_user_options *)options;
    qv_lavfi *l = opts->is_bridge ? qv_lavfi_create_filter(parent, opts->type, true, opts->hwdec_interop, opts->o,
                                                           opts->name, opts->opts)
                                  : qv_lavfi_create_graph(parent, opts->type, true, opts->hwdec_interop, opts->o,
                                                          opts->graph);
    if (l)
        ((lavfi_state *)l->f->priv)->fix_pts = opts->fix_pts;
    ta_free(opts);
    return l ? l->f : nullptr;
}

void print_lavfi_help(qv_log *log, const char *name, int media_type)
{
    const AVFilter *f = avfilter_get_by_name(name);
    if (!f) {
        QV_ERR(log, "Filter '%s' not found.\n", name);
        return;
    }
    if (!qv_lavfi_is_usable(name, media_type)) {
        QV_ERR(log,
               "Filter '%s' is not usable in this context (wrong media \ntypes or wrong number of "
               "inputs/outputs).\n",
               name);
    }
    QV_INFO(log, "Options:\n\n");
    int count = 0;
    const AVClass *avclass = f->priv_class;
    const AVOption *prev = nullptr;
    for (const AVOption *o = avclass ? avclass->option : nullptr; o && o->name; o++) {
        if (o->type == AV_OPT_TYPE_CONST || (prev && prev->offset == o->offset))
            continue;
        prev = o;
        const char *type = opt_type_name(o->type);
        char t[30];
        snprintf(t, sizeof(t), "<%s>", type ? type : "?");
        if (!type)
            snprintf(t, sizeof(t), "?");
        QV_INFO(log, " %-10s %-12s %s\n", o->name, t, o->help ? o->help : "");
        for (const AVOption *sub = avclass->option; o->unit && sub->name; sub++) {
            if (sub->type == AV_OPT_TYPE_CONST && sub->unit && strcmp(sub->unit, o->unit) == 0)
                QV_INFO(log, " %3s%-23s %s\n", "", sub->name, sub->help ? sub->help : "");
        }
        count++;
    }
    QV_INFO(log, "\nTotal: %d options\n", count);
}

void dump_list(qv_log *log, int media_type)
{
    QV_INFO(log, "Available libavfilter filters:\n");
    void *it = nullptr;
    for (const AVFilter *f; (f = av_filter_iterate(&it));) {
        if (qv_lavfi_is_usable(f->name, media_type))
            QV_INFO(log, "  %-16s %s\n", f->name, f->description);
    }
}

void print_lavfi_help_list(qv_log *log, int media_type)
{
    dump_list(log, media_type);
    QV_INFO(log, "\nIf libavfilter filters clash with builtin qov filters,\n"
                 "prefix them with lavfi- to select the libavfilter one.\n\n");
}

void print_help_a(qv_log *log)
{
    print_help_text(log, "audio", "--af=lavfi=[volume=0.5]");
}

void print_help_v(qv_log *log)
{
    print_help_text(log, "video", "--vf=lavfi=[gradfun=20:30]");
}
