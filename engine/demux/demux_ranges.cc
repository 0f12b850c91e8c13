// Cached ranges: their packet queues, keyframe groups and indexes, seekable
// spans, pruning within the byte budget, and joining ranges that meet.
#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux_internal.h"
#include "demux/packet_pool.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

static const size_t MIN_INDEX_SIZE = 128;
static const int MAX_RANGES = 10;

bool demux_range_is_empty(cached_range *range)
{
    return range->seek_start == QV_NOPTS_VALUE;
}

// A packet's time within its keyframe group: PTS, else DTS; times outside
// a segment packet's clip window do not count.
static double group_packet_ts(const demux_packet *dp)
{
    double ts = dp->pts == QV_NOPTS_VALUE ? dp->dts : dp->pts;
    if (dp->from_segment && ts != QV_NOPTS_VALUE) {
        if ((dp->clip_start != QV_NOPTS_VALUE && ts < dp->clip_start) ||
            (dp->clip_end != QV_NOPTS_VALUE && ts > dp->clip_end))
            return QV_NOPTS_VALUE;
    }
    return ts;
}

// Smallest or largest time of the group starting at the keyframe dp, up to
// the next keyframe.
double demux_packet_group_ts(demux_packet *dp, bool want_min)
{
    double res = QV_NOPTS_VALUE;
    for (demux_packet *p = dp; p && (p == dp || !p->keyframe); p = p->next) {
        double ts = group_packet_ts(p);
        if (ts == QV_NOPTS_VALUE)
            continue;
        if (res == QV_NOPTS_VALUE || (want_min ? ts < res : ts > res))
            res = ts;
    }
    return res;
}

static void clear_index(demux_shared *in, packet_queue *queue)
{
    in->total_bytes -= (int64_t)(16 * queue->index_size);
    ta_free(queue->kf_index);
    queue->kf_index = nullptr;
    queue->index_size = queue->index_start = queue->num_index = 0;
}

void demux_clear_queue(packet_queue *queue)
{
    demux_shared *in = queue->ds->in;
    if (queue->head) {
        in->total_bytes -= (int64_t)(queue->bytes_appended - queue->head->queue_offset);
        demux_packet_pool_prepend(in->packet_pool, queue->head, queue->tail);
    }
    clear_index(in, queue);
    queue->head = queue->tail = nullptr;
    queue->last_keyframe = queue->keyframe_first = nullptr;
    queue->seek_start = queue->seek_end = queue->last_pruned = QV_NOPTS_VALUE;
    queue->is_bof = queue->is_eof = false;
    queue->dts_increasing = queue->pos_increasing = true;
    queue->last_pos = queue->last_pos_fixed = -1;
    queue->last_dts = queue->last_ts = QV_NOPTS_VALUE;
}

static void free_timed_metadata(cached_range *range, int keep_from)
{
    for (int n = 0; n < keep_from; n++)
        ta_free(range->metadata[n]);
    int left = range->num_metadata - keep_from;
    if (keep_from && left)
        memmove(range->metadata, range->metadata + keep_from, left * sizeof(range->metadata[0]));
    range->num_metadata = left;
}

void demux_clear_cached_range(demux_shared *in, cached_range *range)
{
    (void)in;
    for (int n = 0; n < range->num_streams; n++)
        demux_clear_queue(range->streams[n]);
    free_timed_metadata(range, range->num_metadata);
    demux_update_seek_ranges(range);
}

static void free_range(demux_shared *in, int index)
{
    cached_range *range = in->ranges[index];
    qv_assert(range != in->current_range);
    demux_clear_cached_range(in, range);
    ta_free(range);
    memmove(in->ranges + index, in->ranges + index + 1, (in->num_ranges - index - 1) * sizeof(in->ranges[0]));
    in->num_ranges--;
}

static int shortest_range(demux_shared *in)
{
    int best = -1;
    double best_span = 0;
    for (int n = 0; n < in->num_ranges; n++) {
        cached_range *r = in->ranges[n];
        if (r == in->current_range)
            continue;
        double span = r->seek_end - r->seek_start;
        if (best < 0 || span <= best_span) {
            best = n;
            best_span = span;
        }
    }
    return best;
}

