// Packet queues and readers: appending what the descriptor read, handing
// copies out to the player's readers, wakeups and closed-caption streams.
#include <inttypes.h>
#include <sys/types.h>

#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux_internal.h"
#include "demux/timeline.h"
#include "demux/packet_pool.h"
#include "misc/qv_assert.h"
#include "misc/thread_tools.h"
#include "ta/ta.h"

uint64_t demux_bytes_ahead(stream_reader *ds)
{
    if (!ds->reader_head)
        return 0;
    return ds->queue->bytes_appended - ds->reader_head->queue_offset;
}

void demux_wakeup_ds(stream_reader *ds)
{
    if (!ds->wakeup_pending)
        return;
    demux_shared *in = ds->in;
    if (ds->wakeup_cb)
        ds->wakeup_cb(ds->wakeup_ctx);
    else if (in->wakeup_cb)
        in->wakeup_cb(in->wakeup_ctx);
    ds->wakeup_pending = false;
    pthread_cond_signal(&in->wakeup);
}

void demux_mark_stream_eof(stream_reader *ds)
{
    if (ds->eof)
        return;
    ds->eof = true;
    demux_adjust_seek_range_on_packet(ds, nullptr);
    demux_back_see_packets(ds);
    demux_wakeup_ds(ds);
}

void demux_ds_clear_reader_state(stream_reader *ds, bool clear_back_state)
{
    ds->bitrate = -1;
    ds->reader_head = nullptr;
    ds->eof = false;
    ds->wakeup_pending = true;
    ds->reader_pts = QV_NOPTS_VALUE;
    ds->bitrate_ts = QV_NOPTS_VALUE;
    ds->bitrate_bytes = 0;
    ds->await_keyframe = false;
    ds->cover_sent = false;
    ds->returned_pos = -1;
    ds->returned_dts = QV_NOPTS_VALUE;
    ds->read_until = QV_NOPTS_VALUE;
    if (clear_back_state)
        demux_clear_back_state(ds);
}

// The time a packet counts at: DTS, else PTS; segment packets end at clip_end.
static double packet_ts(const demux_packet *dp)
{
    double ts = dp->dts == QV_NOPTS_VALUE ? dp->pts : dp->dts;
    if (dp->from_segment && dp->clip_end != QV_NOPTS_VALUE)
        ts = ts == QV_NOPTS_VALUE ? dp->clip_end : QV_MIN(ts, dp->clip_end);
    return ts;
}

// Drops packets that re-read data already handed out after a refresh seek;
// true when the packet was dropped.
static bool skip_refreshed(demux_shared *in, stream_reader *ds, demux_packet *dp)
{
    if (!ds->refreshing)
        return false;
    packet_queue *queue = ds->queue;
    if (queue->dts_increasing && dp->dts != QV_NOPTS_VALUE) {
        ds->refreshing = dp->dts < queue->last_dts;
    } else if (queue->pos_increasing && dp->pos >= 0) {
        ds->refreshing = dp->pos < queue->last_pos;
    } else {
        ds->refreshing = false;
        QV_WARN(in->d_thread->log, "stream %d: demux refreshing failed\n", ds->index);
    }
    demux_packet_pool_push(in->packet_pool, dp);
    return true;
}

static void fix_position(packet_queue *queue, demux_packet *dp)
{
    if (!dp->keyframe && queue->last_pos_fixed >= 0 && (dp->pos < 0 || dp->pos == queue->last_pos_fixed))
        dp->pos = queue->last_pos_fixed + 1;
    queue->last_pos_fixed = dp->pos;
}

static void update_monotonic_state(stream_reader *ds, packet_queue *queue, demux_packet *dp)
{
    bool pos_ok = dp->pos >= 0 && dp->pos > queue->last_pos;
    bool dts_ok = dp->dts != QV_NOPTS_VALUE && dp->dts > queue->last_dts;
    queue->pos_increasing &= pos_ok;
    queue->dts_increasing &= dts_ok;
    ds->all_pos_increasing &= pos_ok;
    ds->all_dts_increasing &= dts_ok;
    queue->last_pos = dp->pos;
    queue->last_dts = dp->dts;
}

void demux_queue_append(packet_queue *queue, demux_packet *dp, size_t size)
{
    dp->queue_offset = queue->bytes_appended;
    queue->bytes_appended += size;
    if (queue->tail)
        queue->tail->next = dp;
    else
        queue->head = dp;
    queue->tail = dp;
}

