// Backward playback: each stream's packets are handed out in batches of
// whole keyframe groups in forward order, each batch ending just before the
// first keyframe of the batch handed out before it. The restart search walks
// back through the cache and, when it holds nothing earlier, has the thread
// seek further back while the other streams skip forward to where they
// stood. Leading "preroll" groups only prime the decoder.
#include <string.h>

#include <vector>

#include "common/av_common.h"
#include "common/msg.h"
#include "demux/demux_internal.h"
#include "misc/qv_assert.h"

int demux_back_preroll(demux_shared *in, sh_stream *sh)
{
    demux_settings *opts = in->d_thread->opts;
    if (sh->type == SH_VIDEO)
        return opts->video_back_preroll < 0 ? 0 : opts->video_back_preroll;
    if (sh->type != SH_AUDIO)
        return 0;
    if (opts->audio_back_preroll >= 0)
        return opts->audio_back_preroll;
    const char *c = qv_codec_name_load(&sh->codec->codec);
    if (qv_codec_is_lossless(c))
        return 0;
    return !strcmp(c, "opus") || !strcmp(c, "vorbis") || !strcmp(c, "mp3") ? 2 : 1;
}

static int batch_size(stream_reader *ds)
{
    int n = ds->type == SH_SUB ? 1 : ds->in->d_thread->opts->back_batch[ds->type];
    return n < 1 ? 1 : n;
}

void demux_clear_back_state(stream_reader *ds)
{
    demux_shared *in = ds->in;
    ds->back_restart_pos = -1;
    ds->back_restart_dts = QV_NOPTS_VALUE;
    ds->back_restart_eof = false;
    ds->back_restart_next = in->back_demuxing;
    ds->back_restarting = in->back_demuxing && ds->reads_ahead;
    ds->back_seek_pos = QV_NOPTS_VALUE;
    ds->back_resume_pos = -1;
    ds->back_resume_dts = QV_NOPTS_VALUE;
    ds->back_resuming = false;
    ds->back_range_started = false;
    ds->back_range_count = 0;
    ds->back_range_preroll = 0;
}

void demux_error_on_backward_demuxing(demux_shared *in)
{
    if (!in->back_demuxing)
        return;
    QV_ERR(in->d_thread->log, "Disabling backward demuxing.\n");
    in->back_demuxing = false;
    demux_reset_readers(in);
}

// Moves the reader head forward to stop, as if the packets were returned.
static void skip_to(stream_reader *ds, demux_packet *stop)
{
    while (ds->reader_head && ds->reader_head != stop) {
        ds->returned_pos = ds->reader_head->pos;
        ds->returned_dts = ds->reader_head->dts;
        ds->reader_head = ds->reader_head->next;
    }
}

static void wake_reader(stream_reader *ds)
{
    ds->wakeup_pending = true;
    demux_wakeup_ds(ds);
}

static bool same_point(stream_reader *ds, demux_packet *dp, double dts, int64_t pos)
{
    return (ds->all_dts_increasing && dp->dts == dts) || (ds->all_pos_increasing && dp->pos == pos);
}

// Step 3 of the search: the batch end as a time and position, when not yet
// known. False while it must wait for more packets.
static bool find_batch_end(stream_reader *ds, demux_packet *first)
{
    if (!ds->back_restart_next)
        return true;
    demux_packet *next_key = first ? first->next : nullptr;
    while (next_key && !next_key->keyframe)
        next_key = next_key->next;
    if (next_key) {
        ds->back_restart_dts = next_key->dts;
        ds->back_restart_pos = next_key->pos;
        ds->back_restart_eof = false;
    } else {
        if (!ds->eof)
            return false;
        ds->back_restart_eof = true;
    }
    ds->back_restart_next = false;
    return true;
}

enum locate_result { LOCATE_WAIT, LOCATE_FOUND, LOCATE_EARLIER, LOCATE_FAILED };

