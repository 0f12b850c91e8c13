// The AC-3 encoder filter "lavcac3enc".
#include "audio/filter/af_lavcac3enc.h"

#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "audio/aframe.h"
#include "audio/chmap.h"
#include "audio/chmap_sel.h"
#include "audio/filter/swresample.h"
#include "audio/format.h"
#include "common/av_common.h"
#include "common/common.h"
#include "common/msg.h"
#include "filters/f_utils.h"
#include "filters/filter_internal.h"
#include "options/tables/rows.h"
#include "ta/ta.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT af_lavcac3enc_opts

OPT_CHOICES(bitrate_choices, {"auto", 0}, {"default", 0});

const struct m_option af_lavcac3enc_options[] = {
    {OPT("tospdif", bool, 0, add_iec61937_header)},
    {OPT("bitrate", choice, 0, bit_rate), OPT_RANGE(32, 640), .priv = bitrate_choices},
    {OPT("minch", int, 0, min_channel_num), OPT_RANGE(2, 6)},
    {OPT("encoder", string, 0, encoder)},
    {OPT("o", keyvalue_list, 0, avopts)},
    {},
};

const struct af_lavcac3enc_opts af_lavcac3enc_defaults = {
    .add_iec61937_header = true,
    .bit_rate = 640,
    .min_channel_num = 3,
    .encoder = (char *)"ac3",
};

namespace {

// One AC-3 frame in samples, and the IEC 61937 burst that carries it.
constexpr int AC3_FRAME_SAMPLES = 1536;
constexpr int AC3_BURST_BYTES = AC3_FRAME_SAMPLES * 4;
constexpr int BURST_HEADER_BYTES = 8;
// Without bursts an output frame holds at most this many bytes of input frame size.
constexpr int RAW_FRAME_BYTES = 3840;

const int accepted_bit_rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                                  192, 224, 256, 320, 384, 448, 512, 576, 640};
// By input channel count, 0..6.
const int default_bit_rate[] = {0, 96000, 192000, 256000, 384000, 448000, 448000};

struct ac3enc_priv {
    af_lavcac3enc_opts *opts;
    qv_swresample *converter;
    qv_chmap_sel layouts;  // what the encoder takes
    qv_pin *in_pin;
    qv_aframe *enc_format;
    qv_aframe *last_input;
    qv_aframe_pool *out_pool;
    const AVCodec *encoder;
    AVCodecContext *enc_ctx;
    AVPacket *enc_pkt;
    int bitrate_bps;
    int out_capacity;
};

ac3enc_priv *P(qv_filter *f)
{
    return (ac3enc_priv *)f->priv;
}

// Opens the encoder for the configuration of last_input.
bool reinit(qv_filter *f)
{
    ac3enc_priv *p = P(f);
    qv_aframe_reset(p->enc_format);
    p->out_capacity = p->opts->add_iec61937_header ? AC3_FRAME_SAMPLES
                                                   : RAW_FRAME_BYTES / qv_aframe_get_sstride(p->last_input);
    int channels = qv_aframe_get_channels(p->last_input);
    int bit_rate = p->bitrate_bps;
    if (!bit_rate && channels <= 6)
        bit_rate = default_bit_rate[channels];

    avcodec_free_context(&p->enc_ctx);
    p->enc_ctx = avcodec_alloc_context3(p->encoder);
    if (!p->enc_ctx) {
        QV_ERR(f->log, "Audio LAVC, couldn't reallocate context!\n");
        return false;
    }
    if (qv_set_avopts(f->log, p->enc_ctx, p->opts->avopts) < 0)
        return false;
    p->enc_ctx->sample_fmt = (AVSampleFormat)af_to_avformat(qv_aframe_get_format(p->last_input));
    qv_chmap chmap = {};
    qv_aframe_get_chmap(p->last_input, &chmap);
    qv_chmap_to_av_layout(&p->enc_ctx->ch_layout, &chmap);
    p->enc_ctx->sample_rate = qv_aframe_get_rate(p->last_input);
    p->enc_ctx->bit_rate = bit_rate;
    if (avcodec_open2(p->enc_ctx, p->encoder, nullptr) < 0) {
        QV_ERR(f->log, "Couldn't open codec %s, br=%d.\n", "ac3", bit_rate);
        return false;
    }
    if (p->enc_ctx->frame_size < 1) {
        QV_ERR(f->log, "encoder didn't specify input frame size\n");
        return false;
    }
    qv_aframe_config_copy(p->enc_format, p->last_input);
    return true;
}

enum step_result { STEP_PACKET, STEP_DONE, STEP_FAIL };

