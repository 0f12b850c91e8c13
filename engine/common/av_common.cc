// Codec descriptions, timestamps, packets and options in libavcodec's forms.
#include "common/av_common.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include "common/common.h"
#include "common/msg.h"
#include "demux/packet.h"

enum AVMediaType qv_to_av_stream_type(int type)
{
    switch (type) {
    case SH_VIDEO: return AVMEDIA_TYPE_VIDEO;
    case SH_AUDIO: return AVMEDIA_TYPE_AUDIO;
    case SH_SUB: return AVMEDIA_TYPE_SUBTITLE;
    default: return AVMEDIA_TYPE_UNKNOWN;
    }
}

enum AVCodecID qv_codec_to_av_codec_id(const char *codec)
{
    if (!codec)
        return AV_CODEC_ID_NONE;
    if (const AVCodecDescriptor *desc = avcodec_descriptor_get_by_name(codec))
        return desc->id;
    if (const AVCodec *dec = avcodec_find_decoder_by_name(codec))
        return dec->id;
    return AV_CODEC_ID_NONE;
}

const char *qv_codec_from_av_codec_id(int codec_id)
{
    if (const AVCodecDescriptor *desc = avcodec_descriptor_get((enum AVCodecID)codec_id))
        return desc->name;
    if (const AVCodec *dec = avcodec_find_decoder((enum AVCodecID)codec_id))
        return dec->name;
    return nullptr;
}

bool qv_codec_is_lossless(const char *codec)
{
    const AVCodecDescriptor *desc = avcodec_descriptor_get(qv_codec_to_av_codec_id(codec));
    return desc && (desc->props & AV_CODEC_PROP_LOSSLESS);
}

// The extradata to hand over: FLAC's "fLaC" header is cut to the 34 bytes
// of its stream-info block.
static void codec_extradata(const qv_codec_params *c, enum AVCodecID id, const unsigned char **data, int *size)
{
    *data = c->extradata;
    *size = c->extradata ? c->extradata_size : 0;
    if (id == AV_CODEC_ID_FLAC && *size >= 8 && !memcmp(*data, "fLaC", 4)) {
        *size = QV_MIN(*size, 42) - 8;
        *data += 8;
    }
}

AVCodecParameters *qv_codec_params_to_av(qv_codec_params *c)
{
    AVCodecParameters *avp = avcodec_parameters_alloc();
    if (!avp)
        return nullptr;
    if (c->lav_codecpar) {
        if (avcodec_parameters_copy(avp, c->lav_codecpar) < 0)
            avcodec_parameters_free(&avp);
        return avp;
    }
    avp->codec_type = qv_to_av_stream_type(c->type);
    avp->codec_id = qv_codec_to_av_codec_id(qv_codec_name_load(&c->codec));
    avp->codec_tag = c->codec_tag;
    const unsigned char *data;
    int size;
    codec_extradata(c, avp->codec_id, &data, &size);
    if (size > 0) {
        avp->extradata = (uint8_t *)av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE);
        if (!avp->extradata) {
            avcodec_parameters_free(&avp);
            return nullptr;
        }
        memcpy(avp->extradata, data, size);
        avp->extradata_size = size;
    }
    avp->bits_per_coded_sample = c->bits_per_coded_sample;
    avp->block_align = c->block_align;
    avp->width = c->disp_w;
    avp->height = c->disp_h;
    avp->bit_rate = c->bitrate;
    avp->sample_rate = c->samplerate;
    qv_chmap_to_av_layout(&avp->ch_layout, &c->channels);
    return avp;
}

int qv_set_avctx_codec_headers(AVCodecContext *avctx, qv_codec_params *c)
{
    enum AVMediaType type = avctx->codec_type;
    enum AVCodecID id = avctx->codec_id;
    AVCodecParameters *avp = qv_codec_params_to_av(c);
    if (!avp)
        return -1;
    int r = avcodec_parameters_to_context(avctx, avp);
    avcodec_parameters_free(&avp);
    if (avctx->codec_type != AVMEDIA_TYPE_UNKNOWN)
        avctx->codec_type = type;
    if (avctx->codec_id != AV_CODEC_ID_NONE)
        avctx->codec_id = id;
    return r < 0 ? -1 : 0;
}

static bool tb_valid(AVRational tb)
{
    return tb.num > 0 && tb.den > 0;
}

AVRational qv_get_codec_timebase(qv_codec_params *c)
{
    AVRational tb = {c->native_tb.num, c->native_tb.den};
    // Frame-based subtitles (a dummy frame rate, no container time base)
    // count in frames. A video stream's rate is never used: that would
    // round its timestamps onto a 1/fps grid.
    if (!tb_valid(tb) && c->type == SH_SUB && c->fps > 0)
        tb = av_inv_q(av_d2q(c->fps, 1000000));
    if (!tb_valid(tb))
        tb = AVRational{1, 1000000};
    // Refine a coarse unit so that it divides the old one and is <= 1 ms.
    if (av_q2d(tb) > 0.001) {
        int64_t k = ((int64_t)tb.num * 1000 + tb.den - 1) / tb.den;
        int64_t den = (int64_t)tb.den * k;
        av_reduce(&tb.num, &tb.den, tb.num, den, 2147483647);
    }
    return tb_valid(tb) ? tb : AVRational{1, 1000000};
}

static AVRational tb_or_default(const AVRational *tb)
{
    return tb && tb_valid(*tb) ? *tb : AVRational{1, 1000000};
}

int64_t qv_pts_to_av(double pts, const AVRational *tb)
{
    if (pts == QV_NOPTS_VALUE)
        return AV_NOPTS_VALUE;
    AVRational t = tb_or_default(tb);
    return (int64_t)nearbyint(pts / av_q2d(t));
}

