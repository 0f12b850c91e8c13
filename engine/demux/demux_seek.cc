// Seeking (served from a cached range or by the source), flushing, stream
// selection and the refresh seek of a newly selected stream.
#include "common/msg.h"
#include "demux/demux_internal.h"
#include "misc/qv_assert.h"

static demux_packet *index_start_packet(packet_queue *queue, double pts)
{
    if (!queue->num_index)
        return queue->head;
    size_t mask = queue->index_size - 1;
    const keyframe_index_entry *first = &queue->kf_index[queue->index_start];
    if (first->pts > pts)
        return queue->head;
    // Last entry at or before pts.
    size_t lo = 0, hi = queue->num_index - 1;
    while (lo < hi) {
        size_t mid = lo + (hi - lo + 1) / 2;
        if (queue->kf_index[(queue->index_start + mid) & mask].pts <= pts)
            lo = mid;
        else
            hi = mid - 1;
    }
    return queue->kf_index[(queue->index_start + lo) & mask].pkt;
}

demux_packet *demux_find_seek_target(packet_queue *queue, double pts, int flags)
{
    pts -= queue->ds->sh->seek_preroll;
    demux_packet *start = index_start_packet(queue, pts);
    demux_packet *target = nullptr;
    for (demux_packet *dp = start; dp; dp = dp->next) {
        if (!dp->keyframe)
            continue;
        double range_pts = demux_packet_group_ts(dp, true);
        if (range_pts == QV_NOPTS_VALUE)
            continue;
        if (flags & DEMUX_SEEK_FORWARD) {
            if (range_pts >= pts)
                return dp;
            continue;
        }
        if (!target) {
            target = dp;
        } else if (range_pts <= pts) {
            target = dp;
        } else {
            break;
        }
        if (range_pts > pts)
            break;
    }
    return target;
}

static void adjust_cache_seek_target(demux_shared *in, cached_range *range, double *pts, int *flags)
{
    if (*flags & DEMUX_SEEK_PRECISE)
        return;
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        if (!ds->selected || ds->type != SH_VIDEO)
            continue;
        demux_packet *target = demux_find_seek_target(range->streams[n], *pts, *flags);
        double target_pts = target ? demux_packet_group_ts(target, true) : QV_NOPTS_VALUE;
        if (target_pts != QV_NOPTS_VALUE) {
            QV_VERBOSE(in->d_thread->log, "adjust seek target %f -> %f\n", *pts, target_pts);
            *pts = target_pts;
            *flags &= ~DEMUX_SEEK_FORWARD;
        }
        return;
    }
}

void demux_adjust_cache_seek_target(demux_shared *in, cached_range *range, double *pts, int *flags)
{
    adjust_cache_seek_target(in, range, pts, flags);
}

static cached_range *find_cache_seek_range(demux_shared *in, double pts, int flags);

cached_range *demux_find_cache_seek_range(demux_shared *in, double pts)
{
    return find_cache_seek_range(in, pts, 0);
}

static cached_range *find_cache_seek_range(demux_shared *in, double pts, int flags)
{
    if ((flags & DEMUX_SEEK_FRACTION) || !in->seekable_cache)
        return nullptr;
    for (int n = 0; n < in->num_ranges; n++) {
        cached_range *r = in->ranges[n];
        if (demux_range_is_empty(r))
            continue;
        QV_VERBOSE(in->d_thread->log, "cached range %d: %f <-> %f (bof=%d, eof=%d)\n", n, r->seek_start,
                   r->seek_end, r->is_bof, r->is_eof);
        if ((pts >= r->seek_start || r->is_bof) && (pts <= r->seek_end || r->is_eof)) {
            QV_VERBOSE(in->d_thread->log, "...using this range for in-cache seek.\n");
            return r;
        }
    }
    return nullptr;
}

