// Properties of the opened source and its demuxer: names, sizes and byte
// positions, seekability, the read-ahead cache and the bitrate estimates.
#include <math.h>

#include "common/common.h"
#include "demux/demux.h"
#include "misc/node.h"
#include "misc/path_utils.h"
#include "player/command.h"
#include "player/play.h"
#include "player/properties.h"

static QVContext *qv_ctx(void *ctx)
{
    return (QVContext *)ctx;
}

static demuxer *ctx_demuxer(void *ctx)
{
    return qv_ctx(ctx)->demuxer;
}

static int prop_stream_open_filename(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->stream_open_filename || !qvctx->playing)
        return PROP_RESULT_UNAVAILABLE;
    switch (action) {
    case PROP_ACTION_SET: {
        if (qvctx->demuxer)
            return PROP_RESULT_ERROR;
        ta_free(qvctx->stream_open_filename);
        qvctx->stream_open_filename = ta_xstrdup(nullptr, *(char **)arg);
        qv_notify_property(qvctx, "stream-open-filename");
        return PROP_RESULT_OK;
    }
    case PROP_ACTION_GET_TYPE:
    case PROP_ACTION_GET: {
        char *path = qv_normalize_path(nullptr, qvctx->stream_open_filename);
        int r = m_property_strdup_ro(action, arg, path);
        ta_free(path);
        return r;
    }
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

// file-size and stream-end: the byte size, printed as a size text.
static int prop_file_size(void *ctx, m_property *, int action, void *arg)
{
    demuxer *d = ctx_demuxer(ctx);
    if (!d || d->filesize < 0)
        return PROP_RESULT_UNAVAILABLE;
    if (action == PROP_ACTION_PRINT) {
        *(char **)arg = format_file_size(d->filesize);
        return PROP_RESULT_OK;
    }
    return m_property_int64_ro(action, arg, d->filesize);
}

static int prop_stream_path(void *ctx, m_property *, int action, void *arg)
{
    demuxer *d = ctx_demuxer(ctx);
    if (!d || !d->filename)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_strdup_ro(action, arg, d->filename);
}

static int prop_current_demuxer(void *ctx, m_property *, int action, void *arg)
{
    demuxer *d = ctx_demuxer(ctx);
    if (!d)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_strdup_ro(action, arg, d->desc->name);
}

static int prop_file_format(void *ctx, m_property *, int action, void *arg)
{
    demuxer *d = ctx_demuxer(ctx);
    if (!d)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_strdup_ro(action, arg, d->filetype ? d->filetype : d->desc->name);
}

static int prop_stream_pos(void *ctx, m_property *, int action, void *arg)
{
    demuxer *d = ctx_demuxer(ctx);
    if (!d || d->filepos < 0)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int64_ro(action, arg, d->filepos);
}

static int prop_demuxer_flag(void *ctx, m_property *prop, int action, void *arg)
{
    demuxer *d = ctx_demuxer(ctx);
    if (!d)
        return PROP_RESULT_UNAVAILABLE;
    const char *which = (const char *)prop->priv;
    bool v = which[0] == 'n' ? d->is_network : which[0] == 's' ? d->seekable : d->partially_seekable;
    return m_property_bool_ro(action, arg, v);
}

static int prop_demuxer_start_time(void *ctx, m_property *, int action, void *arg)
{
    demuxer *d = ctx_demuxer(ctx);
    if (!d)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_double_ro(action, arg, d->start_time);
}

// The cache values below come from one snapshot taken under the demuxer's lock.
static bool reader_state(void *ctx, demux_reader_state *s)
{
    demuxer *d = ctx_demuxer(ctx);
    if (!d)
        return false;
    demux_get_reader_state(d, s);
    return true;
}

static int prop_cache_speed(void *ctx, m_property *, int action, void *arg)
{
    demux_reader_state s;
    if (!reader_state(ctx, &s))
        return PROP_RESULT_UNAVAILABLE;
    if (action == PROP_ACTION_PRINT) {
        char *size = format_file_size(s.bytes_per_second);
        *(char **)arg = ta_xasprintf(nullptr, "%s/s", size);
        ta_free(size);
        return PROP_RESULT_OK;
    }
    return m_property_int64_ro(action, arg, s.bytes_per_second);
}

static int prop_cache_duration(void *ctx, m_property *, int action, void *arg)
{
    demux_reader_state s;
    if (!reader_state(ctx, &s) || s.cache_duration < 0)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_double_ro(action, arg, s.cache_duration);
}

static int prop_cache_time(void *ctx, m_property *, int action, void *arg)
{
    demux_reader_state s;
    if (!reader_state(ctx, &s) || s.cache_end == QV_NOPTS_VALUE)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_double_ro(action, arg, s.cache_end);
}

static int prop_cache_idle(void *ctx, m_property *, int action, void *arg)
{
    demux_reader_state s;
    if (!reader_state(ctx, &s))
        return PROP_RESULT_UNAVAILABLE;
    return m_property_bool_ro(action, arg, s.idle);
}

static void add_known_double(qov_node *map, const char *key, double v)
{
    if (v != QV_NOPTS_VALUE)
        node_map_add_double(map, key, v);
}

static void add_per_stream_state(qov_node *map, const demux_reader_state &s)
{
    static const char *const names[SH_TYPE_COUNT] = {"video", "audio", "subtitle"};
    qov_node *list = node_map_add(map, "ts-per-stream", QOV_FORMAT_NODE_ARRAY);
    for (int n = 0; n < SH_TYPE_COUNT; n++) {
        if (s.per_type[n].cache_duration == -1)
            continue;
        qov_node *item = node_array_add(list, QOV_FORMAT_NODE_MAP);
        node_map_add_string(item, "type", names[n]);
        node_map_add_double(item, "cache-duration", s.per_type[n].cache_duration);
        add_known_double(item, "reader-pts", s.per_type[n].reader_pts);
        add_known_double(item, "cache-end", s.per_type[n].cache_end);
    }
}

static void fill_cache_state(qov_node *r, const demux_reader_state &s)
{
    node_init(r, QOV_FORMAT_NODE_MAP, nullptr);
    add_known_double(r, "cache-end", s.cache_end);
    add_known_double(r, "reader-pts", s.reader_pts);
    if (s.cache_duration >= 0)
        node_map_add_double(r, "cache-duration", s.cache_duration);
    node_map_add_flag(r, "eof", s.eof);
    node_map_add_flag(r, "underrun", s.underrun);
    node_map_add_flag(r, "idle", s.idle);
    node_map_add_int64(r, "total-bytes", s.total_bytes);
    node_map_add_int64(r, "fw-bytes", s.fw_bytes);
    if (s.file_cache_bytes >= 0)
        node_map_add_int64(r, "file-cache-bytes", s.file_cache_bytes);
    if (s.bytes_per_second != 0)
        node_map_add_int64(r, "raw-input-rate", s.bytes_per_second);
    add_known_double(r, "debug-seeking", s.seeking);
    node_map_add_int64(r, "debug-low-level-seeks", s.low_level_seeks);
    node_map_add_int64(r, "debug-byte-level-seeks", s.byte_level_seeks);
    add_known_double(r, "debug-ts-last", s.ts_last);
    add_per_stream_state(r, s);
    node_map_add_flag(r, "bof-cached", s.bof_cached);
    node_map_add_flag(r, "eof-cached", s.eof_cached);
    qov_node *ranges = node_map_add(r, "seekable-ranges", QOV_FORMAT_NODE_ARRAY);
    for (int n = s.num_seek_ranges - 1; n >= 0; n--) {
        qov_node *range = node_array_add(ranges, QOV_FORMAT_NODE_MAP);
        node_map_add_double(range, "start", s.seek_ranges[n].start);
        node_map_add_double(range, "end", s.seek_ranges[n].end);
    }
}

static int prop_cache_state(void *ctx, m_property *, int action, void *arg)
{
    if (!ctx_demuxer(ctx))
        return PROP_RESULT_UNAVAILABLE;
    if (action == PROP_ACTION_GET_TYPE) {
        *(m_option *)arg = (m_option){.type = &m_option_type_node};
        return PROP_RESULT_OK;
    }
    if (action != PROP_ACTION_GET)
        return PROP_RESULT_NOT_IMPLEMENTED;
    demux_reader_state s;
    reader_state(ctx, &s);
    fill_cache_state((qov_node *)arg, s);
    return PROP_RESULT_OK;
}

static int prop_cache_buffering_state(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    int v = qvctx->playback_initialized ? qvctx->cache_buffer : -1;
    if (v < 0)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int_ro(action, arg, v);
}

// The bitrate in bits per second of the current stream of the row's type,
// from the stream's own demuxer when it has one; the demuxer measures bytes.
static double stream_bitrate(QVContext *qvctx, int type)
{
    track *t = qvctx->current_track[0][type];
    demuxer *d = t && t->demuxer ? t->demuxer : qvctx->demuxer;
    if (!d)
        return -1;
    double rates[SH_TYPE_COUNT];
    demux_get_bitrate_stats(d, rates);
    return rates[type] < 0 ? -1 : rates[type] * 8;
}

static int prop_bitrate(void *ctx, m_property *prop, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->demuxer)
        return PROP_RESULT_UNAVAILABLE;
    double rate = stream_bitrate(qvctx, (int)(intptr_t)prop->priv);
    if (rate < 0)
        return PROP_RESULT_UNAVAILABLE;
    if (action == PROP_ACTION_PRINT) {
        rate /= 1000;
        *(char **)arg = rate < 1000 ? ta_xasprintf(nullptr, "%.f kbps", rate)
                                    : ta_xasprintf(nullptr, "%.3f Mbps", rate / 1000.0);
        return PROP_RESULT_OK;
    }
    return m_property_int64_ro(action, arg, llrint(rate));
}