static void link_packet(demux_shared *in, packet_queue *queue, demux_packet *dp)
{
    size_t size = demux_packet_estimate_total_size(dp);
    in->total_bytes += size;
    demux_queue_append(queue, dp, size);
}

static void grow_duration(demux_shared *in, stream_reader *ds, double ts)
{
    if ((ds->type != SH_VIDEO && ds->type != SH_AUDIO) || ts == QV_NOPTS_VALUE)
        return;
    // A repeating timeline plays past its duration by design: it stays one period.
    if (timeline_has_fixed_duration(in->d_thread))
        return;
    if (in->max_av_ts != QV_NOPTS_VALUE && ts <= in->max_av_ts)
        return;
    in->max_av_ts = ts;
    demuxer *d = in->d_thread;
    if (ts - d->start_time > d->duration) {
        d->duration = ts - d->start_time;
        in->duration = d->duration;
        in->events |= DEMUX_CHANGED_DURATION;
    }
}

void demux_add_packet_locked(sh_stream *stream, demux_packet *dp)
{
    stream_reader *ds = stream ? stream->ds : nullptr;
    qv_assert(ds && ds->in);
    demux_shared *in = ds->in;
    if (!dp->len || qv_cancel_test(in->d_thread->cancel)) {
        free_demux_packet(dp);
        return;
    }
    qv_assert(dp->stream == stream->index);
    qv_assert(!dp->next);
    in->no_packet_since_seek = false;
    in->seek_to_start = false;

    double ts = packet_ts(dp);
    if (ts != QV_NOPTS_VALUE)
        in->last_read_ts = ts;
    if (!ds->selected || in->seeking || stream->attached_picture) {
        demux_packet_pool_push(in->packet_pool, dp);
        return;
    }
    packet_queue *queue = ds->queue;
    fix_position(queue, dp);
    if (skip_refreshed(in, ds, dp))
        return;
    demux_record_packet(in, dp);
    demux_disk_cache_store(in, dp);
    update_monotonic_state(ds, queue, dp);

    if (!ds->reader_head && (!ds->await_keyframe || dp->keyframe)) {
        ds->reader_head = dp;
        ds->await_keyframe = false;
    }
    link_packet(in, queue, dp);
    if (!ds->never_eof) {
        ds->eof = false;
        in->eof = false;
    }
    if (ds->type != SH_VIDEO && dp->pts == QV_NOPTS_VALUE)
        dp->pts = dp->dts;
    if (ts != QV_NOPTS_VALUE) {
        if (queue->last_ts == QV_NOPTS_VALUE || ts > queue->last_ts || ts < queue->last_ts - 10)
            queue->last_ts = ts;
        if (ds->reader_pts == QV_NOPTS_VALUE)
            ds->reader_pts = queue->last_ts;
    }
    QV_TRACE(in->d_thread->log, "append packet to %s: size=%zu pts=%f dts=%f pos=%" PRIi64 " [num=%s size=%zd]\n",
             stream_type_name(stream->type), dp->len, dp->pts, dp->dts, dp->pos, queue->head == dp ? "1" : ">1",
             (ssize_t)demux_bytes_ahead(ds));
    demux_adjust_seek_range_on_packet(ds, dp);
    demux_prune_old_packets(in);
    grow_duration(in, ds, ts);
    if (ds->reader_head) {
        demux_back_see_packets(ds);
        demux_wakeup_ds(ds);
    }
}

// The copy a reader gets: the payload shared by reference.
static demux_packet *read_packet_from_cache(demux_shared *in, demux_packet *dp)
{
    if (dp->is_cached)
        return demux_disk_cache_fetch(in, dp);
    return demux_copy_packet(in->packet_pool, dp);
}

static void measure_bitrate(stream_reader *ds, const demux_packet *pkt)
{
    double t = pkt->dts == QV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (t != QV_NOPTS_VALUE) {
        ds->reader_pts = t;
        if (pkt->keyframe) {
            if (ds->bitrate_ts == QV_NOPTS_VALUE || t < ds->bitrate_ts) {
                ds->bitrate_ts = t;
                ds->bitrate = -1;
                ds->bitrate_bytes = 0;
            } else if (t >= ds->bitrate_ts + 0.5) {
                ds->bitrate = ds->bitrate_bytes / (t - ds->bitrate_ts);
                ds->bitrate_ts = t;
                ds->bitrate_bytes = 0;
            }
        }
    }
    ds->bitrate_bytes += pkt->len;
}

