// Stream recording and cache dumps: the packets of a source written,
// without decoding, into a new file by the stream recorder. Recording
// feeds every packet the read-ahead appends; a dump writes the packets the
// cache holds between two times and, without an end, goes on live.
//
// A dump of a large interval takes a while, so it is written without the
// demuxer's lock: the packets are gathered as reference copies under the
// lock and written afterwards, while the reader thread and the player's
// calls go on. Packets appended meanwhile wait in a queue of the writer and
// follow the cached part.
#include <algorithm>
#include <atomic>
#include <vector>

#include "common/msg.h"
#include "demux/cache.h"
#include "demux/demux_internal.h"
#include "demux/packet_pool.h"
#include "misc/qv_assert.h"
#include "player/recorder.h"
#include "ta/ta.h"

static const int DUMP_RUNNING = 1; // CONTROL_TRUE
static const int DUMP_FAILED = -2;

// One step of a dump: a packet, or a discontinuity between ranges. A
// packet whose payload is in the on-disk cache is read back when written.
struct dump_item {
    demux_packet *pkt = nullptr;
    sh_stream *sh = nullptr; // taken under the lock: the stream list may grow
    int64_t cache_pos = -1;
    bool discontinuity = false;
};

struct demux_dump_writer {
    pthread_cond_t done;
    bool writing = false;          // a caller writes the dump outside the lock
    bool queue_live = false;       // appended packets wait in pending meanwhile
    std::atomic<bool> abort{false};
    std::vector<dump_item> pending;
};

static void free_items(std::vector<dump_item> &items)
{
    for (dump_item &it : items)
        free_demux_packet(it.pkt);
    items.clear();
}

static demux_dump_writer *get_writer(demux_shared *in)
{
    if (!in->dump_writer) {
        in->dump_writer = new demux_dump_writer();
        pthread_cond_init(&in->dump_writer->done, nullptr);
    }
    return in->dump_writer;
}

// Waits until no other caller writes a dump, asking a running one to stop.
static void stop_writer(demux_shared *in)
{
    demux_dump_writer *w = in->dump_writer;
    if (!w)
        return;
    if (w->writing)
        w->abort = true;
    while (w->writing)
        pthread_cond_wait(&w->done, &in->lock);
}

// What a recorder is made of: the selected streams and the attachments,
// taken under the lock.
struct recorder_inputs {
    std::vector<sh_stream *> streams;
    std::vector<demux_attachment *> attachments;
};

static recorder_inputs recorder_collect(demux_shared *in)
{
    recorder_inputs r;
    for (int n = 0; n < in->num_streams; n++) {
        if (in->streams[n]->ds->selected)
            r.streams.push_back(in->streams[n]);
    }
    demuxer *d = in->d_thread;
    for (int n = 0; n < d->num_attachments; n++)
        r.attachments.push_back(&d->attachments[n]);
    return r;
}

static qv_recorder *recorder_open(demux_shared *in, recorder_inputs &r, const char *file)
{
    return qv_recorder_create(in->global, file, r.streams.data(), (int)r.streams.size(), r.attachments.data(),
                              (int)r.attachments.size());
}

static qv_recorder *recorder_create(demux_shared *in, const char *file)
{
    recorder_inputs r = recorder_collect(in);
    return recorder_open(in, r, file);
}

// False when the recorder has no sink for the packet's stream.
static bool write_dump_packet(demux_shared *in, qv_recorder *dumper, sh_stream *sh, demux_packet *dp)
{
    qv_recorder_sink *sink = qv_recorder_get_sink(dumper, sh);
    if (!sink) {
        QV_ERR(in->d_thread->log, "New stream appeared; stopping recording.\n");
        return false;
    }
    qv_recorder_feed_packet(sink, dp);
    return true;
}

