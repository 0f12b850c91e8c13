// The encoding context: the output file and its muxer, the streams the
// player declared, metadata, statistics and the failure state. Encoders
// attach their streams here and write their packets through it; the file is
// opened and the header written once every declared stream has its encoder.
#include <math.h>
#include <stdint.h>
#include <string.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/opt.h>
}

#include "common/common.h"
#include "common/encode_internal.h"
#include "common/global.h"
#include "common/msg.h"
#include "common/tags.h"
#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "options/path.h"
#include "options/tables/rows.h"
#include "osdep/timer.h"
#include "ta/ta.h"

#define OPT_BASE_STRUCT encode_opts
static const m_option encode_rows[] = {
    {OPT("o", string, OPTF_NO_CONFIG_FILE | OPTF_PRE_PARSE | OPTF_FILE, file)},
    {OPT("of", string, 0, format)},
    {OPT("ofopts", keyvalue_list, OPTF_HAS_HELP, fopts)},
    {OPT("ovc", string, 0, vcodec)},
    {OPT("ovcopts", keyvalue_list, OPTF_HAS_HELP, vopts)},
    {OPT("oac", string, 0, acodec)},
    {OPT("oacopts", keyvalue_list, OPTF_HAS_HELP, aopts)},
    {OPT("orawts", bool, 0, rawts)},
    {OPT("ocopy-metadata", bool, 0, copy_metadata)},
    {OPT("oset-metadata", keyvalue_list, 0, set_metadata)},
    {OPT("oremove-metadata", string_list, 0, remove_metadata)},
    {},
};

static const encode_opts encode_defaults = {
    .copy_metadata = true,
};

const struct m_sub_options encode_config = {
    .opts = encode_rows,
    .size = sizeof(encode_opts),
    .defaults = &encode_defaults,
};

static void free_context(encode_lavc_context *ctx)
{
    encode_priv *p = ctx->priv;
    if (p->muxer) {
        avio_closep(&p->muxer->pb);
        avformat_free_context(p->muxer);
    }
    pthread_mutex_destroy(&ctx->lock);
    ta_free(ctx);
}

encode_lavc_context *encode_lavc_init(qov_global *global)
{
    encode_lavc_context *ctx = ta_xnew(nullptr, encode_lavc_context);
    ctx->global = global;
    ctx->log = qv_log_new(ctx, global->log, "encode");
    ctx->options = (encode_opts *)qv_get_config_group(ctx, global, &encode_config);
    ctx->priv = ta_xnew(ctx, encode_priv);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&ctx->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    const char *filename = ctx->options->file;
    if (filename && strcmp(filename, "-") == 0)
        filename = "pipe:1";
    ctx->filename = ta_xstrdup(ctx, filename ? filename : "");
    encode_lavc_discontinuity(ctx);

    const char *fmt = ctx->options->format;
    ctx->oformat = av_guess_format(fmt && fmt[0] ? fmt : nullptr, fmt && fmt[0] ? nullptr : ctx->filename, nullptr);
    if (!ctx->oformat) {
        QV_FATAL(ctx->log, "format not found\n");
        if (fmt && fmt[0]) {
            QV_FATAL(ctx->log, "No output format is named '%s'.\n", fmt);
        } else {
            const char *ext = strrchr(ctx->filename, '.');
            QV_FATAL(ctx->log, "No output format goes with the file name extension '%s' of '%s'.\n",
                     ext && !strchr(ext, '/') ? ext + 1 : "", ctx->filename);
        }
        ctx->priv->failed = true;
        free_context(ctx);
        return nullptr;
    }
    // A forced codec that does not exist fails at once, before anything is
    // opened or written.
    static const enum stream_type types[] = {SH_VIDEO, SH_AUDIO};
    for (enum stream_type type : types) {
        const char *forced = type == SH_VIDEO ? ctx->options->vcodec : ctx->options->acodec;
        if (forced && forced[0] && !encode_find_codec(ctx, type, true)) {
            ctx->priv->failed = true;
            free_context(ctx);
            return nullptr;
        }
    }
    encode_priv *p = ctx->priv;
    p->muxer = avformat_alloc_context();
    qv_assert(p->muxer);
    p->muxer->oformat = ctx->oformat;
    char *url = qv_get_user_path(ctx, global, ctx->filename);
    p->muxer->url = av_strdup(url);
    return ctx;
}