void demux_free_empty_cached_ranges(demux_shared *in)
{
    for (;;) {
        bool freed = false;
        for (int n = in->num_ranges - 1; n >= 0; n--) {
            cached_range *range = in->ranges[n];
            if (range != in->current_range && (demux_range_is_empty(range) || !in->seekable_cache)) {
                free_range(in, n);
                freed = true;
            }
        }
        if (in->num_ranges <= MAX_RANGES) {
            if (!freed)
                return;
            continue;
        }
        int victim = shortest_range(in);
        if (victim < 0)
            return;
        demux_clear_cached_range(in, in->ranges[victim]);
    }
}

void demux_add_missing_streams(demux_shared *in, cached_range *range)
{
    for (int n = range->num_streams; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        packet_queue *queue = ta_xnew(range, packet_queue);
        queue->ds = ds;
        queue->range = range;
        demux_clear_queue(queue);
        QV_TARRAY_APPEND(range, range->streams, range->num_streams, queue);
        qv_assert(range->streams[ds->index] == queue);
    }
}

static cached_range *new_range(demux_shared *in)
{
    cached_range *range = ta_xnew(nullptr, cached_range);
    range->seek_start = range->seek_end = QV_NOPTS_VALUE;
    demux_add_missing_streams(in, range);
    return range;
}

static void attach_readers(demux_shared *in, cached_range *range)
{
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        ds->queue = range->streams[n];
        ds->refreshing = false;
        ds->eof = false;
    }
}

void demux_switch_to_fresh_cache_range(demux_shared *in)
{
    if (!in->seekable_cache && in->current_range) {
        demux_clear_cached_range(in, in->current_range);
        return;
    }
    cached_range *range = new_range(in);
    QV_TARRAY_APPEND(in, in->ranges, in->num_ranges, range);
    in->current_range = range;
    attach_readers(in, range);
    demux_free_empty_cached_ranges(in);
}

// Frees queued packets from the queue's head up to (excluding) stop.
static void free_head_packets(demux_shared *in, packet_queue *queue, demux_packet *stop)
{
    while (queue->head && queue->head != stop) {
        demux_packet *dp = queue->head;
        qv_assert(queue->ds->reader_head != dp);
        if (queue->keyframe_first == dp)
            queue->keyframe_first = nullptr;
        if (queue->last_keyframe == dp)
            queue->last_keyframe = nullptr;
        queue->is_bof = false;
        in->total_bytes -= (int64_t)demux_packet_estimate_total_size(dp);
        if (queue->num_index && queue->kf_index[queue->index_start].pkt == dp) {
            queue->index_start = (queue->index_start + 1) & (queue->index_size - 1);
            queue->num_index--;
        }
        queue->head = dp->next;
        if (!queue->head)
            queue->tail = nullptr;
        demux_packet_pool_push(in->packet_pool, dp);
    }
}

static demux_packet *first_keyframe(demux_packet *dp)
{
    while (dp && !dp->keyframe)
        dp = dp->next;
    return dp;
}

void demux_switch_current_range(demux_shared *in, cached_range *range)
{
    cached_range *old = in->current_range;
    qv_assert(old != range);
    int index = -1;
    for (int n = 0; n < in->num_ranges; n++)
        index = in->ranges[n] == range ? n : index;
    qv_assert(index >= 0);
    memmove(in->ranges + index, in->ranges + index + 1, (in->num_ranges - index - 1) * sizeof(in->ranges[0]));
    in->ranges[in->num_ranges - 1] = range;
    in->current_range = range;
    if (old) {
        for (int n = 0; n < old->num_streams; n++) {
            packet_queue *q = old->streams[n];
            free_head_packets(in, q, first_keyframe(q->head));
        }
        for (int n = 0; n < in->num_streams; n++) {
            stream_reader *ds = in->streams[n]->ds;
            if (ds->selected && !ds->all_dts_increasing && !ds->all_pos_increasing) {
                QV_VERBOSE(in->d_thread->log, "discarding unseekable range due to stream %d\n", n);
                demux_clear_cached_range(in, old);
                break;
            }
        }
    }
    attach_readers(in, range);
    demux_free_empty_cached_ranges(in);
    in->force_metadata_update = true;
}

