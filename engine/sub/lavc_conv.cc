// Text subtitle conversion: a libavcodec subtitle decoder in ASS output mode
// turns each packet into ASS event texts.
#include "sub/lavc_conv.h"

#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "common/av_common.h"
#include "common/codecs.h"
#include "common/msg.h"
#include "demux/packet.h"
#include "demux/stheader.h"
#include "options/options.h"
#include "sub/sd.h"
#include "ta/ta.h"

struct lavc_conv {
    struct qv_log *log;
    struct qv_subtitle_opts *opts;
    bool styled;
    AVCodecContext *avctx;
    AVPacket *avpkt;
    AVPacket *avpkt_vtt;
    char *codec;
    char *extradata;
    AVSubtitle cur;
    bool have_cur;
    char **cur_list;
};

static const char *decoder_codec_name(const char *codec)
{
    if (strcmp(codec, "webvtt-webm") == 0)
        return "webvtt";
    if (strcmp(codec, "text") == 0)
        return "subrip";
    return codec;
}

static void free_cur(struct lavc_conv *conv)
{
    if (conv->have_cur)
        avsubtitle_free(&conv->cur);
    conv->have_cur = false;
}

static void conv_free(void *p)
{
    struct lavc_conv *conv = (struct lavc_conv *)p;
    free_cur(conv);
    avcodec_free_context(&conv->avctx);
    qv_free_av_packet(&conv->avpkt);
    av_packet_free(&conv->avpkt_vtt);
}

static bool open_decoder(struct lavc_conv *conv, struct sd_instance *sd)
{
    const AVCodec *codec = avcodec_find_decoder(qv_codec_to_av_codec_id(decoder_codec_name(conv->codec)));
    if (!codec)
        return false;
    conv->avctx = avcodec_alloc_context3(codec);
    conv->avpkt = av_packet_alloc();
    conv->avpkt_vtt = av_packet_alloc();
    if (!conv->avctx || !conv->avpkt || !conv->avpkt_vtt || qv_set_avctx_codec_headers(conv->avctx, sd->codec) < 0)
        return false;
    QV_VERBOSE(conv->log, "Using subtitle decoder %s\n", codec->name);
    AVDictionary *opts = nullptr;
    if (codec->id == AV_CODEC_ID_ARIB_CAPTION)
        av_dict_set(&opts, "sub_type", "3", 0);
    if (codec->id == AV_CODEC_ID_DVB_TELETEXT)
        av_dict_set(&opts, "txt_format", "2", 0);
    av_dict_set(&opts, "sub_text_format", "ass", 0);
    av_dict_set(&opts, "flags2", "+ass_ro_flush_noop", 0);
    if (strcmp(conv->codec, "eia_608") == 0)
        av_dict_set(&opts, "real_time", "1", 0);
    int r = avcodec_open2(conv->avctx, codec, &opts);
    av_dict_free(&opts);
    if (r < 0)
        return false;
    conv->avctx->time_base = AVRational{1, 1000};
    conv->avctx->pkt_timebase = AVRational{1, 1000};
    conv->avctx->sub_charenc_mode = FF_SUB_CHARENC_MODE_IGNORE;
    conv->extradata = conv->avctx->subtitle_header
                          ? ta_xstrndup(conv, (char *)conv->avctx->subtitle_header, conv->avctx->subtitle_header_size)
                          : ta_xstrdup(conv, "");
    const char *name = qv_codec_name_load(&sd->codec->codec);
    qv_codec_info_from_av(conv->avctx, sd->codec);
    qv_codec_name_store(&sd->codec->codec, name);
    return true;
}

struct lavc_conv *lavc_conv_create(struct sd_instance *sd)
{
    struct lavc_conv *conv = ta_xnew(nullptr, struct lavc_conv);
    ta_set_destructor(conv, conv_free);
    conv->log = sd->log;
    conv->opts = sd->opts;
    const char *name = qv_codec_name_load(&sd->codec->codec);
    conv->codec = ta_xstrdup(conv, name ? name : "");
    if (!open_decoder(conv, sd)) {
        QV_FATAL(conv->log, "Could not open libavcodec subtitle converter\n");
        ta_free(conv);
        return nullptr;
    }
    return conv;
}