static void execute_cache_seek(demux_shared *in, cached_range *range, double pts, int flags)
{
    adjust_cache_seek_target(in, range, &pts, &flags);
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        demux_packet *target = demux_find_seek_target(range->streams[n], pts, flags);
        ds->reader_head = target;
        ds->await_keyframe = !target;
        if (target)
            ds->reader_pts = target->pts != QV_NOPTS_VALUE ? target->pts : target->dts;
        if (target)
            QV_VERBOSE(in->d_thread->log, "seeking stream %d (%s) to packet %f/%f\n", n,
                       stream_type_name(ds->type), target->pts, target->dts);
        else
            QV_VERBOSE(in->d_thread->log, "seeking stream %d (%s) to nothing\n", n, stream_type_name(ds->type));
    }
    if (range != in->current_range) {
        demux_switch_current_range(in, range);
        in->seeking = true;
        in->seek_flags = DEMUX_SEEK_PRECISE;
        in->seek_pts = range->seek_end - 1.0;
        for (int n = 0; n < in->num_streams; n++)
            in->streams[n]->ds->refreshing = in->streams[n]->ds->selected;
        QV_VERBOSE(in->d_thread->log, "resuming demuxer to end of cached range\n");
    }
}

bool demux_queue_seek(demux_shared *in, double seek_pts, int flags, bool clear_back_state)
{
    if (seek_pts == QV_NOPTS_VALUE)
        return false;
    qv_log *log = in->d_thread->log;
    QV_VERBOSE(log, "queuing seek to %f%s\n", seek_pts, in->seeking ? " (cascade)" : "");
    cached_range *range = find_cache_seek_range(in, seek_pts, flags);
    if (!range) {
        if (flags & DEMUX_SEEK_CACHED_ONLY) {
            QV_VERBOSE(log, "Cached seek not possible.\n");
            return false;
        }
        if (!in->d_thread->seekable) {
            QV_WARN(log, "Cannot seek in this file.\n");
            return false;
        }
    }
    in->eof = false;
    in->reading = false;
    in->back_demuxing = flags & DEMUX_SEEK_BACKWARD;
    // A pending refresh seek is replaced by this one: nothing read after it
    // was handed out yet, so nothing may be dropped as already returned.
    for (int n = 0; n < in->num_streams; n++) {
        demux_ds_clear_reader_state(in->streams[n]->ds, clear_back_state);
        in->streams[n]->ds->refreshing = false;
    }
    in->overflow_warned = false;
    in->need_back_seek = false;
    in->d_user->filepos = -1;
    in->blocked = flags & DEMUX_SEEK_BLOCK;
    if (!range) {
        demux_switch_to_fresh_cache_range(in);
        in->seeking = true;
        in->seek_flags = flags & ~(DEMUX_SEEK_CACHED_ONLY | DEMUX_SEEK_BACKWARD | DEMUX_SEEK_BLOCK);
        in->seek_pts = seek_pts;
    } else {
        execute_cache_seek(in, range, seek_pts, flags & ~(DEMUX_SEEK_CACHED_ONLY | DEMUX_SEEK_BACKWARD |
                                                          DEMUX_SEEK_BLOCK));
    }
    if (in->back_demuxing) {
        for (int n = 0; n < in->num_streams; n++) {
            stream_reader *ds = in->streams[n]->ds;
            if (ds->back_seek_pos == QV_NOPTS_VALUE)
                ds->back_seek_pos = seek_pts;
            demux_back_see_packets(ds);
        }
    }
    for (int n = 0; n < in->num_streams; n++)
        demux_wakeup_ds(in->streams[n]->ds);
    if (!in->threading && in->seeking)
        demux_execute_seek(in);
    return true;
}