void demux_add_index_entry(demux_shared *in, packet_queue *queue, demux_packet *dp, double pts)
{
    qv_assert(dp->keyframe && pts != QV_NOPTS_VALUE);
    if (queue->num_index) {
        size_t last = (queue->index_start + queue->num_index - 1) & (queue->index_size - 1);
        if (pts < queue->kf_index[last].pts + 1.0)
            return;
    }
    if (queue->num_index == queue->index_size) {
        size_t new_size = QV_MAX(MIN_INDEX_SIZE, queue->index_size * 2);
        qv_assert(!(new_size & (new_size - 1)));
        QV_DBG(in->d_thread->log, "stream %d: resize index to %zu\n", queue->ds->index, new_size);
        keyframe_index_entry *n = ta_xnew_array(nullptr, keyframe_index_entry, new_size);
        for (size_t i = 0; i < queue->num_index; i++)
            n[i] = queue->kf_index[(queue->index_start + i) & (queue->index_size - 1)];
        ta_free(queue->kf_index);
        in->total_bytes += (int64_t)(16 * (new_size - queue->index_size));
        queue->kf_index = n;
        queue->index_size = new_size;
        queue->index_start = 0;
    }
    qv_assert(queue->num_index < queue->index_size);
    size_t slot = (queue->index_start + queue->num_index) & (queue->index_size - 1);
    queue->kf_index[slot] = {pts, dp};
    queue->num_index++;
}

// Closes the keyframe group in progress; true when the range needs an update.
static bool close_keyframe_group(demux_shared *in, packet_queue *queue)
{
    double min_ts = demux_packet_group_ts(queue->last_keyframe, true);
    double max_ts = demux_packet_group_ts(queue->last_keyframe, false);
    cached_range *range = queue->range;
    bool update = false;
    if (min_ts != QV_NOPTS_VALUE) {
        demux_add_index_entry(in, queue, queue->last_keyframe, min_ts);
        if (queue->seek_start == QV_NOPTS_VALUE) {
            queue->seek_start = min_ts + queue->ds->sh->seek_preroll;
            update = true;
        }
    }
    if (max_ts != QV_NOPTS_VALUE && (queue->seek_end == QV_NOPTS_VALUE || max_ts > queue->seek_end)) {
        double old_end = queue->seek_end;
        queue->seek_end = max_ts;
        update |= range->seek_end == QV_NOPTS_VALUE || (old_end != QV_NOPTS_VALUE && old_end <= range->seek_end);
    }
    return update;
}

void demux_adjust_seek_range_on_packet(stream_reader *ds, demux_packet *dp)
{
    demux_shared *in = ds->in;
    if (!in->seekable_cache)
        return;
    packet_queue *queue = ds->queue;
    bool at_eof = !dp;
    bool eof_changed = queue->is_eof != at_eof;
    queue->is_eof = at_eof;
    bool update = false;
    if (at_eof || dp->keyframe) {
        if (queue->last_keyframe)
            update = close_keyframe_group(in, queue);
        queue->last_keyframe = dp;
    }
    if ((update || eof_changed) && ds->reads_ahead) {
        demux_update_seek_ranges(queue->range);
        demux_attempt_range_joining(in);
    }
}

static void drop_metadata_before_start(cached_range *range)
{
    if (range->seek_start == QV_NOPTS_VALUE) {
        if (range->num_metadata > 1)
            free_timed_metadata(range, range->num_metadata - 1);
        return;
    }
    int keep = 0;
    for (int n = 0; n < range->num_metadata; n++) {
        if (range->metadata[n]->pts <= range->seek_start)
            keep = n;
    }
    free_timed_metadata(range, keep);
}

static double later(double a, double b)
{
    return a == QV_NOPTS_VALUE ? b : b == QV_NOPTS_VALUE ? a : QV_MAX(a, b);
}

static double earlier(double a, double b)
{
    return a == QV_NOPTS_VALUE ? b : b == QV_NOPTS_VALUE ? a : QV_MIN(a, b);
}