// Step 4: the packet the batch ends before (null: the end of the queue).
static locate_result locate_batch_end(stream_reader *ds, demux_packet *first, demux_packet **target)
{
    *target = nullptr;
    if (ds->back_restart_eof)
        return ds->eof ? LOCATE_FOUND : LOCATE_WAIT;
    if (!first)
        return ds->eof ? LOCATE_FOUND : LOCATE_WAIT;
    demux_packet *last = ds->queue->tail;
    double dts = ds->back_restart_dts;
    int64_t pos = ds->back_restart_pos;
    if (ds->all_dts_increasing) {
        if (last->dts < dts || (ds->all_pos_increasing && last->pos < pos))
            return LOCATE_WAIT;
        if (first->dts > dts || (ds->all_pos_increasing && first->pos > pos))
            return LOCATE_EARLIER;
    } else if (ds->all_pos_increasing) {
        if (last->pos < pos)
            return LOCATE_WAIT;
        if (first->pos > pos)
            return LOCATE_EARLIER;
    } else {
        return LOCATE_FAILED;
    }
    for (demux_packet *dp = first; dp; dp = dp->next) {
        if (same_point(ds, dp, dts, pos)) {
            *target = dp;
            return LOCATE_FOUND;
        }
    }
    return LOCATE_FAILED;
}

// Step 8: nothing earlier in the queue: the start of the file, or data
// further back, from the cache or by a seek of the thread.
static void search_further_back(stream_reader *ds, bool at_beginning)
{
    demux_shared *in = ds->in;
    if (at_beginning) {
        QV_VERBOSE(in->d_thread->log, "BOF for stream %d\n", ds->index);
        ds->back_restarting = false;
        ds->back_range_started = false;
        ds->back_range_count = -1;
        ds->back_range_preroll = 0;
        wake_reader(ds);
        return;
    }
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *other = in->streams[n]->ds;
        if (other != ds && other->reads_ahead && other->back_restarting && other->back_restart_next) {
            QV_VERBOSE(in->d_thread->log, "delaying stream %d for %d\n", ds->index, other->index);
            return;
        }
    }
    if (ds->back_seek_pos == QV_NOPTS_VALUE)
        return;
    demux_packet *target = demux_find_seek_target(ds->queue, ds->back_seek_pos - 0.001, 0);
    if (target && target != ds->reader_head) {
        double group = demux_packet_group_ts(target, true);
        if (group != QV_NOPTS_VALUE)
            ds->back_seek_pos = QV_MIN(ds->back_seek_pos, group);
        demux_ds_clear_reader_state(ds, false);
        ds->reader_head = target;
        ds->back_recheck = true;
        in->back_recheck_any = true;
        pthread_cond_signal(&in->wakeup);
        return;
    }
    ds->back_seek_pos -= in->d_thread->opts->back_seek_size;
    in->need_back_seek = true;
    pthread_cond_signal(&in->wakeup);
}

// Step 9: the batch starts at start and holds wanted groups.
static void start_batch(stream_reader *ds, demux_packet *start, int wanted)
{
    skip_to(ds, start);
    qv_assert(ds->reader_head == start);
    int preroll = QV_MAX(0, wanted - batch_size(ds));
    double group = demux_packet_group_ts(start, true);
    if (group != QV_NOPTS_VALUE)
        ds->back_seek_pos = group;
    demux_packet *restart_pkt = start;
    for (int keys = 0; restart_pkt; restart_pkt = restart_pkt->next) {
        if (restart_pkt->keyframe && keys++ == preroll)
            break;
    }
    qv_assert(restart_pkt);
    ds->back_restart_dts = restart_pkt->dts;
    ds->back_restart_pos = restart_pkt->pos;
    ds->back_restarting = false;
    ds->back_range_started = false;
    ds->back_range_count = wanted;
    ds->back_range_preroll = preroll;
    wake_reader(ds);
}

void demux_find_backward_restart_pos(stream_reader *ds)
{
    demux_shared *in = ds->in;
    ds->back_recheck = false;
    if (!ds->back_restarting)
        return;
    demux_packet *first = ds->reader_head;
    if (first && !first->keyframe)
        QV_WARN(in->d_thread->log, "Queue not starting on keyframe.\n");
    if (!find_batch_end(ds, first))
        return;

    demux_packet *target = nullptr;
    locate_result where = locate_batch_end(ds, first, &target);
    if (where == LOCATE_WAIT)
        return;
    if (where == LOCATE_FAILED) {
        QV_ERR(in->d_thread->log, "Demuxer not cooperating.\n");
        demux_error_on_backward_demuxing(in);
        return;
    }

    // Keyframes from first up to the batch end; the batch start among them.
    std::vector<demux_packet *> keys;
    if (where == LOCATE_FOUND) {
        for (demux_packet *dp = first; dp && dp != target; dp = dp->next) {
            if (dp->keyframe)
                keys.push_back(dp);
        }
    }
    int total = (int)keys.size();
    int wanted = batch_size(ds) + ds->back_preroll;
    qv_assert(wanted >= 1);
    packet_queue *queue = ds->queue;
    bool at_beginning = queue->is_bof && (first == queue->head || (ds->back_seek_pos != QV_NOPTS_VALUE &&
                                                                   ds->back_seek_pos < queue->seek_start));
    if (at_beginning && total < wanted)
        wanted = total;
    if (wanted >= 1 && total >= wanted) {
        start_batch(ds, keys[total - wanted], wanted);
        return;
    }
    search_further_back(ds, at_beginning);
}

