// The "lavc" output: hands whole audio frames to the audio encoder of
// encoding mode. Frames are recut to the encoder's frame size (the last one
// padded with silence), their timestamps joined across discontinuities with
// the offset the video output shares, and kept strictly increasing.
#include <limits.h>
#include <math.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "audio/aframe.h"
#include "audio/chmap_sel.h"
#include "audio/format.h"
#include "audio/out/internal.h"
#include "common/common.h"
#include "common/encode.h"
#include "common/msg.h"
#include "filters/f_utils.h"
#include "filters/filter.h"
#include "filters/frame.h"
#include "ta/ta.h"

namespace {

struct priv {
    encoder_context *enc;
    int pcm_bytes;
    int frame_samples;
    int frames_per_quarter;
    int64_t last_pts;
    int sample_size;
    double next_input_pts;
    qv_filter *filter_root;
    qv_filter *frame_sizer;
    AVRational mux_time_base;
    bool failed;
};

priv *P(ao *ao)
{
    return (priv *)ao->priv;
}

bool codec_supports_format(const AVCodec *codec, int format)
{
    if (!codec->sample_fmts)
        return true;
    for (const enum AVSampleFormat *f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; f++) {
        if (*f == af_to_avformat(format))
            return true;
    }
    return false;
}

// The first of the best alternatives to the requested format that the
// codec takes; 0 when none.
int select_format(ao *ao, const AVCodec *codec)
{
    int alternatives[AF_FORMAT_LIST_SIZE];
    af_get_best_sample_formats(ao->format, alternatives);
    for (int n = 0; alternatives[n]; n++) {
        if (codec_supports_format(codec, alternatives[n]))
            return alternatives[n];
    }
    return 0;
}

void set_channels(ao *ao, AVCodecContext *avctx)
{
    qv_chmap_sel sel = {};
    qv_chmap_sel_add_any(&sel);
    if (!ao_chmap_sel_adjust2(ao, &sel, &ao->channels, false))
        ao->channels = qv_chmap{};
    qv_chmap_reorder_to_lavc(&ao->channels);
    av_channel_layout_uninit(&avctx->ch_layout);
    qv_chmap_to_av_layout(&avctx->ch_layout, &ao->channels);
}

void set_frame_size(ao *ao, AVCodecContext *avctx)
{
    priv *p = P(ao);
    if (avctx->frame_size > 1) {
        p->frame_samples = avctx->frame_size;
    } else {
        p->pcm_bytes = av_get_bits_per_sample(avctx->codec_id) / 8;
        p->frame_samples = p->pcm_bytes >= 1 ? 16384 : 1;
    }
    p->frames_per_quarter = QV_MAX(1, (int)ceil(ao->samplerate * 0.25 / p->frame_samples));
}

int init(ao *ao)
{
    priv *p = P(ao);
    p->enc = encoder_context_alloc(ao->encode_ctx, SH_AUDIO, ao->log);
    if (!p->enc)
        return -1;
    ta_xsteal(p, p->enc);
    AVCodecContext *avctx = p->enc->encoder;
    const AVCodec *codec = p->enc->codec;
    if (codec->supported_samplerates) {
        int rate = af_select_best_samplerate(ao->samplerate, codec->supported_samplerates);
        if (rate > 0)
            ao->samplerate = rate;
    }
    avctx->time_base = AVRational{1, ao->samplerate};
    avctx->sample_rate = ao->samplerate;
    set_channels(ao, avctx);
    ao->format = select_format(ao, codec);
    if (!ao->format) {
        QV_ERR(ao->log, "The encoder takes no sample format this output can give.\n");
        return -1;
    }
    p->sample_size = af_fmt_to_bytes(ao->format);
    avctx->sample_fmt = (enum AVSampleFormat)af_to_avformat(ao->format);
    avctx->bits_per_raw_sample = p->sample_size * 8;
    if (!encoder_init_codec_and_muxer(p->enc)) {
        p->failed = true;
        return -1;
    }
    p->mux_time_base = encoder_get_mux_timebase_unlocked(p->enc);
    set_frame_size(ao, avctx);
    p->last_pts = INT64_MIN;
    ao->untimed = true;
    ao->device_buffer_size = p->frame_samples * p->frames_per_quarter;
    p->filter_root = qv_filter_create_root(ao->global);
    // Only an encoder that takes frames of one size needs its last frame
    // filled up with silence; PCM takes a short last frame, and padding it
    // would add up to 16383 samples the source never had.
    bool pad = avctx->frame_size > 1 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    p->frame_sizer = qv_fixed_aframe_size_create(p->filter_root, p->frame_samples, pad);
    return p->frame_sizer ? 0 : -1;
}

void encode_one(ao *ao, qv_aframe *af)
{
    priv *p = P(ao);
    AVCodecContext *avctx = p->enc->encoder;
    double pts = qv_aframe_get_pts(af);
    AVFrame *frame = qv_aframe_to_avframe_and_unref(af);
    if (!frame)
        return;
    frame->pts = llrint(pts * avctx->time_base.den / avctx->time_base.num);
    int64_t mux_pts = av_rescale_q(frame->pts, avctx->time_base, p->mux_time_base);
    if (p->last_pts != INT64_MIN && mux_pts <= p->last_pts) {
        QV_WARN(ao->log, "audio frame pts went backwards (%d <- %d), autofixed\n", (int)mux_pts,
                (int)p->last_pts);
        mux_pts = p->last_pts + 1;
        frame->pts = av_rescale_q(mux_pts, p->mux_time_base, avctx->time_base);
    }
    p->last_pts = mux_pts;
    frame->quality = avctx->global_quality;
    encoder_encode(p->enc, frame);
    av_frame_free(&frame);
}

// Puts a frame (or the end) into the frame sizer and encodes every whole
// frame it gives back.
bool write_frame(ao *ao, qv_frame frame)
{
    priv *p = P(ao);
    qv_pin *in = p->frame_sizer->pins[0], *out = p->frame_sizer->pins[1];
    qv_pin_out_request_data(out);
    if (!qv_pin_in_write(in, frame))
        return false;
    for (;;) {
        qv_frame fr = qv_pin_out_read(out);
        if (fr.type == QV_FRAME_NONE)
            break;
        if (fr.type == QV_FRAME_AUDIO)
            encode_one(ao, (qv_aframe *)fr.data);
        else
            qv_frame_unref(&fr);
    }
    return true;
}

bool audio_write(ao *ao, void **data, int)
{
    qv_aframe *af = qv_aframe_new_ref((qv_aframe *)data[0]);
    double pts = qv_aframe_get_pts(af);
    // Whole-frame writes pass one frame as one "sample": the next input
    // starts where this frame's own samples end.
    double duration = (double)qv_aframe_get_size(af) / ao->samplerate;
    P(ao)->next_input_pts = pts + duration;
    double outpts = encode_lavc_join_pts(ao->encode_ctx, ao->log, pts, duration);
    qv_aframe_set_pts(af, outpts);
    return write_frame(ao, qv_make_frame(QV_FRAME_AUDIO, af));
}

void uninit(ao *ao)
{
    priv *p = P(ao);
    if (p->enc && !p->failed && p->frame_sizer) {
        if (!write_frame(ao, QV_EOF_FRAME))
            QV_WARN(ao->log, "could not flush last frame\n");
        encoder_encode(p->enc, nullptr);
    }
    ta_free(p->filter_root);
    p->filter_root = nullptr;
}

void get_state(ao *, qv_pcm_state *state)
{
    state->free_samples = 1;
    state->queued_samples = 0;
    state->delay = 0;
    state->playing = false;
}

bool set_pause(ao *, bool)
{
    return true;
}

void nothing(ao *) {}

} // namespace

const struct ao_driver audio_out_lavc = {
    .encode = true,
    .name = "lavc",
    .description = "audio encoding using libavcodec",
    .write_whole_frames = true,
    .init = init,
    .uninit = uninit,
    .reset = nothing,
    .set_pause = set_pause,
    .start = nothing,
    .write = audio_write,
    .get_state = get_state,
    .priv_size = sizeof(priv),
};
