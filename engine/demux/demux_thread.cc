// The read-ahead thread "demux" and the step function it shares with
// unthreaded readers: options, track switches, seeks, the read decision
// against the time target and byte budget, and the cache statistics.
#include <inttypes.h>
#include <sys/types.h>
#include <stdint.h>

#include "common/msg.h"
#include "common/stats.h"
#include "common/tags.h"
#include "demux/demux_internal.h"
#include "demux/packet_pool.h"
#include "misc/qv_assert.h"
#include "misc/thread_tools.h"
#include "options/m_config_core.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "stream/stream.h"

struct read_wants {
    bool read_more, prefetch_more, refresh_more;
    int64_t fw_bytes;
};

static bool wants_prefetch(demux_shared *in, stream_reader *ds)
{
    double last_ts = ds->queue->last_ts, reader_pts = ds->reader_pts;
    if (last_ts == QV_NOPTS_VALUE || reader_pts == QV_NOPTS_VALUE || last_ts < reader_pts ||
        in->readahead_secs <= 0 || in->back_demuxing)
        return false;
    double buffered = last_ts - reader_pts;
    if (buffered <= in->hysteresis_secs) {
        in->hysteresis_active = false;
        return buffered < in->readahead_secs;
    }
    return !in->hysteresis_active && buffered < in->readahead_secs;
}

static read_wants collect_wants(demux_shared *in)
{
    read_wants w = {};
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        if (ds->reads_ahead) {
            w.read_more |= !ds->reader_head;
            if (in->back_demuxing)
                w.read_more |= ds->back_restarting || ds->back_resuming;
        } else if (ds->selected) {
            bool lazy_more = !in->back_demuxing && !in->eof && ds->read_until != QV_NOPTS_VALUE &&
                             (in->last_read_ts == QV_NOPTS_VALUE || in->last_read_ts <= ds->read_until);
            if (lazy_more)
                w.read_more = true;
            else
                demux_mark_stream_eof(ds);
        }
        w.refresh_more |= ds->refreshing;
        if (ds->reads_ahead)
            w.prefetch_more |= wants_prefetch(in, ds);
        w.fw_bytes += (int64_t)demux_bytes_ahead(ds);
    }
    QV_TRACE(in->d_thread->log, "bytes=%zd, read_more=%d prefetch_more=%d, refresh_more=%d\n",
             (ssize_t)w.fw_bytes, w.read_more, w.prefetch_more, w.refresh_more);
    return w;
}

static int count_ahead(stream_reader *ds)
{
    int n = 0;
    for (demux_packet *dp = ds->reader_head; dp; dp = dp->next)
        n++;
    return n;
}

static void warn_overflow(demux_shared *in)
{
    qv_log *log = in->d_thread->log;
    if (!in->overflow_warned) {
        in->overflow_warned = true;
        QV_WARN(log, "Too many packets in the demuxer packet queues:\n");
        for (int n = 0; n < in->num_streams; n++) {
            stream_reader *ds = in->streams[n]->ds;
            if (!ds->selected)
                continue;
            QV_WARN(log, "  %s/%d: %zd packets, %zd bytes%s%s\n", stream_type_name(ds->type), n,
                    (ssize_t)count_ahead(ds), (ssize_t)demux_bytes_ahead(ds), ds->reads_ahead ? "" : " (lazy)",
                    ds->refreshing ? " (refreshing)" : "");
        }
        if (in->back_demuxing)
            QV_ERR(log, "Backward playback is likely stuck/broken now.\n");
    }
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        if (!ds->reader_head)
            demux_mark_stream_eof(ds);
    }
}

static void read_one_packet(demux_shared *in)
{
    if (in->seek_to_start) {
        for (int n = 0; n < in->num_streams; n++) {
            stream_reader *ds = in->streams[n]->ds;
            ds->queue->is_bof = ds->selected && !ds->refreshing;
        }
    }
    in->reading = true;
    in->no_packet_since_seek = false;
    in->seek_to_start = false;
    demuxer *d = in->d_thread;
    pthread_mutex_unlock(&in->lock);
    demux_packet *pkt = nullptr;
    bool eof = true;
    if (d->desc->read_packet && !qv_cancel_test(d->cancel))
        eof = !d->desc->read_packet(d, &pkt);
    pthread_mutex_lock(&in->lock);
    demux_update_cache(in);
    if (pkt) {
        qv_assert(pkt->stream >= 0 && pkt->stream < in->num_streams);
        demux_add_packet_locked(in->streams[pkt->stream], pkt);
    }
    if (in->seeking)
        return;
    if (eof) {
        for (int n = 0; n < in->num_streams; n++)
            demux_mark_stream_eof(in->streams[n]->ds);
        if (!in->eof) {
            if (in->wakeup_cb)
                in->wakeup_cb(in->wakeup_ctx);
            pthread_cond_signal(&in->wakeup);
            QV_VERBOSE(d->log, "EOF reached.\n");
        }
    }
    in->eof = eof;
    in->reading = !eof;
}

static bool apply_changed_options(demux_shared *in)
{
    if (!in->d_thread->opts_cache || !m_config_cache_update(in->d_thread->opts_cache))
        return false;
    int64_t old_budget = in->opts_total_budget;
    demux_update_opts(in);
    if (in->opts_total_budget < old_budget)
        demux_packet_pool_clear(in->packet_pool);
    return true;
}

