// The libavformat demuxer's reading, seeking, byte-stream callbacks, nested
// opens and closing.
#include <errno.h>
#include <math.h>
#include <string.h>

#include <initializer_list>

#include "common/av_common.h"
#include "common/common.h"
#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux_lavf.h"
#include "misc/thread_tools.h"
#include "stream/lavf_dict.h"
#include "stream/stream.h"
#include "ta/ta.h"

static void linearize(demuxer *demuxer, lavf_stream_entry *info, demux_packet *dp, lavf_state *priv)
{
    if (info->ts_offset) {
        if (dp->pts != QV_NOPTS_VALUE)
            dp->pts += info->ts_offset;
        if (dp->dts != QV_NOPTS_VALUE)
            dp->dts += info->ts_offset;
    }
    double ts = dp->pts != QV_NOPTS_VALUE ? dp->pts : dp->dts;
    if (ts == QV_NOPTS_VALUE)
        return;
    if (dp->keyframe) {
        if (info->highest_pts != QV_NOPTS_VALUE && ts < info->highest_pts) {
            QV_WARN(demuxer->log, "Linearizing discontinuity: %f -> %f\n", ts, info->highest_pts);
            double diff = info->highest_pts - ts;
            if (dp->pts != QV_NOPTS_VALUE)
                dp->pts += diff;
            if (dp->dts != QV_NOPTS_VALUE)
                dp->dts += diff;
            ts += diff;
            info->ts_offset += diff;
            priv->timestamps_fixed = true;
        }
        info->last_key_pts = ts;
    }
    info->highest_pts = info->highest_pts == QV_NOPTS_VALUE ? ts : QV_MAX(info->highest_pts, ts);
}

// A packet that does not start where the one before ended starts there.
static void make_contiguous(demuxer *demuxer, lavf_stream_entry *info, demux_packet *dp)
{
    if (dp->pts == QV_NOPTS_VALUE)
        return;
    if (info->next_pts != QV_NOPTS_VALUE && fabs(dp->pts - info->next_pts) > 0.001) {
        QV_DBG(demuxer->log, "Packet time %f is not the end of the packet before; using %f.\n", dp->pts,
               info->next_pts);
        dp->pts = dp->dts = info->next_pts;
    }
    info->next_pts = dp->duration > 0 ? dp->pts + dp->duration : QV_NOPTS_VALUE;
}

static bool read_error(demuxer *demuxer, lavf_state *priv, int r)
{
    if (r == AVERROR_EOF)
        return false;
    char err[128];
    av_strerror(r, err, sizeof(err));
    QV_WARN(demuxer->log, "error reading packet: %s.\n", err);
    if (priv->retry_count >= 10) {
        QV_ERR(demuxer->log, "...treating it as fatal error.\n");
        return false;
    }
    priv->retry_count++;
    return true;
}

static bool demux_lavf_read_packet(demuxer *demuxer, demux_packet **out)
{
    lavf_state *priv = (lavf_state *)demuxer->priv;
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        abort();
    int r = av_read_frame(priv->avfc, pkt);
    lavf_update_read_stats(demuxer);
    if (r < 0) {
        av_packet_free(&pkt);
        return read_error(demuxer, priv, r);
    }
    priv->retry_count = 0;
    lavf_add_new_streams(demuxer);
    if (priv->avfc->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED) {
        qv_tags_move_from_av_dictionary(demuxer->metadata, &priv->avfc->metadata);
        priv->avfc->event_flags = 0;
        demux_metadata_changed(demuxer);
    }
    if (pkt->stream_index < 0 || pkt->stream_index >= priv->num_streams) {
        av_packet_free(&pkt);
        return true;
    }
    lavf_stream_entry *info = &priv->streams[pkt->stream_index];
    sh_stream *sh = info->sh;
    AVStream *st = priv->avfc->streams[pkt->stream_index];
    if (!sh || !demux_stream_is_selected(sh) ||
        (sh->is_image && priv->hack.single_frame_image && pkt->pos != 0)) {
        av_packet_free(&pkt);
        return true;
    }
    demux_packet *dp = new_demux_packet_from_avpacket(demuxer->packet_pool, pkt);
    if (!dp) {
        av_packet_free(&pkt);
        return true;
    }
    if (priv->pcm_hack_stream == st && !priv->pcm_hack_packet_size)
        priv->pcm_hack_packet_size = pkt->size;
    dp->pts = qv_pts_from_av(pkt->pts, &st->time_base);
    dp->dts = qv_pts_from_av(pkt->dts, &st->time_base);
    dp->duration = pkt->duration * av_q2d(st->time_base);
    dp->pos = priv->hack.no_byte_positions ? -1 : pkt->pos;
    dp->keyframe = pkt->flags & AV_PKT_FLAG_KEY;
    dp->is_wrapped_avframe = st->codecpar->codec_id == AV_CODEC_ID_WRAPPED_AVFRAME;
    dp->stream = sh->index;
    if (priv->linearize)
        linearize(demuxer, info, dp, priv);
    if (priv->hack.contiguous_timestamps)
        make_contiguous(demuxer, info, dp);
    if (st->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) {
        st->event_flags = 0;
        qv_tags *tags = ta_xnew(nullptr, qv_tags);
        qv_tags_move_from_av_dictionary(tags, &st->metadata);
        demux_stream_tags_changed(demuxer, sh, tags, dp->pts != QV_NOPTS_VALUE ? dp->pts : dp->dts);
    }
    av_packet_free(&pkt);
    *out = dp;
    return true;
}