// Feeds the encoder until it has a packet, the input has nothing more, or
// a frame was passed on unencoded.
step_result encode(qv_filter *f)
{
    ac3enc_priv *p = P(f);
    for (;;) {
        if (p->enc_ctx && avcodec_is_open(p->enc_ctx)) {
            int r = avcodec_receive_packet(p->enc_ctx, p->enc_pkt);
            if (r >= 0)
                return STEP_PACKET;
            if (r != AVERROR(EAGAIN)) {
                QV_FATAL(f->log, "Encode failed (receive).\n");
                return STEP_FAIL;
            }
        }
        qv_frame in = qv_pin_out_read(p->in_pin);
        if (in.type == QV_FRAME_NONE)
            return STEP_DONE;
        if (in.type == QV_FRAME_EOF) {
            qv_pin_in_write(f->ppins[1], in);
            return STEP_DONE;
        }
        if (in.type != QV_FRAME_AUDIO) {
            qv_frame_unref(&in);
            return STEP_FAIL;
        }
        ta_free(p->last_input);
        p->last_input = (qv_aframe *)in.data;
        if (qv_aframe_get_channels(p->last_input) < p->opts->min_channel_num) {
            qv_pin_in_write(f->ppins[1], in);
            p->last_input = nullptr;
            return STEP_DONE;
        }
        if (!qv_aframe_config_equals(p->last_input, p->enc_format) && !reinit(f))
            return STEP_FAIL;
        AVFrame *av = qv_frame_to_av(in, nullptr);
        if (!av)
            return STEP_FAIL;
        int r = avcodec_send_frame(p->enc_ctx, av);
        av_frame_free(&av);
        if (r < 0 && r != AVERROR(EAGAIN)) {
            QV_FATAL(f->log, "Encode failed (send).\n");
            return STEP_FAIL;
        }
    }
}

// The encoder's packet as an output frame, burst-wrapped with "tospdif".
qv_aframe *make_output(ac3enc_priv *p)
{
    if (!p->last_input)
        return nullptr;
    qv_aframe *out = qv_aframe_create();
    qv_chmap stereo;
    qv_chmap_from_channels(&stereo, 2);
    qv_aframe_set_format(out, AF_FORMAT_S_AC3);
    qv_aframe_set_chmap(out, &stereo);
    qv_aframe_set_rate(out, 48000);
    if (qv_aframe_pool_allocate(p->out_pool, out, p->out_capacity) < 0) {
        ta_free(out);
        return nullptr;
    }
    qv_aframe_copy_attributes(out, p->last_input);

    const AVPacket *pkt = p->enc_pkt;
    int frame_size = pkt->size, header_size = 0;
    uint8_t header[BURST_HEADER_BYTES];
    if (p->opts->add_iec61937_header && pkt->size > 5) {
        int bits = pkt->size * 8;
        const uint8_t bytes[BURST_HEADER_BYTES] = {0x72, 0xF8, 0x1F, 0x4E, 0x01, (uint8_t)(pkt->data[5] & 7),
                                                   (uint8_t)(bits & 0xFF), (uint8_t)(bits >> 8)};
        memcpy(header, bytes, sizeof(header));
        header_size = BURST_HEADER_BYTES;
        frame_size = AC3_BURST_BYTES;
    }
    // A packet that does not fit the frame would overflow it.
    uint8_t **planes = qv_aframe_get_data_rw(out);
    if (header_size + pkt->size > frame_size || frame_size > p->out_capacity * 4 || !planes) {
        ta_free(out);
        return nullptr;
    }
    uint8_t *d = planes[0];
    memcpy(d, header, header_size);
    memcpy(d + header_size, pkt->data, pkt->size);
    memset(d + header_size + pkt->size, 0, frame_size - header_size - pkt->size);
    for (int n = 0; n < pkt->size / 2; n++) {
        uint8_t *w = d + header_size + 2 * n;
        uint8_t t = w[0];
        w[0] = w[1];
        w[1] = t;
    }
    qv_aframe_set_size(out, frame_size / 4);
    return out;
}

// Passes the input on to the converter, which is told the layout the
// encoder takes that comes closest to each frame's own.
void feed_converter(qv_filter *f)
{
    ac3enc_priv *p = P(f);
    qv_pin *conv_in = qv_filter_get_named_pin(p->converter->filter, "in");
    if (!qv_pin_can_transfer_data(conv_in, f->ppins[0]))
        return;
    qv_frame in = qv_pin_out_read(f->ppins[0]);
    if (in.type == QV_FRAME_AUDIO) {
        qv_chmap chmap = {};
        qv_aframe_get_chmap((qv_aframe *)in.data, &chmap);
        if (qv_chmap_sel_adjust(&p->layouts, &chmap) || qv_chmap_sel_fallback(&p->layouts, &chmap))
            p->converter->target_chmap = chmap;
    }
    qv_pin_in_write(conv_in, in);
}