double encode_lavc_join_pts(encode_lavc_context *ctx, qv_log *log, double pts, double advance)
{
    if (ctx->options->rawts)
        return pts;
    pthread_mutex_lock(&ctx->lock);
    if (ctx->discontinuity_pts_offset == QV_NOPTS_VALUE) {
        ctx->discontinuity_pts_offset = ctx->next_in_pts - pts;
    } else if (fabs(pts + ctx->discontinuity_pts_offset - ctx->next_in_pts) > 30) {
        QV_WARN(log, "detected an unexpected discontinuity (pts jumped by %f seconds)\n",
                pts + ctx->discontinuity_pts_offset - ctx->next_in_pts);
        ctx->discontinuity_pts_offset = ctx->next_in_pts - pts;
    }
    double outpts = pts + ctx->discontinuity_pts_offset;
    ctx->next_in_pts = QV_MAX(ctx->next_in_pts, outpts + advance);
    pthread_mutex_unlock(&ctx->lock);
    return outpts;
}

void encode_lavc_discontinuity(encode_lavc_context *ctx)
{
    if (!ctx)
        return;
    pthread_mutex_lock(&ctx->lock);
    ctx->discontinuity_pts_offset = QV_NOPTS_VALUE;
    pthread_mutex_unlock(&ctx->lock);
}

bool encode_lavc_didfail(encode_lavc_context *ctx)
{
    if (!ctx)
        return false;
    pthread_mutex_lock(&ctx->lock);
    bool failed = ctx->priv->failed;
    pthread_mutex_unlock(&ctx->lock);
    return failed;
}

void encode_lavc_set_metadata(encode_lavc_context *ctx, qv_tags *metadata)
{
    encode_opts *o = ctx->options;
    encode_priv *p = ctx->priv;
    pthread_mutex_lock(&ctx->lock);
    ta_free(p->metadata);
    p->metadata = o->copy_metadata && metadata ? qv_tags_dup(ctx, metadata) : ta_xnew(ctx, qv_tags);
    for (int n = 0; o->set_metadata && o->set_metadata[n] && o->set_metadata[n + 1]; n += 2) {
        QV_VERBOSE(ctx->log, "setting metadata value '%s' for key '%s'\n", o->set_metadata[n + 1], o->set_metadata[n]);
        qv_tags_set_str(p->metadata, o->set_metadata[n], o->set_metadata[n + 1]);
    }
    for (int n = 0; o->remove_metadata && o->remove_metadata[n]; n++) {
        QV_VERBOSE(ctx->log, "removing metadata key '%s'\n", o->remove_metadata[n]);
        qv_tags_remove_str(p->metadata, o->remove_metadata[n]);
    }
    pthread_mutex_unlock(&ctx->lock);
}

static mux_stream *find_stream(encode_priv *p, enum AVMediaType type)
{
    for (int n = 0; n < p->num_streams; n++) {
        if (p->streams[n]->codec_type == type)
            return p->streams[n];
    }
    return nullptr;
}

void encode_lavc_expect_stream(encode_lavc_context *ctx, enum stream_type type)
{
    encode_priv *p = ctx->priv;
    enum AVMediaType codec_type = qv_to_av_stream_type(type);
    pthread_mutex_lock(&ctx->lock);
    if (find_stream(p, codec_type)) {
        pthread_mutex_unlock(&ctx->lock);
        return;
    }
    if (p->header_written) {
        QV_ERR(ctx->log, "Cannot add a stream during encoding.\n");
        p->failed = true;
        pthread_mutex_unlock(&ctx->lock);
        return;
    }
    mux_stream *s = ta_xnew(p, mux_stream);
    s->index = p->num_streams;
    s->name = ta_xasprintf(s, "%s", stream_type_name(type));
    s->codec_type = codec_type;
    QV_TARRAY_APPEND(p, p->streams, p->num_streams, s);
    pthread_mutex_unlock(&ctx->lock);
}