static void feed_recording(demux_shared *in, demux_packet *dp)
{
    if (in->recording_pending && !in->recorder) {
        const char *file = in->d_thread->opts->record_file;
        if (file && file[0]) {
            in->recording_pending = false;
            in->recorder = recorder_create(in, file);
            if (!in->recorder)
                QV_ERR(in->d_thread->log, "Disabling recording.\n");
        }
    }
    if (!in->recorder)
        return;
    qv_recorder_sink *sink = qv_recorder_get_sink(in->recorder, in->streams[dp->stream]);
    if (sink) {
        qv_recorder_feed_packet(sink, dp);
    } else {
        QV_ERR(in->d_thread->log, "New stream appeared; stopping recording.\n");
        qv_recorder_destroy(in->recorder);
        in->recorder = nullptr;
    }
}

void demux_record_packet(demux_shared *in, demux_packet *dp)
{
    feed_recording(in, dp);
    if (in->dumper_status != DUMP_RUNNING)
        return;
    demux_dump_writer *w = in->dump_writer;
    if (w && w->writing) {
        // The dump's writer owns the recorder now; it writes this later.
        if (w->queue_live) {
            dump_item it;
            it.pkt = demux_copy_packet(in->packet_pool, dp);
            it.sh = in->streams[dp->stream];
            if (it.pkt)
                w->pending.push_back(it);
        }
        return;
    }
    qv_assert(in->dumper);
    if (!write_dump_packet(in, in->dumper, in->streams[dp->stream], dp))
        in->dumper_status = DUMP_FAILED;
}

void demux_record_discontinuity(demux_shared *in)
{
    if (in->recorder)
        qv_recorder_mark_discontinuity(in->recorder);
}

void demux_record_shutdown(demux_shared *in)
{
    stop_writer(in);
    qv_recorder_destroy(in->recorder);
    in->recorder = nullptr;
    qv_recorder_destroy(in->dumper);
    in->dumper = nullptr;
    if (in->dumper_status == DUMP_RUNNING)
        in->dumper_status = 0;
    if (in->dump_writer) {
        pthread_cond_destroy(&in->dump_writer->done);
        delete in->dump_writer;
        in->dump_writer = nullptr;
    }
}

static int range_time_compare(const cached_range *a, const cached_range *b)
{
    return a->seek_start < b->seek_start ? -1 : a->seek_start > b->seek_start ? 1 : 0;
}

static double packet_time(const demux_packet *dp)
{
    return dp->dts == QV_NOPTS_VALUE ? dp->pts : dp->dts;
}

// The next packet of the range in time order, its stream advanced; null
// when every stream is done.
static demux_packet *next_dump_packet(demux_shared *in, cached_range *range, double end)
{
    stream_reader *best = nullptr;
    double best_t = QV_NOPTS_VALUE;
    for (int n = 0; n < range->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        demux_packet *dp = ds->dump_next;
        if (!dp)
            continue;
        qv_assert(dp->stream == ds->index);
        double t = packet_time(dp);
        if (end != QV_NOPTS_VALUE && dp->keyframe && t != QV_NOPTS_VALUE && t >= end) {
            ds->dump_next = nullptr;
            continue;
        }
        if (!best || best_t == QV_NOPTS_VALUE || t == QV_NOPTS_VALUE || t < best_t) {
            best = ds;
            best_t = t;
        }
    }
    if (!best)
        return nullptr;
    demux_packet *dp = best->dump_next;
    best->dump_next = dp->next;
    return dp;
}

// A copy to write later: the payload by reference, or the attributes and
// the record's position when the payload is in the on-disk cache.
static bool copy_for_dump(demux_shared *in, demux_packet *dp, dump_item *it)
{
    it->sh = in->streams[dp->stream];
    if (dp->is_cached) {
        qv_assert(in->cache);
        it->pkt = new_demux_packet(in->packet_pool, 0);
        if (it->pkt)
            demux_packet_copy_attribs(it->pkt, dp);
        it->cache_pos = (int64_t)(uintptr_t)dp->buffer;
    } else {
        it->pkt = demux_copy_packet(in->packet_pool, dp);
    }
    return it->pkt;
}