void demux_execute_seek(demux_shared *in)
{
    int flags = in->seek_flags;
    double pts = in->seek_pts;
    in->last_read_ts = QV_NOPTS_VALUE;
    in->low_level_seeks += 1;
    in->no_packet_since_seek = true;
    in->eof = false;
    in->seeking = false;
    in->seek_in_progress_pts = pts;
    demuxer *d = in->d_thread;
    in->seek_to_start = !(flags & (DEMUX_SEEK_FRACTION | DEMUX_SEEK_FORWARD)) && pts <= d->start_time;
    for (int n = 0; n < in->num_streams; n++)
        in->streams[n]->ds->queue->last_pos_fixed = -1;
    demux_record_discontinuity(in);
    pthread_mutex_unlock(&in->lock);
    QV_VERBOSE(d->log, "execute seek (to %f flags %d)\n", pts, flags);
    if (d->desc->seek)
        d->desc->seek(d, pts, flags);
    QV_VERBOSE(d->log, "seek done\n");
    pthread_mutex_lock(&in->lock);
    in->seek_in_progress_pts = QV_NOPTS_VALUE;
}

bool demux_seek(demuxer *demuxer, double seek_pts, int flags)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_user);
    pthread_mutex_lock(&in->lock);
    if (!(flags & DEMUX_SEEK_FRACTION) && seek_pts != QV_NOPTS_VALUE)
        seek_pts -= in->ts_offset;
    bool res = demux_queue_seek(in, seek_pts, flags, true);
    pthread_cond_signal(&in->wakeup);
    pthread_mutex_unlock(&in->lock);
    return res;
}

void demux_reset_readers(demux_shared *in)
{
    for (int n = 0; n < in->num_streams; n++)
        demux_ds_clear_reader_state(in->streams[n]->ds, true);
    in->overflow_warned = false;
    in->blocked = false;
    in->need_back_seek = false;
    in->d_user->filepos = -1;
}

void demux_flush(demuxer *demuxer)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_user);
    pthread_mutex_lock(&in->lock);
    demux_reset_readers(in);
    for (int n = 0; n < in->num_ranges; n++)
        demux_clear_cached_range(in, in->ranges[n]);
    demux_free_empty_cached_ranges(in);
    for (int n = 0; n < in->num_streams; n++) {
        in->streams[n]->ds->refreshing = false;
        in->streams[n]->ds->eof = false;
    }
    in->eof = false;
    in->seeking = false;
    pthread_mutex_unlock(&in->lock);
}

void demux_update_stream_selection_state(demux_shared *in, stream_reader *ds)
{
    ds->refreshing = false;
    bool any_av_streams = false, any_selected = false;
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *s = in->streams[n]->ds;
        s->is_still_image = in->streams[n]->is_still_image;
        s->reads_ahead = s->selected && !in->streams[n]->attached_picture;
        any_av_streams |= s->reads_ahead && !s->is_still_image && s->type != SH_SUB;
        any_selected |= s->selected;
    }
    for (int n = 0; n < in->num_streams && any_av_streams; n++) {
        stream_reader *s = in->streams[n]->ds;
        if (s->type == SH_SUB)
            s->reads_ahead = false;
    }
    if (!any_selected)
        in->blocked = false;
    demux_ds_clear_reader_state(ds, true);
    for (int n = 0; n < in->num_ranges; n++) {
        cached_range *r = in->ranges[n];
        if (!ds->selected && ds->index < r->num_streams)
            demux_clear_queue(r->streams[ds->index]);
        demux_update_seek_ranges(r);
    }
    demux_free_empty_cached_ranges(in);
    demux_wakeup_ds(ds);
}

// The earliest time the selected audio and video readers are at, and ref_pts.
static double refresh_time(demux_shared *in, double ref_pts)
{
    double t = ref_pts;
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        if (ds->selected && (ds->type == SH_VIDEO || ds->type == SH_AUDIO) && ds->reader_pts != QV_NOPTS_VALUE)
            t = t == QV_NOPTS_VALUE ? ds->reader_pts : QV_MIN(t, ds->reader_pts);
    }
    return t;
}