void ac3enc_process(qv_filter *f)
{
    ac3enc_priv *p = P(f);
    feed_converter(f);
    if (!qv_pin_in_needs_data(f->ppins[1]))
        return;
    step_result r = encode(f);
    qv_aframe *out = nullptr;
    if (r == STEP_PACKET) {
        out = make_output(p);
        if (out)
            qv_pin_in_write(f->ppins[1], qv_make_frame(QV_FRAME_AUDIO, out));
    }
    av_packet_unref(p->enc_pkt);
    if (r == STEP_FAIL || (r == STEP_PACKET && !out))
        qv_filter_internal_mark_failed(f);
}

void ac3enc_reset(qv_filter *f)
{
    ta_free(P(f)->last_input);
    P(f)->last_input = nullptr;
}

void ac3enc_destroy(qv_filter *f)
{
    ac3enc_priv *p = P(f);
    ac3enc_reset(f);
    av_packet_free(&p->enc_pkt);
    avcodec_free_context(&p->enc_ctx);
}

const qv_filter_info ac3enc_filter = {
    .name = "lavcac3enc",
    .priv_size = sizeof(ac3enc_priv),
    .destroy = ac3enc_destroy,
    .process = ac3enc_process,
    .reset = ac3enc_reset,
};

int checked_bit_rate(qv_log *log, int kbits)
{
    for (int rate : accepted_bit_rates) {
        if (rate == kbits)
            return kbits * 1000;
    }
    if (kbits)
        QV_WARN(log,
                "unable set unsupported bitrate %d, using default bitrate (check manpage to see supported "
                "bitrates).\n",
                kbits);
    return 0;
}

// The converter in front: a sample format, layouts the encoder takes, 48000 Hz.
qv_swresample *create_converter(qv_filter *f, const AVCodec *codec)
{
    ac3enc_priv *p = P(f);
    qv_swresample *conv = qv_swresample_create(f, nullptr);
    if (!conv)
        abort();
    for (const AVSampleFormat *fmt = codec->sample_fmts; *fmt != AV_SAMPLE_FMT_NONE; fmt++) {
        int id = af_from_avformat(*fmt);
        if (id) {
            conv->target_format = id;
            break;
        }
    }
    for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; l++) {
        qv_chmap chmap = {};
        if (qv_chmap_from_av_layout(&chmap, l) && qv_chmap_is_valid(&chmap)) {
            qv_chmap_sel_add_map(&p->layouts, &chmap);
        } else {
            char text[128];
            if (av_channel_layout_describe(l, text, sizeof(text)) < 0)
                snprintf(text, sizeof(text), "undefined");
            QV_VERBOSE(f->log, "Skipping unsupported channel layout: %s\n", text);
        }
    }
    conv->target_rate = 48000;
    return conv;
}

bool setup(qv_filter *f)
{
    ac3enc_priv *p = P(f);
    p->encoder = avcodec_find_encoder_by_name(p->opts->encoder ? p->opts->encoder : "");
    if (!p->encoder) {
        QV_ERR(f->log, "Couldn't find encoder %s.\n", p->opts->encoder ? p->opts->encoder : "");
        return false;
    }
    p->enc_ctx = avcodec_alloc_context3(p->encoder);
    if (!p->enc_ctx) {
        QV_ERR(f->log, "Audio LAVC, couldn't allocate context!\n");
        return false;
    }
    p->enc_pkt = av_packet_alloc();
    if (!p->enc_pkt || qv_set_avopts(f->log, p->enc_ctx, p->opts->avopts) < 0)
        return false;
    // FFmpeg 5.1 lists the supported formats and layouts on the codec itself.
    if (!p->encoder->ch_layouts || !p->encoder->sample_fmts) {
        QV_ERR(f->log, "Audio encoder doesn't list supported parameters.\n");
        return false;
    }
    p->bitrate_bps = checked_bit_rate(f->log, p->opts->bit_rate);
    return true;
}

}  // namespace

qv_filter *af_lavcac3enc_create(qv_filter *parent, void *options)
{
    qv_filter *f = qv_filter_create(parent, &ac3enc_filter);
    if (!f) {
        ta_free(options);
        return nullptr;
    }
    ac3enc_priv *p = P(f);
    p->opts = (af_lavcac3enc_opts *)options;
    ta_set_parent(p->opts, f);
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    p->enc_format = qv_aframe_create();
    ta_set_parent(p->enc_format, f);
    p->out_pool = qv_aframe_pool_create(f);
    p->layouts.alloc_parent = f;
    if (!setup(f)) {
        ta_free(f);
        return nullptr;
    }
    qv_swresample *conv = p->converter = create_converter(f, p->encoder);
    qv_pin_set_manual_connection_for(qv_filter_get_named_pin(conv->filter, "in"), f);
    qv_filter *reframer = qv_fixed_aframe_size_create(f, AC3_FRAME_SAMPLES, true);
    if (!reframer)
        abort();
    qv_pin_connect(qv_filter_get_named_pin(reframer, "in"), qv_filter_get_named_pin(conv->filter, "out"));
    p->in_pin = qv_filter_get_named_pin(reframer, "out");
    qv_pin_set_manual_connection_for(p->in_pin, f);
    return f;
}