// Snaps a time seek on the one PCM stream to whole first-packet sizes.
static int pcm_seek_stream(demuxer *demuxer, lavf_state *priv, int64_t *pos, int flags)
{
    if (priv->pcm_hack_stream && !priv->pcm_hack_packet_size) {
        demux_packet *pkt = nullptr;
        if (demux_lavf_read_packet(demuxer, &pkt) && pkt)
            free_demux_packet(pkt);
    }
    AVStream *st = priv->pcm_hack_stream;
    if (!st || !priv->pcm_hack_packet_size || (flags & AVSEEK_FLAG_BYTE))
        return -1;
    int samples = priv->pcm_hack_packet_size / st->codecpar->block_align;
    if (samples < 1)
        return -1;
    QV_VERBOSE(demuxer->log, "using bullshit libavformat PCM seek hack\n");
    int64_t p = (int64_t)(((double)*pos / AV_TIME_BASE) / av_q2d(st->time_base));
    *pos = p / samples * samples;
    return st->index;
}

static void demux_seek_lavf(demuxer *demuxer, double seek_pts, int flags)
{
    lavf_state *priv = (lavf_state *)demuxer->priv;
    if (priv->timestamps_fixed) {
        QV_WARN(demuxer->log, "Some timestamps returned by the demuxer were linearized. A low level seek was "
                              "requested; this won't work due to restrictions in libavformat's API. You may have "
                              "more luck by enabling or enlarging the qov cache.\n");
    }
    if (priv->linearize < 0)
        priv->linearize = 0;
    // After a seek the first packet's own time is taken again.
    for (int n = 0; n < priv->num_streams; n++)
        priv->streams[n].next_pts = QV_NOPTS_VALUE;
    int avsflags = flags & DEMUX_SEEK_FORWARD ? 0 : AVSEEK_FLAG_BACKWARD;
    int64_t pos;
    if (flags & DEMUX_SEEK_FRACTION) {
        int64_t size = priv->stream ? stream_get_size(priv->stream) : -1;
        if (size > 0 && demuxer->timestamps_may_reset && !(priv->avif_flags & AVFMT_NO_BYTE_SEEK)) {
            avsflags |= AVSEEK_FLAG_BYTE;
            pos = (int64_t)(size * seek_pts);
        } else if (priv->avfc->duration != 0 && priv->avfc->duration != AV_NOPTS_VALUE) {
            pos = (int64_t)(seek_pts * priv->avfc->duration);
        } else {
            pos = 0;
        }
    } else {
        if (!(flags & DEMUX_SEEK_FORWARD))
            seek_pts -= priv->max_seek_preroll;
        pos = (int64_t)(seek_pts * AV_TIME_BASE);
    }
    int stream_index = pcm_seek_stream(demuxer, priv, &pos, avsflags);
    int r = av_seek_frame(priv->avfc, stream_index, pos, avsflags);
    if (r < 0 && (avsflags & AVSEEK_FLAG_BACKWARD))
        r = av_seek_frame(priv->avfc, stream_index, pos, avsflags & ~AVSEEK_FLAG_BACKWARD);
    if (r < 0) {
        char err[180];
        av_strerror(r, err, sizeof(err));
        QV_VERBOSE(demuxer->log, "Seek failed (%s)\n", err);
    }
    lavf_update_read_stats(demuxer);
}