bool encode_lavc_stream_type_ok(encode_lavc_context *ctx, enum stream_type type)
{
    const char *forced = type == SH_VIDEO ? ctx->options->vcodec : ctx->options->acodec;
    if (forced && forced[0])
        return true;
    return encode_find_codec(ctx, type, false) != nullptr;
}

// Opens the file and writes the header once every declared stream has its
// encoder. Called with the lock held.
static void maybe_init_muxer(encode_lavc_context *ctx)
{
    encode_priv *p = ctx->priv;
    if (p->header_written || p->failed)
        return;
    for (int n = 0; n < p->num_streams; n++) {
        if (!p->streams[n]->st)
            return;
    }
    if (!(p->muxer->oformat->flags & AVFMT_NOFILE)) {
        QV_INFO(ctx->log, "Opening output file: %s\n", p->muxer->url);
        if (avio_open(&p->muxer->pb, p->muxer->url, AVIO_FLAG_WRITE) < 0) {
            QV_FATAL(ctx->log, "could not open '%s'\n", p->muxer->url);
            p->failed = true;
            return;
        }
    }
    p->t0 = qv_time_sec();
    QV_INFO(ctx->log, "Opening muxer: %s [%s]\n", p->muxer->oformat->long_name, p->muxer->oformat->name);
    if (p->metadata) {
        for (int n = 0; n < p->metadata->num_keys; n++)
            av_dict_set(&p->muxer->metadata, p->metadata->keys[n], p->metadata->values[n], 0);
    }
    AVDictionary *opts = nullptr;
    for (int n = 0; ctx->options->fopts && ctx->options->fopts[n] && ctx->options->fopts[n + 1]; n += 2)
        av_dict_set(&opts, ctx->options->fopts[n], ctx->options->fopts[n + 1], 0);
    if (avformat_write_header(p->muxer, &opts) < 0) {
        QV_FATAL(ctx->log, "Failed to initialize muxer.\n");
        p->failed = true;
    } else {
        p->header_written = true;
    }
    const AVDictionaryEntry *e = nullptr;
    while ((e = av_dict_get(opts, "", e, AV_DICT_IGNORE_SUFFIX)))
        QV_WARN(ctx->log, "ofopts: key '%s' not found.\n", e->key);
    av_dict_free(&opts);
}

bool encode_attach_stream(encode_lavc_context *ctx, encoder_context *enc)
{
    encode_priv *p = ctx->priv;
    pthread_mutex_lock(&ctx->lock);
    bool ok = false;
    mux_stream *s = find_stream(p, enc->type);
    if (!s) {
        QV_ERR(ctx->log, "Cannot add a stream at runtime.\n");
    } else if (s->st) {
        QV_ERR(ctx->log, "Encoder was reinitialized; this is not allowed.\n");
    } else {
        s->st = avformat_new_stream(p->muxer, nullptr);
        qv_assert(s->st);
        s->st->time_base = enc->encoder->time_base;
        s->encoder_timebase = enc->encoder->time_base;
        if (enc->type == AVMEDIA_TYPE_VIDEO)
            s->st->sample_aspect_ratio = enc->encoder->sample_aspect_ratio;
        avcodec_parameters_copy(s->st->codecpar, enc->info);
        enc->mux_stream = s->st;
        maybe_init_muxer(ctx);
        ok = true;
    }
    pthread_mutex_unlock(&ctx->lock);
    return ok;
}

