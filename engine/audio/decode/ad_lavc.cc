// The libavcodec audio decoder filter "ad_lavc".
#include "audio/decode/ad_lavc.h"
#include "common/codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

#include <algorithm>

#include "audio/aframe.h"
#include "audio/decode/ad_filter.h"
#include "common/av_common.h"
#include "common/common.h"
#include "common/msg.h"
#include "demux/packet.h"
#include "demux/stheader.h"
#include "filters/filter_internal.h"
#include "options/m_config_core.h"
#include "options/tables/rows.h"
#include "ta/ta.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT ad_lavc_params

static const struct m_option ad_lavc_rows[] = {
    {OPT("ac3drc", float, 0, ac3drc), OPT_RANGE(0, 6)},
    {OPT("downmix", bool, 0, downmix)},
    {OPT("threads", int, 0, threads), OPT_RANGE(0, 16)},
    {OPT("o", keyvalue_list, 0, avopts)},
    {},
};

static const ad_lavc_params ad_lavc_defaults = {.threads = 1};

const struct m_sub_options ad_lavc_conf = {
    .opts = ad_lavc_rows,
    .size = sizeof(ad_lavc_params),
    .defaults = &ad_lavc_defaults,
    .change_flags = UPDATE_AUDIO_DECODER,
};

namespace {

struct ad_lavc_priv {
    qv_codec_params *codec;
    AVCodecContext *dec_ctx;
    AVFrame *dec_frame;
    AVPacket *dec_pkt;
    qv_chmap forced_chmap;
    uint32_t skip_pending;
    uint32_t trim_pending;
    bool delay_taken;
    double expected_pts;
    AVRational pkt_timebase;
    lavc_process_state loop_state;
    qv_decoder_instance pub;
};

ad_lavc_priv *P(qv_filter *f)
{
    return (ad_lavc_priv *)f->priv;
}

// The stream's layout when its description forces it (raw PCM demuxers set
// the flag).
bool forced_layout(const qv_codec_params *codec, qv_chmap *out)
{
    if (!codec->channels_forced)
        return false;
    *out = codec->channels;
    return true;
}

int send_packet(qv_filter *f, demux_packet *mpkt)
{
    ad_lavc_priv *p = P(f);
    if (mpkt && p->expected_pts == QV_NOPTS_VALUE)
        p->expected_pts = mpkt->pts;
    qv_set_av_packet(p->dec_pkt, mpkt, &p->pkt_timebase);
    int ret = avcodec_send_packet(p->dec_ctx, mpkt ? p->dec_pkt : nullptr);
    if (ret < 0)
        QV_ERR(f->log, "Error decoding audio.\n");
    return ret;
}

// Takes the decoder's skip and trim counts into the pending ones and drops
// what is due from the frame.
void apply_skip_trim(ad_lavc_priv *p, qv_aframe *frame)
{
    AVFrameSideData *sd = av_frame_get_side_data(p->dec_frame, AV_FRAME_DATA_SKIP_SAMPLES);
    if (sd && sd->size >= 10) {
        p->skip_pending += AV_RL32(sd->data);
        p->trim_pending += AV_RL32(sd->data + 4);
    }
    if (!p->delay_taken) {
        if (p->skip_pending == 0 && p->dec_ctx->delay > 0)
            p->skip_pending = (uint32_t)p->dec_ctx->delay;
        p->delay_taken = true;
    }
    uint32_t skip = std::min((uint32_t)qv_aframe_get_size(frame), p->skip_pending);
    if (skip) {
        qv_aframe_skip_samples(frame, (int)skip);
        p->skip_pending -= skip;
    }
    uint32_t size = (uint32_t)qv_aframe_get_size(frame);
    uint32_t trim = std::min(size, p->trim_pending);
    if (trim) {
        qv_aframe_set_size(frame, (int)(size - trim));
        p->trim_pending -= trim;
    }
}

int receive_frame(qv_filter *f, qv_frame *out)
{
    ad_lavc_priv *p = P(f);
    int ret = avcodec_receive_frame(p->dec_ctx, p->dec_frame);
    if (ret == AVERROR_EOF) {
        // Lets the decoder take packets again once new data arrives.
        avcodec_flush_buffers(p->dec_ctx);
        return ret;
    }
    if (ret < 0 && ret != AVERROR(EAGAIN))
        QV_ERR(f->log, "Error decoding audio.\n");
    if (p->dec_frame->flags & AV_FRAME_FLAG_DISCARD)
        av_frame_unref(p->dec_frame);
    if (!p->dec_frame->buf[0])
        return ret;

    qv_codec_info_from_av(p->dec_ctx, p->codec);
    qv_chmap_from_av_layout(&p->codec->channels, &p->dec_ctx->ch_layout);

    double out_pts = qv_pts_from_av(p->dec_frame->pts, &p->pkt_timebase);
    qv_aframe *frame = qv_aframe_from_avframe(p->dec_frame);
    if (!frame) {
        QV_ERR(f->log, "Converting libavcodec frame to qov frame failed.\n");
        av_frame_unref(p->dec_frame);
        return ret;
    }
    if (p->forced_chmap.num)
        qv_aframe_set_chmap(frame, &p->forced_chmap);
    if (out_pts == QV_NOPTS_VALUE)
        out_pts = p->expected_pts;
    qv_aframe_set_pts(frame, out_pts);
    p->expected_pts = qv_aframe_end_pts(frame);

    apply_skip_trim(p, frame);
    // Dropping the decoder's reference first leaves the frame the only owner
    // of its samples, so the float check writes them in place instead of
    // copying every frame to a buffer of its own.
    av_frame_unref(p->dec_frame);
    qv_aframe_sanitize_float(frame);

    if (qv_aframe_get_size(frame) < 1)
        ta_free(frame);
    else
        *out = qv_make_frame(QV_FRAME_AUDIO, frame);
    return ret;
}

void ad_lavc_process(qv_filter *f)
{
    lavc_process(f, &P(f)->loop_state, send_packet, receive_frame);
}

void ad_lavc_reset(qv_filter *f)
{
    ad_lavc_priv *p = P(f);
    avcodec_flush_buffers(p->dec_ctx);
    p->delay_taken = false;
    p->skip_pending = p->trim_pending = 0;
    p->expected_pts = QV_NOPTS_VALUE;
    p->loop_state = {};
}

void ad_lavc_destroy(qv_filter *f)
{
    ad_lavc_priv *p = P(f);
    avcodec_free_context(&p->dec_ctx);
    av_frame_free(&p->dec_frame);
    qv_free_av_packet(&p->dec_pkt);
}

const qv_filter_info ad_lavc_filter = {
    .name = "ad_lavc",
    .priv_size = sizeof(ad_lavc_priv),
    .destroy = ad_lavc_destroy,
    .process = ad_lavc_process,
    .reset = ad_lavc_reset,
};

// Asks the decoder for a downmix to the single layout of "audio-channels".
void request_downmix(AVCodecContext *ctx, const m_channel_list *channels)
{
    if (channels->num_chmaps != 1)
        return;
    AVChannelLayout layout = {};
    qv_chmap_to_av_layout(&layout, &channels->chmaps[0]);
    // Few decoders have the option; the others simply decode as they would.
    av_opt_set_chlayout(ctx, "downmix", &layout, AV_OPT_SEARCH_CHILDREN);
    av_channel_layout_uninit(&layout);
}

bool open_decoder(qv_filter *f, const AVCodec *codec, const ad_lavc_params *opts, const QVOpts *root)
{
    ad_lavc_priv *p = P(f);
    p->dec_ctx = avcodec_alloc_context3(codec);
    p->dec_frame = av_frame_alloc();
    p->dec_pkt = av_packet_alloc();
    if (!p->dec_ctx || !p->dec_frame || !p->dec_pkt)
        abort();
    AVCodecContext *ctx = p->dec_ctx;
    ctx->codec_type = AVMEDIA_TYPE_AUDIO;
    ctx->codec_id = codec->id;
    ctx->pkt_timebase = p->pkt_timebase;

    if (opts->downmix)
        request_downmix(ctx, &root->audio_output_channels);
    av_opt_set_double(ctx, "drc_scale", opts->ac3drc, AV_OPT_SEARCH_CHILDREN);
    // The decoder reports the samples to skip as side data instead of dropping them.
    av_opt_set(ctx, "flags2", "+skip_manual", AV_OPT_SEARCH_CHILDREN);
    qv_set_avopts(f->log, ctx, opts->avopts);

    if (qv_set_avctx_codec_headers(ctx, p->codec) < 0) {
        QV_ERR(f->log, "Could not set decoder parameters.\n");
        return false;
    }
    qv_set_avcodec_threads(f->log, ctx, opts->threads);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        QV_ERR(f->log, "Could not open codec.\n");
        return false;
    }
    return true;
}

