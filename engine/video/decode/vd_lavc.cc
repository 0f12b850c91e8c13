// The libavcodec video decoder: context set-up and teardown, sending and
// receiving with hardware fallback and packet replay, frame dropping, and
// the control requests of the decoder wrapper.
#include "video/decode/vd_lavc.h"

#include <string.h>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "common/av_common.h"
#include "common/codecs.h"
#include "common/compat/libavcodec.h"
#include "common/compat/libavutil_image_compat.h"
#include "common/common.h"
#include "common/msg.h"
#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "demux/stheader.h"
#include "filters/filter_internal.h"
#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/image_pool.h"
#include "video/sws_utils.h"

std::atomic<int64_t> vd_lavc_test_picture_delay_ns{0};

namespace {

// Probing keeps at most this many packets for replay.
constexpr int MAX_PROBE_PACKETS = 32;

vd_lavc_state *state_of(qv_filter *vd)
{
    return (vd_lavc_state *)vd->priv;
}

void return_packet(qv_filter *vd, demux_packet *pkt)
{
    if (!pkt)
        return;
    if (vd->packet_pool) {
        demux_packet_unref_contents(pkt);
        demux_packet_pool_push(vd->packet_pool, pkt);
    } else {
        free_demux_packet(pkt);
    }
}

void drop_packets(qv_filter *vd, demux_packet ***list, int *num)
{
    for (int n = 0; n < *num; n++)
        return_packet(vd, (*list)[n]);
    *num = 0;
}

void reset_avctx(qv_filter *vd)
{
    vd_lavc_state *ctx = state_of(vd);
    if (ctx->avctx && avcodec_is_open(ctx->avctx))
        avcodec_flush_buffers(ctx->avctx);
    vd_platform_vt_flush(ctx);
    ctx->flush_request = false;
}

void flush_all(qv_filter *vd)
{
    vd_lavc_state *ctx = state_of(vd);
    for (int n = 0; n < ctx->num_delayed_frames; n++)
        ta_free(ctx->delayed_frames[n]);
    ctx->num_delayed_frames = 0;
    drop_packets(vd, &ctx->probe_packets, &ctx->num_probe_packets);
    drop_packets(vd, &ctx->requeue_packets, &ctx->num_requeue_packets);
    reset_avctx(vd);
}

void uninit_avctx(qv_filter *vd)
{
    vd_lavc_state *ctx = state_of(vd);
    flush_all(vd);
    av_frame_free(&ctx->pic);
    qv_free_av_packet(&ctx->avpkt);
    av_buffer_unref(&ctx->cached_frames_ctx);
    vd_platform_vt_uninit(ctx);
    avcodec_free_context(&ctx->avctx);
    av_buffer_unref(&ctx->device_ref);
    ctx->hw_failed = false;
    ctx->hw_error_count = 0;
    ctx->max_delayed = 0;
    ctx->probing = false;
    ctx->hwdec = {};
    ctx->use_hwdec = false;
    // Direct rendering starts afresh with the next context.
    qv_ptcheck(pthread_mutex_lock(&ctx->dr_lock));
    ctx->dr_disabled = false;
    ctx->dr_used = false;
    qv_image_pool_clear(ctx->dr_pool);
    ctx->dr_imgfmt = 0;
    qv_ptcheck(pthread_mutex_unlock(&ctx->dr_lock));
}

void set_film_grain(vd_lavc_state *ctx, AVCodecContext *avctx)
{
    // No video output here reports the film-grain capability.
    if (ctx->opts->film_grain != 1)
        return;
    if (!ctx->dr_vo)
        QV_VERBOSE(ctx->log, "GPU film grain requested, but VO %s, expect wrong output.\n",
                   "is not available at decoder initialization to verify support");
    else
        QV_WARN(ctx->log, "GPU film grain requested, but VO %s, expect wrong output.\n",
                "does not support applying film grain");
    avctx->export_side_data |= AV_CODEC_EXPORT_DATA_FILM_GRAIN;
}

// H.264: the container's first packet, decoded once and dropped, tells the
// freshly opened decoder the stream's layout and reorder delay before the
// first real packet arrives.
void prime_with_first_packet(vd_lavc_state *ctx)
{
    demux_packet *first = ctx->codec->first_packet;
    if (!first || ctx->avctx->codec_id != AV_CODEC_ID_H264)
        return;
    qv_set_av_packet(ctx->avpkt, first, &ctx->packet_timebase);
    avcodec_send_packet(ctx->avctx, ctx->avpkt);
    avcodec_receive_frame(ctx->avctx, ctx->pic);
    av_frame_unref(ctx->pic);
    avcodec_flush_buffers(ctx->avctx);
    qv_set_av_packet(ctx->avpkt, nullptr, nullptr);
}

void init_avctx(qv_filter *vd)
{
    vd_lavc_state *ctx = state_of(vd);
    vd_lavc_params *lavc_param = ctx->opts;
    m_config_cache_update(ctx->opts_cache);
    const AVCodec *lavc_codec =
        ctx->use_hwdec ? ctx->hwdec.codec : avcodec_find_decoder_by_name(ctx->decoder);
    if (!lavc_codec)
        return;
    const AVCodecDescriptor *desc = avcodec_descriptor_get(lavc_codec->id);
    ctx->intra_only = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
    ctx->packet_timebase = qv_get_codec_timebase(ctx->codec);
    ctx->hw_failed = false;
    ctx->flush_request = false;

    ctx->avctx = avcodec_alloc_context3(lavc_codec);
    AVCodecContext *avctx = ctx->avctx;
    if (!avctx)
        goto error;
    avctx->codec_type = AVMEDIA_TYPE_VIDEO;
    avctx->codec_id = lavc_codec->id;
    avctx->pkt_timebase = ctx->packet_timebase;
    ctx->pic = av_frame_alloc();
    ctx->avpkt = av_packet_alloc();
    if (!ctx->pic || !ctx->avpkt)
        goto error;

    if (ctx->use_hwdec) {
        avctx->opaque = vd;
        avctx->hwaccel_flags |= AV_HWACCEL_FLAG_IGNORE_LEVEL;
        if (!lavc_param->check_hw_profile)
            avctx->hwaccel_flags |= AV_HWACCEL_FLAG_ALLOW_PROFILE_MISMATCH;
        if (ctx->hwdec.use_device_ctx && !ctx->hwdec.platform_vt) {
            if (!ctx->device_ref)
                goto error;
            avctx->hw_device_ctx = av_buffer_ref(ctx->device_ref);
            if (!avctx->hw_device_ctx)
                goto error;
        }
        if (ctx->hwdec.use_frames_ctx && !ctx->device_ref)
            goto error;
        if (ctx->hwdec.pix_fmt != AV_PIX_FMT_NONE && !ctx->hwdec.platform_vt)
            avctx->get_format = get_format_hwdec;
        if (ctx->hwdec.copying)
            ctx->max_delayed = 2;
        ctx->probing = true;
        // The platform's session decodes; the context only carries the
        // stream's parameters, so it needs no threads of its own.
        qv_set_avcodec_threads(ctx->log, avctx, ctx->hwdec.platform_vt ? 1 : ctx->hwdec_opts->hwdec_threads);
        if (ctx->hwdec.platform_vt)
            vd_platform_vt_init(ctx, vd);
    } else {
        qv_set_avcodec_threads(ctx->log, avctx, lavc_param->threads);
        // Codecs without custom-buffer support must get libavcodec's own.
        if (ctx->dr_vo && lavc_param->dr != 0 && (lavc_codec->capabilities & AV_CODEC_CAP_DR1)) {
            avctx->opaque = vd;
            avctx->get_buffer2 = get_buffer2_direct;
            qv_avctx_mark_thread_safe_callbacks(avctx);
        }
    }

    if (lavc_param->bitexact)
        avctx->flags |= AV_CODEC_FLAG_BITEXACT;
    if (lavc_param->fast)
        avctx->flags2 |= AV_CODEC_FLAG2_FAST;
    if (lavc_param->show_all)
        avctx->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
    avctx->skip_loop_filter = (AVDiscard)lavc_param->skip_loop_filter;
    avctx->skip_idct = (AVDiscard)lavc_param->skip_idct;
    avctx->skip_frame = (AVDiscard)lavc_param->skip_frame;
    avctx->apply_cropping = lavc_param->apply_cropping;
    if (lavc_codec->id == AV_CODEC_ID_H264 && lavc_param->old_x264)
        av_opt_set(avctx, "x264_build", "150", AV_OPT_SEARCH_CHILDREN);
    set_film_grain(ctx, avctx);

    qv_set_avopts(ctx->log, avctx, lavc_param->avopts);
    ctx->configured_skip_frame = avctx->skip_frame;

    if (qv_set_avctx_codec_headers(avctx, ctx->codec) < 0) {
        QV_ERR(vd->log, "Could not set codec parameters.\n");
        goto error;
    }
    if (avcodec_open2(avctx, lavc_codec, nullptr) < 0)
        goto error;
    prime_with_first_packet(ctx);
    return;

error:
    QV_ERR(vd->log, "Could not open codec.\n");
    uninit_avctx(vd);
}

// Tears down and opens the next method; true when that was a hardware one.
bool force_fallback(qv_filter *vd)
{
    vd_lavc_state *ctx = state_of(vd);
    uninit_avctx(vd);
    const char *last = ctx->num_tried_methods ? ctx->tried_methods[ctx->num_tried_methods - 1] : "";
    int lev = ctx->mode_reported ? QV_MSGL_WARN : QV_MSGL_V;
    qv_msg(vd->log, lev, "Attempting next decoding method after failure of %.*s.\n", (int)strlen(last), last);
    select_and_set_hwdec(vd);
    bool hw = ctx->use_hwdec;
    init_avctx(vd);
    return hw;
}

// Falls back until a context is open or software decoding failed too.
void fallback_until_open(qv_filter *vd)
{
    while (!state_of(vd)->avctx && force_fallback(vd)) {
    }
}

void reinit(qv_filter *vd)
{
    vd_lavc_state *ctx = state_of(vd);
    uninit_avctx(vd);
    ctx->num_tried_methods = 0;
    ctx->mode_reported = false;
    select_and_set_hwdec(vd);
    bool use_hwdec = ctx->use_hwdec;
    init_avctx(vd);
    if (!ctx->avctx && use_hwdec)
        fallback_until_open(vd);
}

void prepare_decoding(qv_filter *vd)
{
    vd_lavc_state *ctx = state_of(vd);
    AVCodecContext *avctx = ctx->avctx;
    if (!avctx)
        return;
    int drop = ctx->framedrop_mode;
    if (drop == 1)
        avctx->skip_frame = (AVDiscard)ctx->opts->framedrop;
    else if (drop == 2)
        avctx->skip_frame = ctx->intra_only ? AVDISCARD_ALL : AVDISCARD_NONREF;
    else
        avctx->skip_frame = ctx->configured_skip_frame;
    if (ctx->flush_request)
        reset_avctx(vd);
}

}  // namespace