double qv_pts_from_av(int64_t pts, const AVRational *tb)
{
    if (pts == AV_NOPTS_VALUE)
        return QV_NOPTS_VALUE;
    AVRational t = tb_or_default(tb);
    return pts * av_q2d(t);
}

// Borrowed fields are cleared before anything frees the packet.
static void drop_borrowed(AVPacket *pkt)
{
    pkt->side_data = nullptr;
    pkt->side_data_elems = 0;
    pkt->buf = nullptr;
}

void qv_set_av_packet(AVPacket *dst, demux_packet *mpkt, const AVRational *tb)
{
    drop_borrowed(dst);
    av_packet_unref(dst);
    dst->data = mpkt ? mpkt->buffer : nullptr;
    dst->size = mpkt ? (int)mpkt->len : 0;
    if (mpkt && mpkt->keyframe)
        dst->flags |= AV_PKT_FLAG_KEY;
    if (mpkt && mpkt->avpacket) {
        dst->side_data = mpkt->avpacket->side_data;
        dst->side_data_elems = mpkt->avpacket->side_data_elems;
        if (dst->data == mpkt->avpacket->data)
            dst->buf = mpkt->avpacket->buf;
        dst->flags |= mpkt->avpacket->flags;
    }
    if (mpkt && tb && tb_valid(*tb) && mpkt->duration >= 0)
        dst->duration = (int64_t)(mpkt->duration / av_q2d(*tb));
    dst->pts = qv_pts_to_av(mpkt ? mpkt->pts : QV_NOPTS_VALUE, tb);
    dst->dts = qv_pts_to_av(mpkt ? mpkt->dts : QV_NOPTS_VALUE, tb);
}

void qv_free_av_packet(AVPacket **pkt)
{
    if (*pkt)
        drop_borrowed(*pkt);
    av_packet_free(pkt);
}

void qv_codec_info_from_av(const AVCodecContext *avctx, qv_codec_params *c)
{
    const char *profile = avctx->codec ? av_get_profile_name(avctx->codec, avctx->profile) : nullptr;
    if (!profile)
        profile = avcodec_profile_name(avctx->codec_id, avctx->profile);
    qv_codec_name_store(&c->codec_profile, profile);
    const AVCodecDescriptor *desc = avcodec_descriptor_get(avctx->codec_id);
    qv_codec_name_store(&c->codec, desc ? desc->name : nullptr);
    qv_codec_name_store(&c->codec_desc, desc ? desc->long_name : nullptr);
    qv_codec_name_store(&c->decoder, avctx->codec ? avctx->codec->name : nullptr);
    qv_codec_name_store(&c->decoder_desc, avctx->codec ? avctx->codec->long_name : nullptr);
}

void qv_set_avcodec_threads(qv_log *l, AVCodecContext *avctx, int threads)
{
    if (threads == 0) {
        threads = av_cpu_count();
        if (threads < 1) {
            QV_WARN(l, "Could not determine thread count to use, defaulting to 1.\n");
            threads = 1;
        } else {
            QV_VERBOSE(l, "Detected %d logical cores.\n", threads);
            if (threads > 1)
                threads += 1;
        }
        threads = QV_MIN(threads, 16);
    }
    QV_VERBOSE(l, "Requesting %d threads for decoding.\n", threads);
    avctx->thread_count = threads;
}

// The name of the n-th real option of obj ("@n" keys); null past the end.
static const char *positional_option(void *obj, int n)
{
    const AVOption *opt = nullptr, *prev = nullptr;
    while ((opt = av_opt_next(obj, opt))) {
        if (opt->type == AV_OPT_TYPE_CONST || (prev && prev->offset == opt->offset))
            continue;
        prev = opt;
        if (n-- == 0)
            return opt->name;
    }
    return nullptr;
}

static const char *resolve_key(void *posargs, const char *key)
{
    if (!posargs || key[0] != '@' || !key[1])
        return key;
    char *end;
    long n = strtol(key + 1, &end, 10);
    if (*end || n < 0 || key[1] < '0' || key[1] > '9')
        return key;
    const char *name = positional_option(posargs, (int)n);
    return name ? name : key;
}

// Options whose values are credentials or lead to them.
static const char *const secret_options[] = {"cookies", "headers", "http_proxy", "key_file", nullptr};

const char *qv_avopt_value_for_log(const char *key, const char *value)
{
    for (int n = 0; secret_options[n]; n++) {
        if (key && strcmp(key, secret_options[n]) == 0)
            return "<redacted>";
    }
    return value;
}

int qv_set_avopts_pos(qv_log *log, void *avobj, void *posargs, char **kv)
{
    int success = 0;
    for (int n = 0; kv && kv[n * 2]; n++) {
        const char *k = resolve_key(posargs, kv[n * 2]);
        const char *v = kv[n * 2 + 1];
        int r = av_opt_set(avobj, k, v, AV_OPT_SEARCH_CHILDREN);
        if (r == AVERROR_OPTION_NOT_FOUND) {
            QV_ERR(log, "AVOption '%s' not found.\n", k);
            success = -1;
        } else if (r < 0) {
            char errstr[80];
            av_strerror(r, errstr, sizeof(errstr));
            QV_ERR(log, "Could not set AVOption %s='%s' (%s)\n", k, qv_avopt_value_for_log(k, v), errstr);
            success = -1;
        }
    }
    return success;
}

int qv_set_avopts(qv_log *log, void *avobj, char **kv)
{
    return qv_set_avopts_pos(log, avobj, avobj, kv);
}