qv_decoder_instance *create(qv_filter *parent, qv_codec_params *codec, const char *decoder)
{
    qv_filter *f = ad_filter_create(parent, &ad_lavc_filter);
    if (!f)
        return nullptr;
    ad_lavc_priv *p = P(f);
    p->codec = codec;
    p->pub = {.f = f, .control = nullptr};

    QVOpts *root = (QVOpts *)qv_get_config_group(f, f->global, &qv_opt_root);
    ad_lavc_params *opts = (ad_lavc_params *)qv_get_config_group(f, f->global, &ad_lavc_conf);

    p->pkt_timebase = qv_get_codec_timebase(codec);
    forced_layout(codec, &p->forced_chmap);

    const AVCodec *lavc_codec = avcodec_find_decoder_by_name(decoder);
    if (!lavc_codec) {
        QV_ERR(f->log, "Cannot find codec '%s' in libavcodec...\n", decoder);
        ta_free(f);
        return nullptr;
    }
    bool ok = open_decoder(f, lavc_codec, opts, root);
    ta_free(root);
    ta_free(opts);
    if (!ok) {
        ta_free(f);
        return nullptr;
    }
    p->expected_pts = QV_NOPTS_VALUE;
    qv_codec_name_store(&codec->codec_desc, lavc_codec->long_name);
    qv_chmap_from_av_layout(&codec->channels, &p->dec_ctx->ch_layout);
    return &p->pub;
}

void add_decoders(qv_decoder_list *list)
{
    qv_add_lavc_decoders(list, AVMEDIA_TYPE_AUDIO);
}

}  // namespace

const struct qv_decoder_driver ad_lavc = {
    .create = create,
    .add_decoders = add_decoders,
};