void demux_back_see_packets(stream_reader *ds)
{
    demux_shared *in = ds->in;
    if (!ds->selected || !ds->reads_ahead || !in->back_demuxing)
        return;
    qv_assert(!(ds->back_resuming && ds->back_restarting));
    if (!ds->all_dts_increasing && !ds->all_pos_increasing) {
        QV_ERR(in->d_thread->log, "Can't demux backward due to demuxer problems.\n");
        demux_error_on_backward_demuxing(in);
        return;
    }
    if (ds->back_resuming && ds->reader_head) {
        while (ds->reader_head && !same_point(ds, ds->reader_head, ds->back_resume_dts, ds->back_resume_pos)) {
            ds->returned_pos = ds->reader_head->pos;
            ds->returned_dts = ds->reader_head->dts;
            ds->reader_head = ds->reader_head->next;
        }
        if (ds->reader_head) {
            ds->back_resuming = false;
            wake_reader(ds);
        }
    }
    if (ds->back_restarting)
        demux_find_backward_restart_pos(ds);
}

int demux_back_check_dequeue(stream_reader *ds)
{
    demux_shared *in = ds->in;
    if (ds->back_restarting || ds->back_resuming) {
        qv_assert(in->back_demuxing);
        ds->wakeup_pending = true;
        return 0;
    }
    demux_packet *pkt = ds->reader_head;
    if (ds->back_range_started && !ds->back_range_count && (pkt ? pkt->keyframe : ds->eof)) {
        ds->back_restarting = true;
        ds->back_restart_eof = false;
        ds->back_restart_next = false;
        demux_find_backward_restart_pos(ds);
        if (ds->back_restarting) {
            ds->wakeup_pending = true;
            return 0;
        }
    }
    return ds->back_range_count < 0 ? -1 : 1;
}

void demux_back_mark_packet(stream_reader *ds, demux_packet *pkt)
{
    if (pkt->keyframe) {
        qv_assert(ds->back_range_count > 0);
        ds->back_range_count -= 1;
        if (ds->back_range_preroll >= 0)
            ds->back_range_preroll -= 1;
    }
    if (ds->back_range_preroll >= 0)
        pkt->backward_preroll = true;
    if (!ds->back_range_started) {
        pkt->backward_restart = true;
        ds->back_range_started = true;
    }
}

bool demux_back_seek_step(demux_shared *in)
{
    if (!in->need_back_seek)
        return false;
    in->need_back_seek = false;
    double target = QV_NOPTS_VALUE;
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        if (ds->reads_ahead && ds->reader_head && !ds->back_restarting && !ds->back_resuming) {
            ds->back_resuming = true;
            ds->back_resume_pos = ds->reader_head->pos;
            ds->back_resume_dts = ds->reader_head->dts;
        }
        if (ds->back_seek_pos != QV_NOPTS_VALUE)
            target = target == QV_NOPTS_VALUE ? ds->back_seek_pos : QV_MIN(target, ds->back_seek_pos);
    }
    if (target == QV_NOPTS_VALUE)
        target = in->d_thread->start_time;
    QV_VERBOSE(in->d_thread->log, "triggering backward seek to get more packets\n");
    demux_queue_seek(in, target, DEMUX_SEEK_BACKWARD | DEMUX_SEEK_PRECISE, false);
    in->reading = true;
    // Give the readers a chance to take the lock before the seek runs.
    pthread_mutex_unlock(&in->lock);
    pthread_mutex_lock(&in->lock);
    return true;
}

bool demux_back_recheck_step(demux_shared *in)
{
    if (!in->back_recheck_any)
        return false;
    in->back_recheck_any = false;
    for (int n = 0; n < in->num_streams; n++) {
        stream_reader *ds = in->streams[n]->ds;
        if (ds->back_recheck)
            demux_find_backward_restart_pos(ds);
    }
    return true;
}
