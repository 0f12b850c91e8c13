// Joining the current cached range with an older one that its reading has
// run into, so that the two become one seekable span.
#include "common/msg.h"
#include "demux/demux_internal.h"
#include "demux/packet_pool.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

static cached_range *find_join_candidate(demux_shared *in, cached_range *current)
{
    cached_range *best = nullptr;
    double best_overlap = 0;
    for (int n = 0; n < in->num_ranges - 1; n++) {
        cached_range *r = in->ranges[n];
        if (r->seek_start == QV_NOPTS_VALUE || current->seek_start == QV_NOPTS_VALUE ||
            current->seek_end == QV_NOPTS_VALUE || r->seek_start < current->seek_start)
            continue;
        double overlap = current->seek_end - r->seek_start;
        if (overlap > 0 && (!best || overlap < best_overlap)) {
            best = r;
            best_overlap = overlap;
        }
    }
    return best;
}

static void drop_head(demux_shared *in, packet_queue *q)
{
    demux_packet *dp = q->head;
    in->total_bytes -= (int64_t)demux_packet_estimate_total_size(dp);
    if (q->num_index && q->kf_index[q->index_start].pkt == dp) {
        q->index_start = (q->index_start + 1) & (q->index_size - 1);
        q->num_index--;
    }
    if (q->last_keyframe == dp)
        q->last_keyframe = nullptr;
    if (q->keyframe_first == dp)
        q->keyframe_first = nullptr;
    q->head = dp->next;
    if (!q->head)
        q->tail = nullptr;
    dp->next = nullptr;
    demux_packet_pool_push(in->packet_pool, dp);
}

// Drops the packets of q2 that the tail of q1 already covers; false when
// the stream cannot be joined.
static bool find_join_point(demux_shared *in, stream_reader *ds, packet_queue *q1, packet_queue *q2)
{
    qv_log *log = in->d_thread->log;
    demux_packet *end = q1->tail;
    bool use_dts = ds->all_dts_increasing, use_pos = ds->all_pos_increasing;
    for (;;) {
        demux_packet *dp = q2->head;
        if (!dp || (use_dts && dp->dts > end->dts) || (!use_dts && use_pos && dp->pos > end->pos)) {
            if (!ds->reads_ahead)
                return true;
            QV_WARN(log, "stream %d: no join point found\n", ds->index);
            return false;
        }
        if (dp == q2->last_keyframe) {
            QV_VERBOSE(log, "stream %d: not enough keyframes for join\n", ds->index);
            return false;
        }
        if ((use_dts && dp->dts == end->dts) || (use_pos && dp->pos == end->pos)) {
            if (dp->dts == end->dts && dp->pos == end->pos && dp->pts == end->pts) {
                drop_head(in, q2);
                return true;
            }
            QV_WARN(log, "stream %d: non-repeatable demuxer behavior\n", ds->index);
            return false;
        }
        drop_head(in, q2);
    }
}

static bool streams_joinable(demux_shared *in, cached_range *current, cached_range *next)
{
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        packet_queue *q1 = current->streams[n], *q2 = next->streams[n];
        if (!ds->all_pos_increasing && !ds->all_dts_increasing) {
            QV_WARN(in->d_thread->log, "stream %d: ranges unjoinable\n", n);
            return false;
        }
        if (!q1->head)
            continue;
        if (!find_join_point(in, ds, q1, q2))
            return false;
    }
    return true;
}

static void move_queue(demux_shared *in, packet_queue *q1, packet_queue *q2)
{
    stream_reader *ds = q1->ds;
    demux_packet *first = q2->head;
    while (q2->head) {
        demux_packet *dp = q2->head;
        q2->head = dp->next;
        dp->next = nullptr;
        // Its bytes are counted in total_bytes already.
        demux_queue_append(q1, dp, demux_packet_estimate_total_size(dp));
    }
    q1->seek_end = q2->seek_end;
    q1->last_pos = q2->last_pos;
    q1->last_dts = q2->last_dts;
    q1->last_ts = q2->last_ts;
    q1->last_keyframe = q2->last_keyframe;
    q1->is_eof = q2->is_eof;
    q1->dts_increasing &= q2->dts_increasing;
    q1->pos_increasing &= q2->pos_increasing;
    q1->last_pos_fixed = -1;
    // Re-index the moved keyframes (the 1 s spacing applies again).
    for (size_t i = 0; i < q2->num_index; i++) {
        keyframe_index_entry e = q2->kf_index[(q2->index_start + i) & (q2->index_size - 1)];
        demux_add_index_entry(in, q1, e.pkt, e.pts);
    }
    if (ds->selected && !ds->reader_head)
        ds->reader_head = first;
    ds->await_keyframe = false;
    ds->refreshing = ds->selected;
    q2->tail = nullptr;
    q2->last_keyframe = q2->keyframe_first = nullptr;
}

void demux_attempt_range_joining(demux_shared *in)
{
    cached_range *current = in->current_range;
    qv_assert(current && in->num_ranges > 0);
    qv_assert(current == in->ranges[in->num_ranges - 1]);
    cached_range *next = find_join_candidate(in, current);
    if (!next)
        return;
    QV_VERBOSE(in->d_thread->log, "going to join ranges %f-%f + %f-%f\n", current->seek_start, current->seek_end,
               next->seek_start, next->seek_end);
    if (streams_joinable(in, current, next)) {
        for (int n = 0; n < in->num_streams; n++)
            move_queue(in, current->streams[n], next->streams[n]);
        for (int n = 0; n < next->num_metadata; n++)
            QV_TARRAY_APPEND(current, current->metadata, current->num_metadata, (timed_metadata_entry *)ta_steal_(current, next->metadata[n]));
        next->num_metadata = 0;
        demux_update_seek_ranges(current);
        in->seeking = true;
        in->seek_flags = DEMUX_SEEK_PRECISE;
        in->seek_pts = next->seek_end - 1.0;
        QV_VERBOSE(in->d_thread->log, "ranges joined!\n");
        for (int n = 0; n < in->num_streams; n++)
            demux_back_see_packets(in->streams[n]->ds);
    }
    demux_clear_cached_range(in, next);
    demux_free_empty_cached_ranges(in);
}