static void initiate_refresh_seek(demux_shared *in, stream_reader *stream, double start_ts)
{
    demuxer *d = in->d_thread;
    bool seekable = d->desc->seek && d->seekable && !d->partially_seekable;
    bool normal_seek = true, refresh_possible = true;
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        if (!ds->selected)
            continue;
        if (ds != stream)
            normal_seek = false;
        refresh_possible &= ds->queue->dts_increasing || ds->queue->pos_increasing;
    }
    if (start_ts == QV_NOPTS_VALUE || !seekable)
        return;
    if (normal_seek) {
        in->seeking = true;
        in->seek_flags = DEMUX_SEEK_PRECISE;
        in->seek_pts = start_ts;
        return;
    }
    if (!refresh_possible) {
        QV_VERBOSE(d->log, "can't issue refresh seek\n");
        return;
    }
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        packet_queue *q = ds->queue;
        bool was_dts = q->dts_increasing, was_pos = q->pos_increasing;
        ds->reader_head = nullptr;
        ds->eof = false;
        ds->wakeup_pending = true;
        demux_clear_queue(q);
        if (ds->selected && (ds->returned_pos != -1 || ds->returned_dts != QV_NOPTS_VALUE)) {
            ds->refreshing = true;
            q->dts_increasing = was_dts;
            q->pos_increasing = was_pos;
            q->last_pos = ds->returned_pos;
            q->last_dts = ds->returned_dts;
        }
    }
    demux_update_seek_ranges(in->current_range);
    start_ts -= 1.0;
    QV_VERBOSE(d->log, "refresh seek to %f\n", start_ts);
    in->seeking = true;
    in->seek_flags = DEMUX_SEEK_PRECISE;
    in->seek_pts = start_ts;
}

static void refresh_track(demux_shared *in, sh_stream *stream, double ref_pts)
{
    ref_pts = demux_ts_add(ref_pts, -in->ts_offset);
    if (in->back_demuxing)
        stream->ds->back_seek_pos = ref_pts;
    // Nothing was read since the open or the last seek: a video stream
    // starts at the keyframe the demuxer is at anyway, and after the open
    // or a seek to the start every stream gets its packets from the
    // beginning. A seek there would only lose what a file carries before
    // its start time (priming packets, the decoder-delay trim, the part
    // before a timestamp reset).
    if (in->no_packet_since_seek && (stream->type == SH_VIDEO || in->seek_to_start))
        return;
    QV_VERBOSE(in->d_thread->log, "refresh track %d (%s)\n", stream->index, stream_type_name(stream->type));
    initiate_refresh_seek(in, stream->ds, refresh_time(in, ref_pts));
}

void demuxer_select_track(demuxer *demuxer, sh_stream *stream, double ref_pts, bool selected)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_user);
    stream_reader *ds = stream->ds;
    pthread_mutex_lock(&in->lock);
    if (ds->selected != selected) {
        QV_VERBOSE(in->d_thread->log, "%sselect track %d\n", selected ? "" : "de", stream->index);
        ds->selected = selected;
        demux_update_stream_selection_state(in, ds);
        in->tracks_switched = true;
        if (ds->selected)
            refresh_track(in, stream, ref_pts);
        if (in->threading) {
            pthread_cond_signal(&in->wakeup);
        } else {
            in->tracks_switched = false;
            pthread_mutex_unlock(&in->lock);
            if (in->d_thread->desc->switched_tracks)
                in->d_thread->desc->switched_tracks(in->d_thread);
            pthread_mutex_lock(&in->lock);
        }
    }
    pthread_mutex_unlock(&in->lock);
}

void demuxer_refresh_track(demuxer *demuxer, sh_stream *stream, double ref_pts)
{
    demux_shared *in = demuxer->in;
    pthread_mutex_lock(&in->lock);
    if (stream->ds->selected) {
        demux_update_stream_selection_state(in, stream->ds);
        refresh_track(in, stream, ref_pts);
    }
    pthread_cond_signal(&in->wakeup);
    pthread_mutex_unlock(&in->lock);
}