void handle_err(qv_filter *vd)
{
    vd_lavc_state *ctx = state_of(vd);
    QV_WARN(vd->log, "Error while decoding frame%s!\n", ctx->use_hwdec ? " (hardware decoding)" : "");
    if (ctx->use_hwdec) {
        ctx->hw_error_count++;
        if (ctx->hw_error_count >= ctx->hwdec_opts->software_fallback)
            ctx->hw_failed = true;
    }
}

namespace {

int send_packet(qv_filter *vd, demux_packet *pkt)
{
    vd_lavc_state *ctx = state_of(vd);
    if (ctx->num_requeue_packets && ctx->requeue_packets[0] != pkt)
        return AVERROR(EAGAIN);
    if (ctx->hw_failed)
        return AVERROR(EAGAIN);
    if (!ctx->avctx)
        return AVERROR_EOF;
    prepare_decoding(vd);
    AVCodecContext *avctx = ctx->avctx;
    if (avctx->skip_frame == AVDISCARD_ALL)
        return 0;
    int ret;
    if (ctx->use_hwdec && ctx->hwdec.platform_vt) {
        ret = vd_platform_vt_send(vd, pkt);
    } else {
        qv_set_av_packet(ctx->avpkt, pkt, &ctx->packet_timebase);
        ret = avcodec_send_packet(avctx, pkt ? ctx->avpkt : nullptr);
    }
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
        return ret;
    if (ctx->probing && ctx->num_probe_packets < MAX_PROBE_PACKETS &&
        ctx->hwdec_opts->software_fallback <= MAX_PROBE_PACKETS) {
        demux_packet *copy = pkt ? demux_copy_packet(vd->packet_pool, pkt) : nullptr;
        if (!pkt || copy)
            QV_TARRAY_APPEND(ctx, ctx->probe_packets, ctx->num_probe_packets, copy);
    }
    if (ret < 0)
        handle_err(vd);
    return ret;
}

// One frame from the context into delayed_frames; the libav result.
int decode_frame(qv_filter *vd)
{
    vd_lavc_state *ctx = state_of(vd);
    AVCodecContext *avctx = ctx->avctx;
    if (!avctx || ctx->forced_eof)
        return AVERROR_EOF;
    prepare_decoding(vd);
    if (ctx->num_requeue_packets) {
        demux_packet *pkt = ctx->requeue_packets[0];
        if (send_packet(vd, pkt) != AVERROR(EAGAIN)) {
            return_packet(vd, pkt);
            memmove(&ctx->requeue_packets[0], &ctx->requeue_packets[1],
                    (--ctx->num_requeue_packets) * sizeof(demux_packet *));
        }
    }
    // The platform's VideoToolbox session decodes instead of the context.
    bool vt = ctx->use_hwdec && ctx->hwdec.platform_vt;
    qv_image *img = nullptr;
    int ret = vt ? vd_platform_vt_receive(vd, &img) : avcodec_receive_frame(avctx, ctx->pic);
    if (ret == AVERROR_EOF) {
        if (!ctx->num_delayed_frames)
            reset_avctx(vd);
        return ret;
    }
    if (ret < 0) {
        if (ret != AVERROR(EAGAIN))
            handle_err(vd);
        return ret;
    }
    if (vt && !img)
        return 0;  // a dropped frame, or the stream is refused (hw_failed)
    qv_codec_info_from_av(avctx, ctx->codec);
    if (vt) {
        ctx->hw_error_count = 0;
        QV_TARRAY_APPEND(ctx, ctx->delayed_frames, ctx->num_delayed_frames, img);
        return 0;
    }
    qv_assert(ctx->pic->buf[0]);
    img = qv_image_from_av_frame(ctx->pic);
    if (!img) {
        av_frame_unref(ctx->pic);
        return ret;
    }
    if (img->imgfmt == IMGFMT_CUDA && !img->planes[0]) {
        QV_ERR(vd->log, "CUDA frame without data. This is a FFmpeg bug.\n");
        ta_free(img);
        handle_err(vd);
        return AVERROR_BUG;
    }
    img->pts = qv_pts_from_av(ctx->pic->pts, &ctx->packet_timebase);
    img->dts = qv_pts_from_av(ctx->pic->pkt_dts, &ctx->packet_timebase);
    img->pkt_duration = qv_av_frame_duration(ctx->pic) > 0 ? qv_av_frame_duration(ctx->pic) * av_q2d(ctx->packet_timebase) : -1;
    av_frame_unref(ctx->pic);
    ctx->hw_error_count = 0;
    QV_TARRAY_APPEND(ctx, ctx->delayed_frames, ctx->num_delayed_frames, img);
    return ret;
}

int receive_frame(qv_filter *vd, qv_frame *out_frame)
{
    vd_lavc_state *ctx = state_of(vd);
    int ret = decode_frame(vd);

    if (ctx->hw_failed) {
        demux_packet **pkts = ctx->probe_packets;
        int num_pkts = ctx->num_probe_packets;
        ctx->probe_packets = nullptr;
        ctx->num_probe_packets = 0;
        if (force_fallback(vd))
            fallback_until_open(vd);
        drop_packets(vd, &ctx->requeue_packets, &ctx->num_requeue_packets);
        ta_free(ctx->requeue_packets);
        ctx->requeue_packets = pkts;
        ctx->num_requeue_packets = num_pkts;
        if (pkts)
            ta_set_parent(pkts, ctx);
        return 0;
    }
    if (ret == AVERROR(EAGAIN) && ctx->num_requeue_packets)
        return 0;
    if (!ctx->num_delayed_frames)
        return ret;
    if (ret != AVERROR_EOF && ctx->num_delayed_frames <= ctx->max_delayed)
        return ret;

    qv_image *res = qv_img_swap_to_native(ctx->delayed_frames[0]);
    memmove(&ctx->delayed_frames[0], &ctx->delayed_frames[1],
            (--ctx->num_delayed_frames) * sizeof(qv_image *));
    if (!res)
        return AVERROR_UNKNOWN;

    if (ctx->use_hwdec && ctx->hwdec.copying && res->hwctx) {
        qv_image *sw = qv_image_hw_download(res, ctx->download_pool);
        ta_free(res);
        if (!sw) {
            QV_ERR(vd->log, "Could not copy back hardware decoded frame.\n");
            ctx->hw_error_count = INT_MAX - 1;
            handle_err(vd);
            return AVERROR_UNKNOWN;
        }
        res = sw;
    }

    if (int64_t delay = vd_lavc_test_picture_delay_ns.load(std::memory_order_relaxed))
        qv_sleep_ns(delay);

    if (!ctx->mode_reported) {
        if (ctx->use_hwdec)
            QV_INFO(vd->log, "Using hardware decoding (%s).\n", ctx->hwdec.method_name);
        else
            QV_VERBOSE(vd->log, "Using software decoding.\n");
        ctx->mode_reported = true;
    }
    if (ctx->probing) {
        ctx->probing = false;
        drop_packets(vd, &ctx->probe_packets, &ctx->num_probe_packets);
    }
    *out_frame = qv_make_frame(QV_FRAME_VIDEO, res);
    return 0;
}

int control(qv_filter *vd, int cmd, void *arg)
{
    vd_lavc_state *ctx = state_of(vd);
    switch (cmd) {
    case DEC_CTRL_GET_BFRAMES: {
        if (!ctx->avctx)
            return CONTROL_UNKNOWN;
        *(int *)arg = ctx->avctx->has_b_frames;
        return CONTROL_TRUE;
    }
    case DEC_CTRL_GET_HWDEC: {
        if (!ctx->mode_reported)
            return CONTROL_FALSE;
        *(char **)arg = ctx->use_hwdec ? ctx->hwdec.method_name : nullptr;
        return CONTROL_TRUE;
    }
    case DEC_CTRL_FORCE_HWDEC_FALLBACK:
        if (ctx->use_hwdec) {
            force_fallback(vd);
            return ctx->avctx ? CONTROL_OK : CONTROL_ERROR;
        }
        return CONTROL_FALSE;
    case DEC_CTRL_REINIT:
        reinit(vd);
        return CONTROL_TRUE;
    case DEC_CTRL_SET_FRAMEDROP:
        ctx->framedrop_mode = *(int *)arg;
        return CONTROL_TRUE;
    case DEC_CTRL_CHECK_FORCED_EOF:
        *(bool *)arg = ctx->forced_eof;
        return CONTROL_TRUE;
    }
    return CONTROL_UNKNOWN;
}

void vd_lavc_process(qv_filter *vd)
{
    lavc_process(vd, &state_of(vd)->state, send_packet, receive_frame);
}

void vd_lavc_reset(qv_filter *vd)
{
    vd_lavc_state *ctx = state_of(vd);
    flush_all(vd);
    ctx->state = {};
    ctx->framedrop_mode = 0;
}

void vd_lavc_destroy(qv_filter *vd)
{
    vd_lavc_state *ctx = state_of(vd);
    flush_all(vd);
    uninit_avctx(vd);
    pthread_mutex_destroy(&ctx->dr_lock);
}

const qv_filter_info vd_lavc_filter = {
    .name = "vd_lavc",
    .priv_size = sizeof(vd_lavc_state),
    .destroy = vd_lavc_destroy,
    .process = vd_lavc_process,
    .reset = vd_lavc_reset,
};

qv_decoder_instance *create(qv_filter *parent, qv_codec_params *codec, const char *decoder)
{
    qv_filter *vd = qv_filter_create(parent, &vd_lavc_filter);
    if (!vd)
        return nullptr;
    qv_filter_add_pin(vd, QV_PIN_IN, "in");
    qv_filter_add_pin(vd, QV_PIN_OUT, "out");
    vd->log = qv_log_new(vd, parent->log, nullptr);

    vd_lavc_state *ctx = state_of(vd);
    ctx->log = vd->log;
    ctx->opts_cache = m_config_cache_alloc(ctx, vd->global, &vd_lavc_conf);
    ctx->opts = (vd_lavc_params *)ctx->opts_cache->opts;
    ctx->hwdec_opts_cache = m_config_cache_alloc(ctx, vd->global, &hwdec_conf);
    ctx->hwdec_opts = (hwdec_opts *)ctx->hwdec_opts_cache->opts;
    ctx->codec = codec;
    ctx->decoder = ta_xstrdup(ctx, decoder);
    ctx->download_pool = qv_image_pool_new(ctx);
    ctx->dr_pool = qv_image_pool_new(ctx);
    ctx->public_ = {.f = vd, .control = control};
    qv_mutex_init(&ctx->dr_lock);

    qv_stream_info *info = qv_filter_find_stream_info(vd);
    if (info) {
        ctx->dr_vo = info->dr_vo;
        ctx->hwdec_devs = info->hwdec_devs;
    }

    reinit(vd);
    if (!ctx->avctx) {
        ta_free(vd);
        return nullptr;
    }
    const AVCodecDescriptor *desc = avcodec_descriptor_get(ctx->avctx->codec_id);
    if (desc && desc->long_name)
        qv_codec_name_store(&codec->codec_desc, ta_xstrdup(ctx, desc->long_name));
    return &ctx->public_;
}

void add_decoders(qv_decoder_list *list)
{
    qv_add_lavc_decoders(list, AVMEDIA_TYPE_VIDEO);
}

}  // namespace

const qv_decoder_driver vd_lavc = {
    .create = create,
    .add_decoders = add_decoders,
};
