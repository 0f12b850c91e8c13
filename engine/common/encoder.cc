// One stream's encoder in encoding mode: codec choice, opening with the
// user's options and two-pass logs, and encoding frames into packets that
// go to the shared muxer.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

#include "common/common.h"
#include "common/encode_internal.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

namespace {

// The largest two-pass log read back.
constexpr int64_t kMaxTwopassLog = 1000000000;

// The two-pass log read back is the caller's to free: libavcodec leaves it.
static void free_encoder(AVCodecContext **avctx)
{
    if (*avctx)
        av_freep(&(*avctx)->stats_in);
    avcodec_free_context(avctx);
}

void destroy_encoder(void *ptr)
{
    encoder_context *p = (encoder_context *)ptr;
    av_packet_free(&p->pkt);
    avcodec_parameters_free(&p->info);
    free_encoder(&p->encoder);
    if (p->twopass_bytebuffer)
        fclose(p->twopass_bytebuffer);
}

// The whole file into a buffer libavcodec frees; null when unreadable.
char *read_log(FILE *f)
{
    if (fseek(f, 0, SEEK_END) != 0)
        return nullptr;
    long size = ftell(f);
    if (size < 0 || size > kMaxTwopassLog || fseek(f, 0, SEEK_SET) != 0)
        return nullptr;
    char *buf = (char *)av_malloc(size + 1);
    if (!buf)
        return nullptr;
    if (fread(buf, 1, size, f) != (size_t)size) {
        av_free(buf);
        return nullptr;
    }
    buf[size] = '\0';
    return buf;
}

void setup_twopass(encoder_context *p)
{
    AVCodecContext *avctx = p->encoder;
    char *name = ta_xasprintf(p, "%s-%s-pass1.log", p->options->file, stream_type_name(p->stream_type));
    if (avctx->flags & AV_CODEC_FLAG_PASS2) {
        QV_INFO(p->log, "Reading 2-pass log: %s\n", name);
        FILE *f = fopen(name, "rb");
        if (f) {
            avctx->stats_in = read_log(f);
            if (!avctx->stats_in)
                QV_WARN(p->log, "could not read '%s', disabling 2-pass encoding at pass 1\n", name);
            fclose(f);
        } else {
            QV_WARN(p->log, "could not open '%s', disabling 2-pass encoding at pass 2\n", name);
            avctx->flags &= ~AV_CODEC_FLAG_PASS2;
        }
    }
    if (avctx->flags & AV_CODEC_FLAG_PASS1) {
        QV_INFO(p->log, "Writing to 2-pass log: %s\n", name);
        p->twopass_bytebuffer = fopen(name, "wb");
        if (!p->twopass_bytebuffer) {
            QV_WARN(p->log, "could not open '%s', disabling 2-pass encoding at pass 1\n", name);
            avctx->flags &= ~AV_CODEC_FLAG_PASS1;
        }
    }
}

const char experimental_warning[] =
    "\n\n"
    "********************************************\n"
    "****    Experimental codec selected!     ****\n"
    "********************************************\n\n"
    "This means the output file may be broken or bad.\n"
    "Possible reasons, problems, workarounds:\n"
    "- Codec implementation in ffmpeg is not finished yet.\n"
    "     Try updating ffmpeg.\n"
    "- Bad picture quality, blocks, blurriness.\n"
    "     Experiment with codec settings to maybe still get the\n"
    "     desired quality output at the expense of bitrate.\n"
    "- Broken files.\n"
    "     May not work at all, or break with other software.\n"
    "- Slow compression.\n"
    "     Bear with us.\n"
    "- Crashes.\n"
    "     Happens. Try varying options to work around.\n"
    "If none of this helps you, try another codec in place of %s.\n\n";

void write_twopass_stats(encoder_context *p)
{
    if (p->twopass_bytebuffer && p->encoder->stats_out)
        fputs(p->encoder->stats_out, p->twopass_bytebuffer);
}

} // namespace