int lavf_io_read(void *opaque, uint8_t *buf, int size)
{
    demuxer *demuxer = (struct demuxer *)opaque;
    lavf_state *priv = (lavf_state *)demuxer->priv;
    if (!priv->stream)
        return 0;
    int ret = stream_read_partial(priv->stream, buf, size);
    QV_TRACE(demuxer->log, "%d=qv_read(%p, %p, %d), pos: %lld, eof:%d\n", ret, (void *)priv->stream, buf, size,
             (long long)stream_tell(priv->stream), (int)priv->stream->eof);
    return ret ? ret : AVERROR_EOF;
}

int64_t lavf_io_seek(void *opaque, int64_t pos, int whence)
{
    demuxer *demuxer = (struct demuxer *)opaque;
    lavf_state *priv = (lavf_state *)demuxer->priv;
    stream *s = priv->stream;
    if (!s)
        return -1;
    whence &= ~AVSEEK_FORCE;
    static const char *const names[] = {"set", "cur", "end"};
    QV_TRACE(demuxer->log, "qv_seek(%p, %lld, %s)\n", (void *)s, (long long)pos,
             whence == AVSEEK_SIZE ? "size" : whence >= 0 && whence <= 2 ? names[whence] : "?");
    int64_t size = stream_get_size(s);
    if (whence == AVSEEK_SIZE)
        return size < 0 ? -1 : size;
    if (whence == SEEK_END) {
        if (size < 0)
            return -1;
        pos += size;
    } else if (whence == SEEK_CUR) {
        pos += stream_tell(s);
    } else if (whence != SEEK_SET) {
        return -1;
    }
    if (pos < 0)
        return -1;
    int64_t current = stream_tell(s);
    if (!stream_seek(s, pos)) {
        stream_seek(s, current);
        return -1;
    }
    return pos;
}

int64_t lavf_io_read_seek(void *opaque, int stream_idx, int64_t ts, int flags)
{
    demuxer *demuxer = (struct demuxer *)opaque;
    lavf_state *priv = (lavf_state *)demuxer->priv;
    if (!priv->stream)
        return AVERROR(ENOSYS);
    stream_time_seek cmd = {.stream_index = stream_idx, .timestamp = ts, .flags = flags};
    if (stream_control(priv->stream, STREAM_CMD_TIME_SEEK, &cmd) == 1) {
        stream_drop_buffers(priv->stream);
        return 0;
    }
    return AVERROR(ENOSYS);
}

int lavf_interrupt_cb(void *opaque)
{
    return demux_cancel_test((struct demuxer *)opaque);
}

bool lavf_nested_option_is_host_bound(const char *key)
{
    return !strcmp(key, "cookies") || !strcmp(key, "headers");
}

bool lavf_same_host(const char *a, const char *b)
{
    char host_a[1024] = "", host_b[1024] = "";
    av_url_split(nullptr, 0, nullptr, 0, host_a, sizeof(host_a), nullptr, nullptr, 0, a);
    av_url_split(nullptr, 0, nullptr, 0, host_b, sizeof(host_b), nullptr, nullptr, 0, b);
    return !strcasecmp(host_a, host_b);
}

// Copies the options the source was opened with into a nested open's
// options. Cookies and header lines stay with the host they were given
// for: a playlist may name segments or keys on any host.
static void propagate_options(demuxer *demuxer, lavf_state *priv, const char *url, AVDictionary **opts)
{
    bool same_host = lavf_same_host(priv->lavf_url, url);
    if (!same_host) {
        for (const char *key : {"cookies", "headers"}) {
            if (av_dict_get(*opts, key, nullptr, 0))
                QV_TRACE(demuxer->log, "Not sending nested option '%s' to another host\n", key);
            av_dict_set(opts, key, nullptr, 0);
        }
    }
    if (!priv->opts->propagate_opts)
        return;
    AVDictionaryEntry *e = nullptr;
    while ((e = av_dict_get(priv->open_options, "", e, AV_DICT_IGNORE_SUFFIX))) {
        if (av_dict_get(*opts, e->key, nullptr, 0) || (!same_host && lavf_nested_option_is_host_bound(e->key))) {
            QV_TRACE(demuxer->log, "Skipping nested option: '%s'\n", e->key);
            continue;
        }
        QV_TRACE(demuxer->log, "Nested option: '%s'='%s'\n", e->key, qv_avopt_value_for_log(e->key, e->value));
        av_dict_set(opts, e->key, e->value, 0);
    }
}

