// The bitmap subtitle decoder: libavcodec's DVD, DVB, XSUB and PGS decoders
// (and teletext or ARIB in bitmap mode), a queue of the last four subtitles
// and seek points for stepping.
#include <math.h>
#include <string.h>

extern "C" {
#include <libavutil/opt.h>
}

#include "common/av_common.h"
#include "common/codecs.h"
#include "common/common.h"
#include "common/msg.h"
#include "demux/packet.h"
#include "demux/stheader.h"
#include "options/options.h"
#include "sub/sd_lavc.h"
#include "ta/ta.h"
#include "video/image.h"

static bool accepted_codec(enum AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_DVD_SUBTITLE:
    case AV_CODEC_ID_DVB_SUBTITLE:
    case AV_CODEC_ID_XSUB:
    case AV_CODEC_ID_HDMV_PGS_SUBTITLE:
    case AV_CODEC_ID_DVB_TELETEXT:
    case AV_CODEC_ID_ARIB_CAPTION:
        return true;
    default:
        return false;
    }
}

// Teletext and ARIB captions are bitmaps only in one decoder mode.
static bool in_bitmap_mode(AVCodecContext *ctx)
{
    const char *opt = ctx->codec_id == AV_CODEC_ID_DVB_TELETEXT ? "txt_format"
                      : ctx->codec_id == AV_CODEC_ID_ARIB_CAPTION ? "sub_type"
                                                                   : nullptr;
    if (!opt)
        return true;
    int64_t value = -1;
    if (av_opt_get_int(ctx, opt, AV_OPT_SEARCH_CHILDREN, &value) < 0)
        return false;
    return value == (ctx->codec_id == AV_CODEC_ID_DVB_TELETEXT ? 0 : 1);
}

static void free_priv(void *p)
{
    struct sd_lavc_priv *priv = (struct sd_lavc_priv *)p;
    for (auto &sub : priv->subs) {
        sd_lavc_clear_sub(&sub);
        qv_image_unrefp(&sub.data);
    }
    avcodec_free_context(&priv->avctx);
    qv_free_av_packet(&priv->avpkt);
    packer_reset(priv->packer);
}

static int init(struct sd_instance *sd)
{
    const char *name = qv_codec_name_load(&sd->codec->codec);
    enum AVCodecID id = qv_codec_to_av_codec_id(name ? name : "");
    if (!accepted_codec(id))
        return -1;
    const AVCodec *codec = avcodec_find_decoder(id);
    if (!codec)
        return -1;
    struct sd_lavc_priv *priv = ta_xnew(nullptr, struct sd_lavc_priv);
    priv->packer = ta_xnew(priv, bitmap_packer);
    ta_set_destructor(priv, free_priv);
    priv->avctx = avcodec_alloc_context3(codec);
    if (!priv->avctx)
        goto fail;
    qv_set_avopts(sd->log, priv->avctx, sd->opts->sub_lavc_o);
    if (!in_bitmap_mode(priv->avctx))
        goto fail;
    QV_VERBOSE(sd->log, "Using subtitle decoder %s\n", codec->name);
    priv->avpkt = av_packet_alloc();
    if (!priv->avpkt || qv_set_avctx_codec_headers(priv->avctx, sd->codec) < 0)
        goto fail;
    priv->pkt_timebase = qv_get_codec_timebase(sd->codec);
    priv->avctx->pkt_timebase = priv->pkt_timebase;
    if (avcodec_open2(priv->avctx, codec, nullptr) < 0) {
        QV_FATAL(sd->log, "Could not open libavcodec subtitle decoder\n");
        goto fail;
    }
    priv->codec = sd->codec;
    priv->displayed_id = -1;
    priv->current_pts = QV_NOPTS_VALUE;
    for (auto &sub : priv->subs)
        sub.pts = sub.endpts = QV_NOPTS_VALUE;
    sd->priv = ta_xsteal(sd, priv);
    return 0;
fail:
    ta_free(priv);
    return -1;
}

static void set_teletext_page(struct sd_instance *sd, AVCodecContext *ctx)
{
    if (ctx->codec_id != AV_CODEC_ID_DVB_TELETEXT)
        return;
    int page = sd->opts->teletext_page;
    char buf[16];
    snprintf(buf, sizeof(buf), "%d", page);
    av_opt_set(ctx, "txt_page", page == -1 ? "*" : page == 0 ? "subtitle" : buf, AV_OPT_SEARCH_CHILDREN);
}