const AVCodec *encode_find_codec(encode_lavc_context *ctx, enum stream_type type, bool report)
{
    enum AVMediaType mt = qv_to_av_stream_type(type);
    const char *name = type == SH_VIDEO ? ctx->options->vcodec : ctx->options->acodec;
    const AVCodec *codec = nullptr;
    if (name && name[0]) {
        codec = avcodec_find_encoder_by_name(name);
        if (!codec && report)
            QV_FATAL(ctx->log, "codec '%s' not found.\n", name);
    } else {
        enum AVCodecID id = av_guess_codec(ctx->oformat, nullptr, ctx->filename, nullptr, mt);
        if (id != AV_CODEC_ID_NONE)
            codec = avcodec_find_encoder(id);
    }
    if (codec && codec->type != mt) {
        if (report)
            QV_FATAL(ctx->log, "codec for %s has wrong media type\n", stream_type_name(type));
        codec = nullptr;
    }
    return codec;
}

encoder_context *encoder_context_alloc(encode_lavc_context *ctx, enum stream_type type, qv_log *log)
{
    if (!ctx) {
        QV_ERR(log, "the option --o (output file) must be specified\n");
        return nullptr;
    }
    const AVCodec *codec = encode_find_codec(ctx, type, true);
    if (!codec) {
        const char *name = type == SH_VIDEO ? ctx->options->vcodec : ctx->options->acodec;
        if (!name || !name[0])
            QV_FATAL(log, "codec for %s not found\n", stream_type_name(type));
        return nullptr;
    }
    encoder_context *p = ta_xnew(nullptr, encoder_context);
    ta_set_destructor(p, destroy_encoder);
    p->global = ctx->global;
    p->options = ctx->options;
    p->log = log;
    p->oformat = ctx->oformat;
    p->type = codec->type;
    p->stream_type = type;
    p->encode_lavc_ctx = ctx;
    p->codec = codec;
    p->encoder = avcodec_alloc_context3(codec);
    qv_assert(p->encoder);
    return p;
}

bool encoder_init_codec_and_muxer(encoder_context *p)
{
    qv_assert(!avcodec_is_open(p->encoder));
    char **opts = p->type == AVMEDIA_TYPE_VIDEO ? p->options->vopts : p->options->aopts;
    // Options the codec does not know are reported; the encoder goes on.
    qv_set_avopts(p->log, p->encoder, opts);
    setup_twopass(p);
    if (p->oformat->flags & AVFMT_GLOBALHEADER)
        p->encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    QV_INFO(p->log, "Opening encoder: %s [%s]\n", p->codec->long_name, p->codec->name);
    if (p->codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) {
        p->encoder->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        QV_WARN(p->log, experimental_warning, p->codec->name);
    }
    if (avcodec_open2(p->encoder, p->codec, nullptr) < 0) {
        QV_FATAL(p->log, "Could not initialize encoder.\n");
        goto fail;
    }
    p->info = avcodec_parameters_alloc();
    qv_assert(p->info);
    if (avcodec_parameters_from_context(p->info, p->encoder) < 0)
        goto fail;
    p->pkt = av_packet_alloc();
    qv_assert(p->pkt);
    if (!encode_attach_stream(p->encode_lavc_ctx, p))
        goto fail;
    return true;
fail:
    free_encoder(&p->encoder);
    return false;
}

bool encoder_encode(encoder_context *p, AVFrame *frame)
{
    if (!p->encoder)
        return false;
    int status = avcodec_send_frame(p->encoder, frame);
    if (status < 0) {
        if (frame && status == AVERROR_EOF)
            QV_ERR(p->log, "new data after sending EOF to encoder\n");
        goto fail;
    }
    for (;;) {
        status = avcodec_receive_packet(p->encoder, p->pkt);
        if (status == AVERROR(EAGAIN))
            break;
        if (status < 0 && status != AVERROR_EOF)
            goto fail;
        write_twopass_stats(p);
        if (status == AVERROR_EOF)
            break;
        encode_write_packet(p, p->pkt);
        av_packet_unref(p->pkt);
    }
    return true;
fail:
    char when[40] = "EOF";
    if (frame && p->encoder)
        snprintf(when, sizeof(when), "%f", frame->pts * av_q2d(p->encoder->time_base));
    QV_ERR(p->log, "error encoding at %s\n", when);
    return false;
}
