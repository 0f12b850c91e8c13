// The cache snapshot for the player and the per-type bitrate statistics.
#include "demux/cache.h"
#include "demux/demux_internal.h"
#include "misc/qv_assert.h"

static double min_set(double a, double b)
{
    return a == QV_NOPTS_VALUE ? b : b == QV_NOPTS_VALUE ? a : QV_MIN(a, b);
}

static void reset_reader_state(demux_shared *in, demux_reader_state *r)
{
    *r = {};
    r->eof = in->eof;
    r->total_bytes = in->total_bytes;
    r->file_cache_bytes = in->cache ? (int64_t)demux_cache_get_size(in->cache) : -1;
    r->seeking = in->seek_in_progress_pts;
    r->low_level_seeks = in->low_level_seeks;
    r->byte_level_seeks = in->byte_level_seeks;
    r->ts_last = in->last_read_ts;
    r->bytes_per_second = in->bytes_per_second;
    r->cache_duration = -1;
    r->reader_pts = r->cache_end = QV_NOPTS_VALUE;
    for (auto &t : r->per_type)
        t = {-1, QV_NOPTS_VALUE, QV_NOPTS_VALUE};
}

// The type whose entry describes the whole: video, else audio, else subtitles.
static int choose_type(const demux_reader_state *r)
{
    int t = SH_VIDEO;
    double a = r->per_type[SH_AUDIO].cache_duration;
    if (r->per_type[SH_VIDEO].cache_duration < 0 || (a >= 0 && a <= r->per_type[SH_VIDEO].cache_duration))
        t = SH_AUDIO;
    double s = r->per_type[SH_SUB].cache_duration;
    if (r->per_type[t].cache_duration < 0 || (s >= 0 && s <= r->per_type[t].cache_duration && s != 0))
        t = SH_SUB;
    return t;
}

static bool collect_streams(demux_shared *in, demux_reader_state *r)
{
    bool any_packets = false;
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        r->fw_bytes += (int64_t)demux_bytes_ahead(ds);
        if (!ds->reads_ahead || (ds->eof && !ds->queue->head) || ds->never_eof)
            continue;
        r->underrun |= !ds->reader_head && !ds->eof && !ds->is_still_image;
        any_packets |= !!ds->reader_head;
        auto &t = r->per_type[ds->type];
        t.reader_pts = min_set(t.reader_pts, ds->reader_pts);
        t.cache_end = min_set(t.cache_end, ds->queue->last_ts);
        t.cache_duration = -1;
        if (ds->reader_pts != QV_NOPTS_VALUE && ds->queue->last_ts != QV_NOPTS_VALUE &&
            ds->reader_pts <= ds->queue->last_ts)
            t.cache_duration = ds->queue->last_ts - ds->reader_pts;
    }
    return any_packets;
}

static void add_seek_ranges(demux_shared *in, demux_reader_state *r)
{
    for (int n = 0; n < QV_MIN(in->num_ranges, MAX_SEEK_RANGES); n++) {
        cached_range *range = in->ranges[n];
        if (range->seek_start == QV_NOPTS_VALUE)
            continue;
        r->seek_ranges[r->num_seek_ranges++] = {demux_ts_add(range->seek_start, in->ts_offset),
                                                demux_ts_add(range->seek_end, in->ts_offset)};
        r->bof_cached |= range->is_bof;
        r->eof_cached |= range->is_eof;
    }
}

void demux_get_reader_state(demuxer *demuxer, demux_reader_state *r)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_user);
    pthread_mutex_lock(&in->lock);
    reset_reader_state(in, r);
    bool any_packets = collect_streams(in, r);
    int t = choose_type(r);
    r->cache_duration = r->per_type[t].cache_duration;
    r->reader_pts = r->per_type[t].reader_pts;
    r->cache_end = r->per_type[t].cache_end;
    if (in->reading || r->underrun) {
        r->idle = r->eof;
        r->underrun = r->underrun && !r->eof && in->threading;
    } else {
        r->idle = true;
        r->underrun = false;
    }
    r->reader_pts = demux_ts_add(r->reader_pts, in->ts_offset);
    r->cache_end = demux_ts_add(r->cache_end, in->ts_offset);
    if (r->reader_pts != QV_NOPTS_VALUE && r->cache_end != QV_NOPTS_VALUE && r->reader_pts <= r->cache_end)
        r->cache_duration = r->cache_end - r->reader_pts;
    if (!any_packets || in->seeking)
        r->cache_duration = 0;
    add_seek_ranges(in, r);
    pthread_mutex_unlock(&in->lock);
}

void demux_get_bitrate_stats(demuxer *demuxer, double *rates)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_user);
    pthread_mutex_lock(&in->lock);
    for (int n = 0; n < SH_TYPE_COUNT; n++)
        rates[n] = -1;
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        if (ds->selected && ds->bitrate >= 0)
            rates[ds->type] = QV_MAX(0, rates[ds->type]) + ds->bitrate;
    }
    pthread_mutex_unlock(&in->lock);
}