// Ends the newest queued subtitle at pts where it lasts longer (or closes a
// small gap with "sub-fix-timing").
static void end_previous(struct sd_instance *sd, struct sd_lavc_priv *priv, double pts)
{
    struct sd_lavc_sub *prev = &priv->subs[0];
    if (!prev->valid)
        return;
    if (prev->endpts == QV_NOPTS_VALUE || prev->endpts > pts)
        prev->endpts = pts;
    if (sd->opts->sub_fix_timing && pts - prev->endpts <= sd->opts->sub_fix_timing_threshold / 1000.0)
        prev->endpts = pts;
    for (int i = 0; i < priv->num_seekpoints; i++) {
        if (priv->seekpoints[i].pts == prev->pts)
            priv->seekpoints[i].endpts = prev->endpts;
    }
}

static void add_seekpoint(struct sd_lavc_priv *priv, double pts, double endpts)
{
    for (int i = 0; i < priv->num_seekpoints; i++) {
        if (priv->seekpoints[i].pts == pts)
            return;
    }
    if (priv->num_seekpoints >= SD_LAVC_MAX_SEEKPOINTS) {
        memmove(&priv->seekpoints[0], &priv->seekpoints[1],
                (priv->num_seekpoints - 1) * sizeof(priv->seekpoints[0]));
        priv->num_seekpoints--;
    }
    QV_TARRAY_APPEND(priv, priv->seekpoints, priv->num_seekpoints, sd_lavc_seekpoint{pts, endpts});
}

static void decode(struct sd_instance *sd, struct demux_packet *packet)
{
    struct sd_lavc_priv *priv = (struct sd_lavc_priv *)sd->priv;
    if (packet->pts == QV_NOPTS_VALUE)
        QV_WARN(sd->log, "Subtitle with unknown start time.\n");
    qv_set_av_packet(priv->avpkt, packet, &priv->pkt_timebase);
    set_teletext_page(sd, priv->avctx);
    AVSubtitle sub = {};
    int got = 0;
    if (avcodec_decode_subtitle2(priv->avctx, &sub, &got, priv->avpkt) < 0 || !got)
        return;
    qv_codec_info_from_av(priv->avctx, sd->codec);
    packet->subtitle_duration = sub.end_display_time / 1000.0;
    double pts = sub.pts != AV_NOPTS_VALUE ? sub.pts / 1000000.0 : packet->pts;
    double endpts = QV_NOPTS_VALUE;
    if (pts != QV_NOPTS_VALUE) {
        if (sub.end_display_time != UINT32_MAX && sub.end_display_time > sub.start_display_time)
            endpts = pts + sub.end_display_time / 1000.0;
        pts += sub.start_display_time / 1000.0;
        end_previous(sd, priv, pts);
        if (!sub.num_rects) {
            avsubtitle_free(&sub);
            return;
        }
    }
    struct sd_lavc_sub oldest = priv->subs[SD_LAVC_MAX_QUEUE - 1];
    sd_lavc_clear_sub(&oldest);
    memmove(&priv->subs[1], &priv->subs[0], (SD_LAVC_MAX_QUEUE - 1) * sizeof(priv->subs[0]));
    struct sd_lavc_sub *cur = &priv->subs[0];
    *cur = oldest;  // reuses the oldest slot's image and bitmap array
    cur->valid = true;
    cur->avsub = sub;
    cur->id = priv->new_id++;
    cur->pts = pts;
    cur->endpts = endpts;
    sd_lavc_read_sub(sd, cur);
    if (pts != QV_NOPTS_VALUE)
        add_seekpoint(priv, pts, endpts);
}

static void reset(struct sd_instance *sd)
{
    struct sd_lavc_priv *priv = (struct sd_lavc_priv *)sd->priv;
    for (auto &sub : priv->subs)
        sd_lavc_clear_sub(&sub);
    avcodec_flush_buffers(priv->avctx);
    priv->current_pts = QV_NOPTS_VALUE;
}

static void uninit(struct sd_instance *sd)
{
    reset(sd);
    ta_free(sd->priv);
    sd->priv = nullptr;
}

bool sd_lavc_accepts_packet(struct sd_instance *sd, double pts);
int sd_lavc_control(struct sd_instance *sd, enum sd_ctrl cmd, void *arg);
struct sub_bitmaps *sd_lavc_get_bitmaps(struct sd_instance *sd, struct osd_res d, int format, double pts);
struct sub_times sd_lavc_get_times(struct sd_instance *sd, double pts);

const struct sd_functions sd_lavc = {
    .name = "lavc",
    .accept_packets_in_advance = false,
    .init = init,
    .decode = decode,
    .reset = reset,
    .select = nullptr,
    .uninit = uninit,
    .accepts_packet = sd_lavc_accepts_packet,
    .control = sd_lavc_control,
    .get_bitmaps = sd_lavc_get_bitmaps,
    .get_text = nullptr,
    .get_times = sd_lavc_get_times,
};