static void shift_out(demux_packet *pkt, double offset)
{
    pkt->pts = demux_ts_add(pkt->pts, offset);
    pkt->dts = demux_ts_add(pkt->dts, offset);
    if (pkt->from_segment) {
        pkt->clip_start = demux_ts_add(pkt->clip_start, offset);
        pkt->clip_end = demux_ts_add(pkt->clip_end, offset);
    }
}

static int return_attached_picture(stream_reader *ds, demux_packet **res)
{
    demux_mark_stream_eof(ds);
    if (ds->cover_sent)
        return -1;
    *res = demux_copy_packet(ds->in->packet_pool, ds->sh->attached_picture);
    qv_assert(*res);
    (*res)->stream = ds->index;
    ds->cover_sent = true;
    return 1;
}

// Whether a lazy stream has been read as far as its reader asked. A queued
// seek that has not run yet leaves the last read position of before the
// seek, which says nothing about the reader's new position.
static bool lazy_stream_done(demux_shared *in, stream_reader *ds)
{
    if (in->seeking)
        return false;
    return in->back_demuxing || in->eof || ds->read_until == QV_NOPTS_VALUE ||
           (in->last_read_ts != QV_NOPTS_VALUE && in->last_read_ts > ds->read_until);
}

int demux_dequeue_packet(stream_reader *ds, double min_pts, demux_packet **res)
{
    demux_shared *in = ds->in;
    *res = nullptr;
    if (!ds->selected)
        return -1;
    if (in->blocked)
        return 0;
    if (ds->sh->attached_picture)
        return return_attached_picture(ds, res);
    // The thread is told to read on; a reader that holds the lock signals it
    // once the lock is released (read_packet_async), so that the thread does
    // not wake only to wait for the lock.
    if (!in->reading && !in->eof) {
        in->reading = true;
        if (!in->reader_signals)
            pthread_cond_signal(&in->wakeup);
    }
    bool asked_before = ds->read_until != QV_NOPTS_VALUE;
    ds->read_until = min_pts;
    // In backward playback the end of the stream is the start of the file.
    bool back_eof = false;
    if (in->back_demuxing) {
        if (!ds->reads_ahead && !ds->back_restarting && !ds->back_resuming)
            return -1;
        int r = demux_back_check_dequeue(ds);
        if (r == 0)
            return 0;
        back_eof = r < 0;
    }
    ds->wakeup_pending = !ds->reader_head;

    // Queued packets are handed out even after the stream reached its end.
    if (ds->reader_head && !back_eof) {
        demux_packet *pkt = ds->reader_head;
        ds->reader_head = pkt->next;
        ds->returned_pos = pkt->pos;
        ds->returned_dts = pkt->dts;
        demux_packet *copy = read_packet_from_cache(in, pkt);
        if (!copy)
            return 0;
        measure_bitrate(ds, copy);
        demuxer *du = in->d_user;
        du->filepos = QV_MAX(du->filepos, copy->pos);
        du->filesize = in->stream_size;
        shift_out(copy, in->ts_offset);
        if (in->back_demuxing)
            demux_back_mark_packet(ds, copy);
        demux_prune_old_packets(in);
        *res = copy;
        return 1;
    }
    if (ds->reads_ahead)
        return (in->back_demuxing ? back_eof : ds->eof) ? -1 : 0;
    if (lazy_stream_done(in, ds)) {
        demux_mark_stream_eof(ds);
        return -1;
    }
    // An end of stream set while the reader had asked for no time (a fresh
    // reader after a selection or seek, before its first timed read) does
    // not cover the time asked for now, which the thread goes on reading.
    if (ds->eof && !asked_before && min_pts != QV_NOPTS_VALUE)
        ds->eof = false;
    return ds->eof ? -1 : 0;
}

// Reads without a thread run the read-ahead step in the caller.
static int read_packet_locked(sh_stream *sh, double min_pts, demux_packet **out_pkt)
{
    stream_reader *ds = sh->ds;
    demux_shared *in = ds->in;
    int r = demux_dequeue_packet(ds, min_pts, out_pkt);
    while (!in->threading && r == 0 && !in->blocked) {
        if (!demux_thread_work(in))
            break;
        r = demux_dequeue_packet(ds, min_pts, out_pkt);
    }
    return r;
}