static void gather_range(demux_shared *in, cached_range *range, double start, double end,
                         std::vector<dump_item> &items)
{
    items.push_back(dump_item{.discontinuity = true});
    double pts = start;
    int flags = 0;
    demux_adjust_cache_seek_target(in, range, &pts, &flags);
    for (int n = 0; n < range->num_streams; n++)
        in->streams[n]->ds->dump_next = demux_find_seek_target(range->streams[n], pts, flags);
    while (demux_packet *dp = next_dump_packet(in, range, end)) {
        dump_item it;
        if (!copy_for_dump(in, dp, &it)) {
            in->dumper_status = DUMP_FAILED;
            return;
        }
        items.push_back(it);
    }
}

// The cached part of the dump, as items (lock held).
static void dump_cache(demux_shared *in, double start, double end, std::vector<dump_item> &items)
{
    std::vector<cached_range *> ranges(in->ranges, in->ranges + QV_MIN(in->num_ranges, MAX_SEEK_RANGES));
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](cached_range *a, cached_range *b) { return range_time_compare(a, b) < 0; });
    for (cached_range *range : ranges) {
        if (in->dumper_status != DUMP_RUNNING)
            break;
        if (range->seek_start == QV_NOPTS_VALUE || range->seek_end <= start ||
            (end != QV_NOPTS_VALUE && range->seek_start >= end))
            continue;
        gather_range(in, range, start, end, items);
    }
    for (int n = 0; n < in->num_streams; n++)
        in->streams[n]->ds->dump_next = nullptr;
    if (!ranges.empty() && ranges.back() != in->current_range)
        items.push_back(dump_item{.discontinuity = true});
}

// Writes the items without the lock; false on a failure.
static bool write_items(demux_shared *in, qv_recorder *dumper, std::vector<dump_item> &items)
{
    demux_dump_writer *w = in->dump_writer;
    for (dump_item &it : items) {
        if (w->abort)
            return true;
        if (it.discontinuity) {
            qv_recorder_mark_discontinuity(dumper);
            continue;
        }
        if (it.cache_pos >= 0) {
            pthread_mutex_lock(&in->lock);
            demux_packet *fresh = demux_cache_read(in->cache, (uint64_t)it.cache_pos);
            pthread_mutex_unlock(&in->lock);
            if (!fresh) {
                QV_ERR(in->d_thread->log, "Failed to retrieve packet from cache.\n");
                return false;
            }
            demux_packet_copy_attribs(fresh, it.pkt);
            free_demux_packet(it.pkt);
            it.pkt = fresh;
            it.cache_pos = -1;
        }
        if (!write_dump_packet(in, dumper, it.sh, it.pkt))
            return false;
    }
    return true;
}

// Writes the gathered part, then what was appended meanwhile, until the
// queue is empty under the lock (lock held on entry and exit).
static void write_dump(demux_shared *in, qv_recorder *dumper, std::vector<dump_item> &items)
{
    demux_dump_writer *w = in->dump_writer;
    while (in->dumper_status == DUMP_RUNNING && !w->abort && !items.empty()) {
        pthread_mutex_unlock(&in->lock);
        bool ok = write_items(in, dumper, items);
        free_items(items);
        pthread_mutex_lock(&in->lock);
        if (!ok)
            in->dumper_status = DUMP_FAILED;
        items.swap(w->pending);
    }
    free_items(items);
    free_items(w->pending);
}