int lavf_nested_io_open(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **opts)
{
    demuxer *demuxer = (struct demuxer *)s->opaque;
    lavf_state *priv = (lavf_state *)demuxer->priv;
    if (opts)
        propagate_options(demuxer, priv, url, opts);
    int r = priv->saved_io_open(s, pb, url, flags, opts);
    if (r < 0)
        return r;
    if (opts)
        qv_avdict_print_unset(demuxer->log, QV_MSGL_TRACE, *opts);
    lavf_nested_io entry = {.io = *pb, .bytes_reported = 0};
    QV_TARRAY_APPEND(priv, priv->nested_ios, priv->num_nested, entry);
    return r;
}

int lavf_nested_io_close2(AVFormatContext *s, AVIOContext *pb)
{
    demuxer *demuxer = (struct demuxer *)s->opaque;
    lavf_state *priv = (lavf_state *)demuxer->priv;
    for (int n = 0; n < priv->num_nested; n++) {
        if (priv->nested_ios[n].io == pb) {
            memmove(&priv->nested_ios[n], &priv->nested_ios[n + 1],
                    (priv->num_nested - n - 1) * sizeof(priv->nested_ios[0]));
            priv->num_nested--;
            break;
        }
    }
    return priv->saved_io_close2(s, pb);
}

int lavf_block_io_open(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **opts)
{
    (void)pb, (void)flags, (void)opts;
    demuxer *demuxer = (struct demuxer *)s->opaque;
    QV_ERR(demuxer->log, "Not opening '%s' due to --access-references=no.\n", url);
    return AVERROR(EACCES);
}

void lavf_update_read_stats(demuxer *demuxer)
{
    lavf_state *priv = (lavf_state *)demuxer->priv;
    for (int n = 0; n < priv->num_nested; n++) {
        lavf_nested_io *e = &priv->nested_ios[n];
        int64_t cur = e->io->bytes_read;
        demux_report_unbuffered_read_bytes(demuxer, cur - e->bytes_reported);
        e->bytes_reported = cur;
    }
}

static void demux_drop_buffers_lavf(demuxer *demuxer)
{
    lavf_state *priv = (lavf_state *)demuxer->priv;
    av_seek_frame(priv->avfc, -1, 0, AVSEEK_FLAG_BACKWARD);
    demux_flush(demuxer);
    if (priv->stream)
        stream_drop_buffers(priv->stream);
    if (priv->avfc->pb)
        avio_flush(priv->avfc->pb);
    avformat_flush(priv->avfc);
}

static void demux_close_lavf(demuxer *demuxer)
{
    lavf_state *priv = (lavf_state *)demuxer->priv;
    if (!priv)
        return;
    if (priv->avfc) {
        AVIOContext *leaking = priv->avfc->pb;
        avformat_close_input(&priv->avfc);
        if (priv->num_nested == 1 && priv->nested_ios[0].io == leaking)
            priv->num_nested = 0;
        if (priv->num_nested)
            QV_WARN(demuxer->log, "Leaking %d nested connections (FFmpeg bug).\n", priv->num_nested);
    }
    if (priv->pb)
        av_freep(&priv->pb->buffer);
    avio_context_free(&priv->pb);
    for (int n = 0; n < priv->num_streams; n++) {
        if (priv->streams[n].sh)
            avcodec_parameters_free(&priv->streams[n].sh->codec->lav_codecpar);
    }
    if (priv->owns_stream)
        free_stream(priv->stream);
    av_dict_free(&priv->open_options);
    ta_free(priv);
    demuxer->priv = nullptr;
}

const struct demuxer_desc demuxer_desc_lavf = {
    .name = "lavf",
    .desc = "libavformat",
    .open = lavf_open_entry,
    .read_packet = demux_lavf_read_packet,
    .drop_buffers = demux_drop_buffers_lavf,
    .close = demux_close_lavf,
    .seek = demux_seek_lavf,
    .switched_tracks = demux_lavf_switched_tracks,
};