// One step of read-ahead work; the lock is held. True when something was done.
bool demux_thread_work(demux_shared *in)
{
    if (apply_changed_options(in))
        return true;
    if (in->tracks_switched) {
        in->tracks_switched = false;
        demuxer *d = in->d_thread;
        pthread_mutex_unlock(&in->lock);
        if (d->desc->switched_tracks)
            d->desc->switched_tracks(d);
        pthread_mutex_lock(&in->lock);
        return true;
    }
    if (demux_back_seek_step(in) || demux_back_recheck_step(in))
        return true;
    if (in->seeking) {
        demux_execute_seek(in);
        return true;
    }
    bool reading = in->reading;
    in->reading = false;
    if (reading && !in->blocked && !qv_cancel_test(in->d_thread->cancel)) {
        read_wants w = collect_wants(in);
        bool want = w.read_more || w.prefetch_more || w.refresh_more;
        if (w.fw_bytes < in->max_bytes && want) {
            read_one_packet(in);
            return true;
        }
        if (w.fw_bytes < in->max_bytes || !w.read_more)
            in->hysteresis_active = in->hysteresis_secs != 0;
        else
            warn_overflow(in);
    }
    if (qv_time_ns() < in->next_cache_update)
        return false;
    demux_update_cache(in);
    return true;
}

void *demux_thread(void *pctx)
{
    demux_shared *in = (demux_shared *)pctx;
    qv_thread_set_name("demux");
    pthread_mutex_lock(&in->lock);
    stats_register_thread_cputime(in->stats, "thread");
    while (!in->terminate) {
        if (demux_thread_work(in))
            continue;
        pthread_cond_signal(&in->wakeup);
        int64_t now = qv_time_ns();
        // Waits run on the monotonic clock: a step of the wall clock must
        // neither stretch nor cut them.
        if (in->next_cache_update - now < INT64_C(86400000000000) + 1)
            qv_cond_timedwait_until(&in->wakeup, &in->lock, now + QV_MAX(0, in->next_cache_update - now));
        else
            pthread_cond_wait(&in->wakeup, &in->lock);
    }
    if (in->async_shutdown) {
        pthread_mutex_unlock(&in->lock);
        demux_shutdown(in);
        pthread_mutex_lock(&in->lock);
        in->async_shutdown = false;
        if (in->wakeup_cb)
            in->wakeup_cb(in->wakeup_ctx);
    }
    stats_unregister_thread(in->stats, "thread");
    pthread_mutex_unlock(&in->lock);
    return nullptr;
}

static void take_read_bytes(demux_shared *in, stream *s)
{
    int64_t bytes = in->reported_read_bytes;
    in->reported_read_bytes = 0;
    if (s) {
        bytes += (int64_t)s->total_read_bytes;
        s->total_read_bytes = 0;
        in->byte_level_seeks += (int64_t)s->total_seeks;
        s->total_seeks = 0;
    }
    in->read_bytes_for_query += bytes;
    in->read_bytes_for_rate += bytes;
}

void demux_update_cache(demux_shared *in)
{
    demuxer *d = in->d_thread;
    stream *s = d->stream;
    int64_t now = qv_time_ns();
    bool do_rate = !in->rate_sample_time || now - in->rate_sample_time > 999999999;
    pthread_mutex_unlock(&in->lock);
    int64_t size = -1;
    qv_tags *stream_metadata = nullptr;
    if (s) {
        if (do_rate)
            size = stream_get_size(s);
        stream_control(s, STREAM_CMD_GET_METADATA, &stream_metadata);
    }
    pthread_mutex_lock(&in->lock);
    take_read_bytes(in, s);
    if (do_rate)
        in->stream_size = size;
    if (stream_metadata) {
        demux_add_timed_metadata(in, stream_metadata, nullptr, QV_NOPTS_VALUE);
        ta_free(stream_metadata);
    }
    in->next_cache_update = INT64_MAX;
    if (do_rate) {
        now = qv_time_ns();
        double elapsed = (now - in->rate_sample_time) / 1e9;
        double rate = elapsed > 0 ? in->read_bytes_for_rate / elapsed : 0;
        in->read_bytes_for_rate = 0;
        in->rate_sample_time = now;
        in->bytes_per_second = (int64_t)(uint64_t)(0.5 * in->rate_sample + 0.5 * rate);
        in->rate_sample = rate;
    }
    if (in->bytes_per_second)
        in->next_cache_update = now + 1000001000;
}

int64_t demux_get_bytes_read_hack(demuxer *demuxer)
{
    demux_shared *in = demuxer->in;
    qv_assert(!in->threading);
    take_read_bytes(in, demuxer->stream);
    int64_t res = in->read_bytes_for_query;
    in->read_bytes_for_query = 0;
    return res;
}

void demux_start_thread(demuxer *demuxer)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_user);
    if (in->threading)
        return;
    in->threading = true;
    if (pthread_create(&in->thread, nullptr, demux_thread, in))
        in->threading = false;
}

void demux_stop_thread(demuxer *demuxer)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_user);
    if (!in->threading)
        return;
    pthread_mutex_lock(&in->lock);
    in->terminate = true;
    pthread_cond_signal(&in->wakeup);
    pthread_mutex_unlock(&in->lock);
    pthread_join(in->thread, nullptr);
    in->terminate = false;
    in->threading = false;
}

void demux_set_wakeup_cb(demuxer *demuxer, void (*cb)(void *ctx), void *ctx)
{
    demux_shared *in = demuxer->in;
    pthread_mutex_lock(&in->lock);
    in->wakeup_cb = cb;
    in->wakeup_ctx = ctx;
    pthread_mutex_unlock(&in->lock);
}

void demux_start_prefetch(demuxer *demuxer)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_user);
    pthread_mutex_lock(&in->lock);
    in->reading = true;
    pthread_cond_signal(&in->wakeup);
    pthread_mutex_unlock(&in->lock);
}
