// The S/PDIF pass-through decoder filter "ad_spdif".
#include "audio/decode/ad_spdif.h"
#include "common/codecs.h"

#include <string.h>

extern "C" {
#include <libavutil/opt.h>
}

#include "audio/aframe.h"
#include "audio/decode/ad_filter.h"
#include "audio/format.h"
#include "common/av_common.h"
#include "common/common.h"
#include "common/compat/libavcodec.h"
#include "common/compat/libavformat.h"
#include "common/msg.h"
#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "demux/stheader.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"

namespace {

// Codecs that can pass through, by libavcodec codec name.
const char *const spdif_codecs[] = {"aac", "ac3", "dts", "eac3", "mp3", "truehd"};

struct ad_spdif_priv {
    qv_log *log;
    qv_codec_params *codec;
    AVCodecID av_codec_id;
    AVFormatContext *muxer;
    AVPacket *pkt;
    ad_spdif_burst burst;
    bool header_written;
    bool dts_hd;
    qv_aframe *out_fmt;
    int out_sstride;
    qv_aframe_pool *out_pool;
    qv_decoder_instance pub;
};

ad_spdif_priv *P(qv_filter *f)
{
    return (ad_spdif_priv *)f->priv;
}

bool is_spdif_codec(const char *codec)
{
    for (const char *name : spdif_codecs) {
        if (!strcmp(codec, name))
            return true;
    }
    return false;
}

bool is_dts_hd_profile(int profile)
{
    return profile == FF_PROFILE_DTS_HD_HRA || profile == FF_PROFILE_DTS_HD_MA ||
           profile == FF_PROFILE_DTS_HD_MA_X || profile == FF_PROFILE_DTS_HD_MA_X_IMAX ||
           profile == FF_PROFILE_UNKNOWN;
}

void close_muxer(ad_spdif_priv *p)
{
    if (!p->muxer)
        return;
    if (p->header_written)
        av_write_trailer(p->muxer);
    p->header_written = false;
    if (p->muxer->pb) {
        av_freep(&p->muxer->pb->buffer);
        avio_context_free(&p->muxer->pb);
    }
    avformat_free_context(p->muxer);
    p->muxer = nullptr;
}

void ad_spdif_destroy(qv_filter *f)
{
    ad_spdif_priv *p = P(f);
    close_muxer(p);
    qv_free_av_packet(&p->pkt);
}

void free_packet(qv_filter *f, demux_packet *mpkt)
{
    if (f->packet_pool)
        demux_packet_pool_push(f->packet_pool, mpkt);
    else
        free_demux_packet(mpkt);
}

// Profile and rate of the stream from its first packet: the parser first,
// then a trial decode when the parser cannot tell.
void probe_profile(ad_spdif_priv *p, int *profile, int *samplerate)
{
    *profile = FF_PROFILE_UNKNOWN;
    *samplerate = 0;
    AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
    if (!ctx) {
        QV_WARN(p->log, "Failed to parse codec profile.\n");
        return;
    }
    AVCodecParserContext *parser = av_parser_init(p->av_codec_id);
    if (parser) {
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        uint8_t *data = nullptr;
        int size = 0;
        if (av_parser_parse2(parser, ctx, &data, &size, p->pkt->data, p->pkt->size, AV_NOPTS_VALUE,
                             AV_NOPTS_VALUE, 0) > 0) {
            *profile = ctx->profile;
            *samplerate = ctx->sample_rate;
            qv_codec_name_store(&p->codec->codec_profile, avcodec_profile_name(p->av_codec_id, *profile));
        }
        av_parser_close(parser);
    }
    avcodec_free_context(&ctx);
    if (*profile != FF_PROFILE_UNKNOWN)
        return;

    const AVCodec *codec = avcodec_find_decoder(p->av_codec_id);
    ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame *frame = av_frame_alloc();
    if (ctx && frame && avcodec_open2(ctx, codec, nullptr) >= 0 && avcodec_send_packet(ctx, p->pkt) >= 0 &&
        avcodec_receive_frame(ctx, frame) >= 0) {
        *profile = ctx->profile;
        *samplerate = ctx->sample_rate;
        const char *name = av_get_profile_name(codec, ctx->profile);
        qv_codec_name_store(&p->codec->codec_profile, name ? name : avcodec_profile_name(ctx->codec_id, ctx->profile));
        const AVCodecDescriptor *desc = avcodec_descriptor_get(ctx->codec_id);
        qv_codec_name_store(&p->codec->codec, desc ? desc->name : nullptr);
        qv_codec_name_store(&p->codec->codec_desc, desc ? desc->long_name : nullptr);
        qv_chmap_from_av_layout(&p->codec->channels, &ctx->ch_layout);
    }
    if (*profile == FF_PROFILE_UNKNOWN)
        QV_WARN(p->log, "Failed to parse codec profile.\n");
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

bool init_muxer(ad_spdif_priv *p)
{
    int profile, samplerate;
    probe_profile(p, &profile, &samplerate);
    QV_VERBOSE(p->log, "In: profile=%d samplerate=%d\n", profile, samplerate);

    if (avformat_alloc_output_context2(&p->muxer, nullptr, "spdif", nullptr) < 0 || !p->muxer)
        return false;
    uint8_t *buffer = (uint8_t *)ta_oom_p(av_malloc(AD_SPDIF_BURST_SIZE));
    p->muxer->pb = avio_alloc_context(buffer, AD_SPDIF_BURST_SIZE, 1, &p->burst, nullptr,
                                      ad_spdif_write_packet, nullptr);
    if (!p->muxer->pb) {
        av_free(buffer);
        return false;
    }
    p->muxer->pb->seekable = 0;
    p->muxer->pb->direct = 1;
    p->muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream *stream = avformat_new_stream(p->muxer, nullptr);
    if (!stream)
        return false;
    stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    stream->codecpar->codec_id = p->av_codec_id;

    ad_spdif_config config;
    if (!ad_spdif_output_config(p->av_codec_id, profile, samplerate, p->dts_hd, &config))
        return false;
    qv_chmap chmap;
    qv_chmap_from_channels(&chmap, config.channels);
    p->out_fmt = qv_aframe_create();
    ta_set_parent(p->out_fmt, p);
    qv_aframe_set_chmap(p->out_fmt, &chmap);
    qv_aframe_set_format(p->out_fmt, config.format);
    qv_aframe_set_rate(p->out_fmt, config.rate);
    stream->codecpar->sample_rate = config.rate;
    p->out_sstride = qv_aframe_get_sstride(p->out_fmt);

    AVDictionary *opts = nullptr;
    if (config.dtshd_rate)
        av_dict_set_int(&opts, "dtshd_rate", config.dtshd_rate, 0);
    int ret = avformat_write_header(p->muxer, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        QV_FATAL(p->log, "libavformat spdif initialization failed.\n");
        return false;
    }
    p->header_written = true;
    return true;
}

// The burst of one packet as an audio frame; null when it cannot be made.
qv_aframe *mux_packet(ad_spdif_priv *p, double pts)
{
    p->burst.len = 0;
    p->burst.overflow = false;
    int ret = av_write_frame(p->muxer, p->pkt);
    avio_flush(p->muxer->pb);
    if (ret < 0) {
        char text[80];
        QV_ERR(p->log, "spdif mux error: '%s'\n", qv_strerror_buf(text, sizeof(text), ret));
        return nullptr;
    }
    // A cut burst is garbage to the receiver: the packet fails (the writer
    // has logged it) and the stream goes on with the next one.
    if (p->burst.overflow)
        return nullptr;
    qv_aframe *out = qv_aframe_new_ref(p->out_fmt);
    if (qv_aframe_pool_allocate(p->out_pool, out, p->burst.len / p->out_sstride) < 0) {
        ta_free(out);
        return nullptr;
    }
    uint8_t **planes = qv_aframe_get_data_rw(out);
    if (!planes) {
        ta_free(out);
        return nullptr;
    }
    memcpy(planes[0], p->burst.buf, p->burst.len);
    qv_aframe_set_pts(out, pts);
    return out;
}

void ad_spdif_process(qv_filter *f)
{
    ad_spdif_priv *p = P(f);
    if (!qv_pin_can_transfer_data(f->ppins[1], f->ppins[0]))
        return;
    qv_frame in = qv_pin_out_read(f->ppins[0]);
    if (in.type == QV_FRAME_NONE)
        return;
    if (in.type == QV_FRAME_EOF) {
        qv_pin_in_write(f->ppins[1], in);
        return;
    }
    if (in.type != QV_FRAME_PACKET) {
        QV_ERR(p->log, "unknown frame type\n");
        qv_frame_unref(&in);
        qv_filter_internal_mark_failed(f);
        return;
    }
    demux_packet *mpkt = (demux_packet *)in.data;
    double pts = mpkt->pts;
    if (!p->pkt)
        p->pkt = (AVPacket *)ta_oom_p(av_packet_alloc());
    qv_set_av_packet(p->pkt, mpkt, nullptr);
    // The muxer must not interpret the timestamps.
    p->pkt->pts = p->pkt->dts = 0;

    bool ready = p->muxer || init_muxer(p);
    if (!ready)
        close_muxer(p);
    qv_aframe *out = ready ? mux_packet(p, pts) : nullptr;
    bool overflow = ready && p->burst.overflow;
    // The packet's payload was only borrowed.
    qv_set_av_packet(p->pkt, nullptr, nullptr);
    free_packet(f, mpkt);
    if (out) {
        qv_pin_in_write(f->ppins[1], qv_make_frame(QV_FRAME_AUDIO, out));
    } else if (overflow) {
        qv_filter_internal_mark_progress(f);
    } else {
        qv_filter_internal_mark_failed(f);
    }
}

const qv_filter_info ad_spdif_filter = {
    .name = "ad_spdif",
    .priv_size = sizeof(ad_spdif_priv),
    .destroy = ad_spdif_destroy,
    .process = ad_spdif_process,
};

qv_decoder_instance *create(qv_filter *parent, qv_codec_params *codec, const char *decoder)
{
    qv_filter *f = ad_filter_create(parent, &ad_spdif_filter);
    if (!f)
        return nullptr;
    ad_spdif_priv *p = P(f);
    p->log = f->log;
    p->burst.log = p->log;
    p->codec = codec;
    p->out_pool = qv_aframe_pool_create(p);
    p->pub = {.f = f, .control = nullptr};
    p->dts_hd = decoder && !strcmp(decoder, "spdif_dts_hd");
    p->av_codec_id = qv_codec_to_av_codec_id(qv_codec_name_load(&codec->codec));
    if (p->av_codec_id == AV_CODEC_ID_NONE) {
        ta_free(f);
        return nullptr;
    }
    if (const AVCodecDescriptor *desc = avcodec_descriptor_get(p->av_codec_id))
        qv_codec_name_store(&codec->codec_desc, desc->long_name);
    return &p->pub;
}

}  // namespace

const struct qv_decoder_driver ad_spdif = {
    .create = create,
    .add_decoders = nullptr,
};

qv_decoder_list *select_spdif_codec(const char *codec, const char *pref)
{
    qv_decoder_list *list = ta_xnew(nullptr, qv_decoder_list);
    if (!codec || !is_spdif_codec(codec) || !pref)
        return list;
    bool allowed = false, dts_hd = false;
    bstr rest = bstr0(pref);
    while (rest.len) {
        bstr item;
        bstr_split_tok(rest, ",", &item, &rest);
        if (bstr_equals0(item, codec))
            allowed = true;
        if (bstr_equals0(item, "dts-hd") && !strcmp(codec, "dts"))
            allowed = dts_hd = true;
    }
    if (allowed) {
        char name[80];
        snprintf(name, sizeof(name), "spdif_%s", dts_hd ? "dts_hd" : codec);
        qv_add_decoder(list, codec, name, "libavformat/spdifenc audio pass-through decoder");
    }
    return list;
}

bool ad_spdif_output_config(int codec_id, int profile, int samplerate, bool dts_hd, ad_spdif_config *out)
{
    *out = {.channels = 2, .rate = 48000, .format = 0, .dtshd_rate = 0};
    switch (codec_id) {
    case AV_CODEC_ID_AAC:
        out->format = AF_FORMAT_S_AAC;
        break;
    case AV_CODEC_ID_AC3:
        out->format = AF_FORMAT_S_AC3;
        out->rate = samplerate > 0 ? samplerate : 48000;
        break;
    case AV_CODEC_ID_DTS:
        if (dts_hd && is_dts_hd_profile(profile)) {
            bool hra = profile == FF_PROFILE_DTS_HD_HRA;
            out->format = AF_FORMAT_S_DTSHD;
            out->channels = hra ? 2 : 8;
            out->rate = 192000;
            out->dtshd_rate = hra ? 192000 : 768000;
        } else {
            out->format = AF_FORMAT_S_DTS;
            out->rate = samplerate <= 44100 ? 44100 : 48000;
        }
        break;
    case AV_CODEC_ID_EAC3:
        out->format = AF_FORMAT_S_EAC3;
        out->rate = 192000;
        break;
    case AV_CODEC_ID_MP3:
        out->format = AF_FORMAT_S_MP3;
        break;
    case AV_CODEC_ID_TRUEHD:
        out->format = AF_FORMAT_S_TRUEHD;
        out->channels = 8;
        out->rate = 192000;
        break;
    default:
        return false;
    }
    return true;
}

int ad_spdif_write_packet(void *opaque, uint8_t *data, int size)
{
    ad_spdif_burst *burst = (ad_spdif_burst *)opaque;
    int room = AD_SPDIF_BURST_SIZE - burst->len;
    if (size > room) {
        QV_ERR(burst->log, "spdif packet too large.\n");
        burst->overflow = true;
        size = room;
    }
    memcpy(burst->buf + burst->len, data, size);
    burst->len += size;
    return size;
}