void demux_update_seek_ranges(cached_range *range)
{
    range->seek_start = range->seek_end = QV_NOPTS_VALUE;
    range->is_bof = range->is_eof = true;
    double min_start = QV_NOPTS_VALUE, max_end = QV_NOPTS_VALUE;
    bool all_eof = true, all_bof = true, no_span = false, any = false;
    for (int n = 0; n < range->num_streams; n++) {
        packet_queue *q = range->streams[n];
        stream_reader *ds = q->ds;
        if (!ds->selected || !ds->reads_ahead)
            continue;
        any = true;
        if (q->is_bof)
            min_start = earlier(min_start, q->seek_start);
        else
            range->seek_start = later(range->seek_start, q->seek_start);
        if (q->is_eof) {
            max_end = later(max_end, q->seek_end);
        } else {
            range->seek_end = earlier(range->seek_end, q->seek_end);
            range->is_eof = false;
        }
        all_eof &= q->is_eof;
        all_bof &= q->is_bof;
        range->is_bof &= q->is_bof;
        bool empty_at_eof = q->is_eof && !q->head;
        bool equal_set = q->seek_start == q->seek_end && q->seek_start != QV_NOPTS_VALUE;
        if (!(q->seek_start != QV_NOPTS_VALUE && q->seek_end != QV_NOPTS_VALUE && q->seek_start < q->seek_end) &&
            !empty_at_eof && !equal_set)
            no_span = true;
    }
    if (!any)
        range->is_bof = range->is_eof = false, no_span = true;
    if (any && all_eof)
        range->seek_end = max_end;
    if (any && all_bof)
        range->seek_start = min_start;
    for (int n = 0; n < range->num_streams && range->seek_start != QV_NOPTS_VALUE; n++) {
        packet_queue *q = range->streams[n];
        if (q->ds->selected && !q->ds->reads_ahead && q->last_pruned != QV_NOPTS_VALUE)
            range->seek_start = QV_MAX(range->seek_start, q->last_pruned + 0.1);
    }
    if (!(range->is_bof && range->is_eof) &&
        (range->seek_start == QV_NOPTS_VALUE || range->seek_end == QV_NOPTS_VALUE ||
         range->seek_start >= range->seek_end))
        no_span = true;
    if (no_span)
        range->seek_start = range->seek_end = QV_NOPTS_VALUE;
    drop_metadata_before_start(range);
}

// Bytes behind the readers may use max_back_bytes, plus the free forward
// budget when donating is on.
static int64_t back_allowance(demux_shared *in, int64_t fw)
{
    int64_t allowance = in->max_back_bytes;
    if (allowance && in->d_thread->opts->donate_fw && in->max_bytes > fw + 1)
        allowance += in->max_bytes - fw - 1;
    return allowance;
}

static packet_queue *choose_prune_queue(demux_shared *in, cached_range *range)
{
    packet_queue *best = nullptr;
    for (int n = 0; n < range->num_streams; n++) {
        packet_queue *q = range->streams[n];
        if (!q->head || q->head == q->ds->reader_head)
            continue;
        if (!in->seekable_cache || q->seek_start == QV_NOPTS_VALUE || !q->head->keyframe)
            return q;
        if (!best || q->seek_start < best->seek_start)
            best = q;
    }
    return best;
}

// Frees one keyframe group (with a seekable cache) or everything behind the reader.
static void prune_queue(demux_shared *in, packet_queue *queue)
{
    demux_packet *stop = queue->ds->reader_head;
    bool freed_keyframe = false;
    if (in->seekable_cache) {
        int keyframes = queue->head->keyframe ? 0 : 1;
        for (demux_packet *dp = queue->head; dp && dp != stop; dp = dp->next) {
            if (dp->keyframe && ++keyframes == 2) {
                stop = dp;
                break;
            }
        }
    }
    for (demux_packet *dp = queue->head; dp && dp != stop; dp = dp->next)
        freed_keyframe |= dp->keyframe;
    free_head_packets(in, queue, stop);
    if (!freed_keyframe)
        return;
    qv_assert(!queue->keyframe_first);
    queue->keyframe_first = first_keyframe(queue->head);
    if (queue->seek_start != QV_NOPTS_VALUE)
        queue->last_pruned = queue->seek_start;
    cached_range *range = queue->range;
    if (!queue->keyframe_first) {
        queue->seek_start = QV_NOPTS_VALUE;
        demux_update_seek_ranges(range);
        return;
    }
    double start = demux_packet_group_ts(queue->keyframe_first, true);
    queue->seek_start = start == QV_NOPTS_VALUE ? QV_NOPTS_VALUE : start + queue->ds->sh->seek_preroll;
    if (range->seek_start == QV_NOPTS_VALUE || queue->seek_start > range->seek_start)
        demux_update_seek_ranges(range);
}

void demux_prune_old_packets(demux_shared *in)
{
    for (;;) {
        int64_t fw = 0;
        for (int n = 0; n < in->num_streams; n++)
            fw += (int64_t)demux_bytes_ahead(in->streams[n]->ds);
        if (in->total_bytes - fw <= back_allowance(in, fw) || !in->num_ranges)
            return;
        cached_range *range = in->ranges[0];
        packet_queue *queue = choose_prune_queue(in, range);
        if (!queue)
            return;
        prune_queue(in, queue);
        if (range != in->current_range && demux_range_is_empty(range))
            demux_free_empty_cached_ranges(in);
    }
}