char *lavc_conv_get_extradata(struct lavc_conv *conv)
{
    return conv->extradata;
}

bool lavc_conv_is_styled(struct lavc_conv *conv)
{
    return conv->styled;
}

// Rebuilds a WebVTT-in-WebM cue into avpkt_vtt with identifier and settings
// as side data; false on a malformed payload.
static bool rebuild_webvtt(struct lavc_conv *conv, AVPacket *in)
{
    bstr id, settings, text;
    if (!lavc_conv_split_webvtt_cue(bstr_from(in->data, in->size), &id, &settings, &text))
        return false;
    AVPacket *out = conv->avpkt_vtt;
    av_packet_unref(out);
    if (av_new_packet(out, (int)text.len) < 0)
        return false;
    memcpy(out->data, text.start, text.len);
    const struct {
        bstr data;
        enum AVPacketSideDataType type;
    } sides[] = {{id, AV_PKT_DATA_WEBVTT_IDENTIFIER}, {settings, AV_PKT_DATA_WEBVTT_SETTINGS}};
    for (const auto &s : sides) {
        if (!s.data.len)
            continue;
        uint8_t *p = av_packet_new_side_data(out, s.type, s.data.len);
        if (!p)
            return false;
        memcpy(p, s.data.start, s.data.len);
    }
    out->pts = in->pts;
    out->duration = in->duration;
    return true;
}

static void set_teletext_page(struct lavc_conv *conv)
{
    conv->styled = conv->avctx->codec_id == AV_CODEC_ID_DVB_TELETEXT;
    if (!conv->styled)
        return;
    int page = conv->opts->teletext_page;
    char buf[16];
    snprintf(buf, sizeof(buf), "%d", page);
    const char *value = page == -1 ? "*" : page == 0 ? "subtitle" : buf;
    if (page == 0)
        conv->styled = false;
    av_opt_set(conv->avctx, "txt_page", value, AV_OPT_SEARCH_CHILDREN);
}

char **lavc_conv_decode(struct lavc_conv *conv, struct demux_packet *packet, double *pts, double *duration)
{
    free_cur(conv);
    ta_free(conv->cur_list);
    conv->cur_list = ta_xnew_array(conv, char *, 1);
    conv->cur_list[0] = nullptr;
    AVRational tb = {1, 1000};
    qv_set_av_packet(conv->avpkt, packet, &tb);
    if (conv->avpkt->pts < 0)
        conv->avpkt->pts = 0;
    AVPacket *pkt = conv->avpkt;
    if (strcmp(conv->codec, "webvtt-webm") == 0) {
        if (!rebuild_webvtt(conv, conv->avpkt)) {
            QV_ERR(conv->log, "Error parsing subtitle\n");
            av_packet_unref(conv->avpkt_vtt);
            return conv->cur_list;
        }
        pkt = conv->avpkt_vtt;
    }
    set_teletext_page(conv);
    int got = 0;
    int ret = avcodec_decode_subtitle2(conv->avctx, &conv->cur, &got, pkt);
    av_packet_unref(conv->avpkt_vtt);
    if (ret < 0) {
        QV_ERR(conv->log, "Error decoding subtitle\n");
        return conv->cur_list;
    }
    if (!got)
        return conv->cur_list;
    conv->have_cur = true;
    AVSubtitle *s = &conv->cur;
    *pts = packet->pts + s->start_display_time / 1000.0;
    *duration = s->end_display_time == UINT32_MAX ? LAVC_CONV_UNKNOWN_DURATION
                                                  : (s->end_display_time - s->start_display_time) / 1000.0;
    int n = 0;
    for (unsigned i = 0; i < s->num_rects; i++) {
        AVSubtitleRect *r = s->rects[i];
        if (r->w > 0 && r->h > 0)
            QV_WARN(conv->log, "Ignoring bitmap subtitle.\n");
        if (r->ass) {
            ta_xresize_array(conv, conv->cur_list, n + 2);
            conv->cur_list[n++] = r->ass;
            conv->cur_list[n] = nullptr;
        }
    }
    return conv->cur_list;
}

void lavc_conv_reset(struct lavc_conv *conv)
{
    avcodec_flush_buffers(conv->avctx);
}

void lavc_conv_uninit(struct lavc_conv *conv)
{
    ta_free(conv);
}