bool demux_cache_dump_set(struct demuxer *demuxer, double start, double end, const char *file)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_user);
    pthread_mutex_lock(&in->lock);
    start = demux_ts_add(start, -in->ts_offset);
    end = demux_ts_add(end, -in->ts_offset);

    stop_writer(in);
    qv_recorder *old = in->dumper;
    in->dumper = nullptr;
    if (in->dumper_status == DUMP_RUNNING)
        in->dumper_status = 0;
    if (!file || !file[0] || start == QV_NOPTS_VALUE) {
        pthread_mutex_unlock(&in->lock);
        qv_recorder_destroy(old);
        return false;
    }
    demux_dump_writer *w = get_writer(in);
    w->writing = true;
    w->abort = false;
    w->queue_live = end == QV_NOPTS_VALUE;
    recorder_inputs inputs = recorder_collect(in);
    pthread_mutex_unlock(&in->lock);

    // Closing the old file and opening the new one may block on the file system.
    qv_recorder_destroy(old);
    qv_recorder *dumper = recorder_open(in, inputs, file);
    pthread_mutex_lock(&in->lock);
    in->dumper = dumper;
    in->dumper_status = dumper ? DUMP_RUNNING : DUMP_FAILED;
    std::vector<dump_item> items;
    if (dumper)
        dump_cache(in, start, end, items);
    write_dump(in, dumper, items);

    qv_recorder *done = nullptr;
    if (end != QV_NOPTS_VALUE || in->dumper_status != DUMP_RUNNING || w->abort) {
        done = in->dumper;
        in->dumper = nullptr;
        if (in->dumper_status == DUMP_RUNNING)
            in->dumper_status = 0;
    }
    pthread_mutex_unlock(&in->lock);
    qv_recorder_destroy(done);
    pthread_mutex_lock(&in->lock);
    w->writing = false;
    pthread_cond_broadcast(&w->done);
    pthread_mutex_unlock(&in->lock);
    return true;
}

int demux_cache_dump_get_status(struct demuxer *demuxer)
{
    demux_shared *in = demuxer->in;
    pthread_mutex_lock(&in->lock);
    int status = in->dumper_status;
    pthread_mutex_unlock(&in->lock);
    return status;
}

static double later_ts(double a, double b)
{
    return a == QV_NOPTS_VALUE ? b : b == QV_NOPTS_VALUE ? a : QV_MAX(a, b);
}

// The last time written before the stream reaches a keyframe at or after t.
static double probe_stream_end(demux_packet *target, double t)
{
    double res = QV_NOPTS_VALUE;
    for (demux_packet *dp = target; dp; dp = dp->next) {
        double dt = packet_time(dp);
        if (dp->keyframe && dt != QV_NOPTS_VALUE && dt >= t)
            break;
        res = later_ts(res, dt);
    }
    return res;
}

double demux_probe_cache_dump_target(struct demuxer *demuxer, double pts, bool for_end)
{
    if (pts == QV_NOPTS_VALUE)
        return QV_NOPTS_VALUE;
    demux_shared *in = demuxer->in;
    pthread_mutex_lock(&in->lock);
    double res = QV_NOPTS_VALUE;
    double t = pts - in->ts_offset;
    cached_range *range = demux_find_cache_seek_range(in, for_end ? t - 0.001 : t);
    if (range) {
        int flags = 0;
        if (!for_end)
            demux_adjust_cache_seek_target(in, range, &t, &flags);
        double per_type[SH_TYPE_COUNT] = {QV_NOPTS_VALUE, QV_NOPTS_VALUE, QV_NOPTS_VALUE};
        for (int n = 0; n < in->num_streams && n < range->num_streams; n++) {
            stream_reader *ds = in->streams[n]->ds;
            demux_packet *target = demux_find_seek_target(range->streams[n], t, flags);
            if (!target)
                continue;
            double v;
            if (for_end) {
                v = probe_stream_end(target, t);
            } else {
                v = later_ts(demux_packet_group_ts(target, true), range->seek_start);
            }
            per_type[ds->type] = later_ts(per_type[ds->type], v);
        }
        for (int type = 0; type < SH_TYPE_COUNT && res == QV_NOPTS_VALUE; type++)
            res = per_type[type];
        res = demux_ts_add(res, in->ts_offset);
    }
    pthread_mutex_unlock(&in->lock);
    return res;
}