void encode_write_packet(encoder_context *enc, AVPacket *pkt)
{
    encode_lavc_context *ctx = enc->encode_lavc_ctx;
    encode_priv *p = ctx->priv;
    pthread_mutex_lock(&ctx->lock);
    if (p->failed) {
        pthread_mutex_unlock(&ctx->lock);
        return;
    }
    if (!p->header_written) {
        QV_ERR(ctx->log, "Encoder trying to write packet before muxer was initialized.\n");
        p->failed = true;
        pthread_mutex_unlock(&ctx->lock);
        return;
    }
    pkt->stream_index = enc->mux_stream->index;
    av_packet_rescale_ts(pkt, enc->encoder->time_base, enc->mux_stream->time_base);
    if (enc->type == AVMEDIA_TYPE_VIDEO) {
        p->vbytes += pkt->size;
        p->frames += 1;
    } else {
        p->abytes += pkt->size;
        p->audioseconds += pkt->duration * av_q2d(enc->mux_stream->time_base);
    }
    if (av_interleaved_write_frame(p->muxer, pkt) < 0) {
        QV_ERR(ctx->log, "Writing packet failed.\n");
        p->failed = true;
    }
    pthread_mutex_unlock(&ctx->lock);
}

AVRational encoder_get_mux_timebase_unlocked(encoder_context *p)
{
    return p->mux_stream->time_base;
}

bool encode_lavc_free(encode_lavc_context *ctx)
{
    if (!ctx)
        return true;
    encode_priv *p = ctx->priv;
    if (!p->failed) {
        if (p->header_written) {
            if (av_write_trailer(p->muxer) < 0)
                QV_ERR(ctx->log, "error writing trailer\n");
            QV_INFO(ctx->log, "video: encoded %lld bytes\n", (long long)p->vbytes);
            QV_INFO(ctx->log, "audio: encoded %lld bytes\n", (long long)p->abytes);
            long long size = p->muxer->pb ? (long long)avio_size(p->muxer->pb) : 0;
            QV_INFO(ctx->log, "muxing overhead %lld bytes\n", size - (long long)(p->vbytes + p->abytes));
        } else {
            QV_FATAL(ctx->log, "no data written to target file\n");
            p->failed = true;
        }
    }
    if (p->muxer && p->muxer->pb && avio_closep(&p->muxer->pb) < 0 && !p->failed) {
        QV_ERR(ctx->log, "Closing file failed\n");
        p->failed = true;
    }
    bool ok = !p->failed;
    free_context(ctx);
    return ok;
}

int encode_lavc_getstatus(encode_lavc_context *ctx, char *buf, int bufsize, float relative_position)
{
    if (!ctx)
        return -1;
    encode_priv *p = ctx->priv;
    pthread_mutex_lock(&ctx->lock);
    if (p->failed) {
        snprintf(buf, bufsize, "(failed)\n");
        pthread_mutex_unlock(&ctx->lock);
        return 0;
    }
    double f = QV_MAX(relative_position, 0.0001);
    double elapsed = p->header_written ? qv_time_sec() - p->t0 : 0;
    double minutes = elapsed / 60.0 * (1 - f) / f;
    double megabytes = p->muxer && p->muxer->pb ? avio_size(p->muxer->pb) / 1048576.0 / f : 0;
    if (p->frames > 0) {
        snprintf(buf, bufsize, "{%.1fmin %.1ffps %.1fMB}", minutes, elapsed > 0 ? p->frames / elapsed : 0.0,
                 megabytes);
    } else if (p->audioseconds > 0) {
        snprintf(buf, bufsize, "{%.1fmin %.2fx %.1fMB}", minutes, elapsed > 0 ? p->audioseconds / elapsed : 0.0,
                 megabytes);
    } else {
        snprintf(buf, bufsize, "{%.1fmin %.1fMB}", minutes, megabytes);
    }
    pthread_mutex_unlock(&ctx->lock);
    return 0;
}

void encoder_update_log(qov_global *global)
{
    encode_opts *o = (encode_opts *)qv_get_config_group(nullptr, global, &encode_config);
    const char *f = o->file;
    if (f && (strcmp(f, "-") == 0 || strcmp(f, "/dev/stdout") == 0 || strcmp(f, "pipe:") == 0 ||
              strcmp(f, "pipe:1") == 0))
        qv_msg_force_stderr(global, true);
    ta_free(o);
}