const m_property qv_demuxer_properties[] = {
    {.name = "stream-open-filename", .call = prop_stream_open_filename},
    {.name = "file-size", .call = prop_file_size},
    {.name = "stream-path", .call = prop_stream_path},
    {.name = "current-demuxer", .call = prop_current_demuxer},
    {.name = "file-format", .call = prop_file_format},
    {.name = "stream-pos", .call = prop_stream_pos},
    {.name = "stream-end", .call = prop_file_size},
    {.name = "cache-speed", .call = prop_cache_speed},
    {.name = "demuxer-cache-duration", .call = prop_cache_duration},
    {.name = "demuxer-cache-time", .call = prop_cache_time},
    {.name = "demuxer-cache-idle", .call = prop_cache_idle},
    {.name = "demuxer-start-time", .call = prop_demuxer_start_time},
    {.name = "demuxer-cache-state", .call = prop_cache_state},
    {.name = "cache-buffering-state", .call = prop_cache_buffering_state},
    {.name = "demuxer-via-network", .call = prop_demuxer_flag, .priv = (void *)"network"},
    {.name = "seekable", .call = prop_demuxer_flag, .priv = (void *)"seekable"},
    {.name = "partially-seekable", .call = prop_demuxer_flag, .priv = (void *)"partial"},
    {.name = "video-bitrate", .call = prop_bitrate, .priv = (void *)(intptr_t)SH_VIDEO},
    {.name = "audio-bitrate", .call = prop_bitrate, .priv = (void *)(intptr_t)SH_AUDIO},
    {.name = "sub-bitrate", .call = prop_bitrate, .priv = (void *)(intptr_t)SH_SUB},
    {},
};