static int read_packet_async(sh_stream *sh, double min_pts, demux_packet **out_pkt)
{
    *out_pkt = nullptr;
    if (!sh || !sh->ds)
        return -1;
    demux_shared *in = sh->ds->in;
    pthread_mutex_lock(&in->lock);
    bool was_reading = in->reading;
    in->reader_signals = in->threading;
    int r = read_packet_locked(sh, min_pts, out_pkt);
    in->reader_signals = false;
    bool wake = in->threading && in->reading && !was_reading;
    pthread_mutex_unlock(&in->lock);
    if (wake)
        pthread_cond_signal(&in->wakeup);
    return r;
}

int demux_read_packet_async(sh_stream *sh, demux_packet **out_pkt)
{
    return read_packet_async(sh, QV_NOPTS_VALUE, out_pkt);
}

int demux_read_packet_async_until(sh_stream *sh, double min_pts, demux_packet **out_pkt)
{
    if (sh && sh->ds && min_pts != QV_NOPTS_VALUE) {
        demux_shared *in = sh->ds->in;
        pthread_mutex_lock(&in->lock);
        min_pts -= in->ts_offset;
        pthread_mutex_unlock(&in->lock);
    }
    return read_packet_async(sh, min_pts, out_pkt);
}

demux_packet *demux_read_any_packet(demuxer *demuxer)
{
    demux_shared *in = demuxer->in;
    pthread_mutex_lock(&in->lock);
    qv_assert(!in->threading);
    demux_packet *out = nullptr;
    while (!in->blocked) {
        bool all_eof = true;
        for (int n = 0; n < in->num_streams && !out; n++) {
            int r = demux_dequeue_packet(in->streams[n]->ds, QV_NOPTS_VALUE, &out);
            all_eof &= r < 0;
        }
        if (out)
            break;
        bool worked = demux_thread_work(in);
        if (!in->num_streams || !worked || all_eof)
            break;
    }
    pthread_mutex_unlock(&in->lock);
    return out;
}

bool demux_stream_is_selected(sh_stream *stream)
{
    if (!stream || !stream->ds)
        return false;
    demux_shared *in = stream->ds->in;
    pthread_mutex_lock(&in->lock);
    bool r = stream->ds->selected;
    pthread_mutex_unlock(&in->lock);
    return r;
}

void demux_set_stream_wakeup_cb(sh_stream *sh, void (*cb)(void *ctx), void *ctx)
{
    demux_shared *in = sh->ds->in;
    pthread_mutex_lock(&in->lock);
    sh->ds->wakeup_cb = cb;
    sh->ds->wakeup_ctx = ctx;
    sh->ds->wakeup_pending = true;
    pthread_mutex_unlock(&in->lock);
}

void demux_create_cc_track(demux_shared *in, sh_stream *video)
{
    stream_reader *ds = video->ds;
    if (ds->cc_stream)
        return;
    sh_stream *sh = demux_alloc_sh_stream(SH_SUB);
    sh->codec->codec = "eia_608";
    sh->is_default = true;
    sh->hls_bitrate = video->hls_bitrate;
    sh->program_id = video->program_id;
    demux_add_sh_stream_locked(in, sh);
    sh->ds->never_eof = true;
    ds->cc_stream = sh;
}

void demuxer_feed_caption(sh_stream *stream, demux_packet *dp)
{
    demux_shared *in = stream->ds->in;
    pthread_mutex_lock(&in->lock);
    demux_create_cc_track(in, stream);
    sh_stream *sh = stream->ds->cc_stream;
    dp->keyframe = true;
    dp->pts = demux_ts_add(dp->pts, -in->ts_offset);
    dp->dts = demux_ts_add(dp->dts, -in->ts_offset);
    dp->stream = sh->index;
    demux_add_packet_locked(sh, dp);
    pthread_mutex_unlock(&in->lock);
}

void demux_block_reading(demuxer *demuxer, bool block)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_user);
    pthread_mutex_lock(&in->lock);
    in->blocked = block;
    for (int n = 0; n < in->num_streams; n++) {
        in->streams[n]->ds->wakeup_pending = true;
        demux_wakeup_ds(in->streams[n]->ds);
    }
    pthread_cond_signal(&in->wakeup);
    pthread_mutex_unlock(&in->lock);
}

void demux_report_unbuffered_read_bytes(demuxer *demuxer, int64_t new_bytes)
{
    qv_assert(demuxer == demuxer->in->d_thread);
    demuxer->in->reported_read_bytes += new_bytes;
}
