// Matroska seeking: by time and by file fraction, with the cue index read
// from Cues or built from the keyframes seen while reading.
#include <inttypes.h>
#include <math.h>

#include "common/common.h"
#include "common/msg.h"
#include "demux/demux_mkv.h"
#include "stream/stream.h"
#include "ta/ta.h"

void add_block_position(demuxer *demuxer, mkv_track_info *track, uint64_t filepos, int64_t timecode,
                        int64_t duration)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    if (mkv_d->index_complete)
        return;
    mkv_d->index_has_durations = true;
    int64_t tc = timecode / mkv_d->tc_scale;
    int64_t last = track->last_index_entry;
    if (last >= 0 && (size_t)last < mkv_d->num_indexes && mkv_d->indexes[last].timecode >= tc)
        return;
    mkv_index_entry e = {
        .tnum = (int)track->tnum,
        .timecode = tc,
        .duration = duration / mkv_d->tc_scale,
        .filepos = filepos,
    };
    QV_TARRAY_APPEND(mkv_d, mkv_d->indexes, mkv_d->num_indexes, e);
    track->last_index_entry = (int64_t)mkv_d->num_indexes - 1;
}

// The newest index entry of any track with the highest position; null.
static mkv_index_entry *highest_entry(mkv_demuxer_state *mkv_d)
{
    mkv_index_entry *best = nullptr;
    for (int n = 0; n < mkv_d->num_tracks; n++) {
        int64_t i = mkv_d->tracks[n]->last_index_entry;
        if (i < 0 || (size_t)i >= mkv_d->num_indexes)
            continue;
        mkv_index_entry *e = &mkv_d->indexes[i];
        if (!best || e->filepos > best->filepos)
            best = e;
    }
    return best;
}

static int64_t preroll_ticks(mkv_demuxer_state *mkv_d)
{
    double secs = mkv_d->opts.subtitle_preroll_secs;
    if (mkv_d->index_has_durations)
        secs = QV_MAX(secs, mkv_d->opts.subtitle_preroll_secs_index);
    double pre = secs * 1e9 / mkv_d->tc_scale;
    return pre >= (double)INT64_MAX ? INT64_MAX : (int64_t)pre;
}

static mkv_index_entry *seek_with_cues(demuxer *demuxer, int seek_id, int64_t target_timecode, int flags)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    mkv_index_entry *index = nullptr;
    int64_t best_le = INT64_MIN, best_gt = INT64_MAX;
    mkv_index_entry *le = nullptr, *gt = nullptr;
    for (size_t n = 0; n < mkv_d->num_indexes; n++) {
        mkv_index_entry *e = &mkv_d->indexes[n];
        if (seek_id >= 0 && e->tnum != seek_id)
            continue;
        int64_t diff = mkv_sat_sub(mkv_sat_mul(e->timecode, mkv_d->tc_scale), target_timecode);
        if (flags & DEMUX_SEEK_FORWARD)
            diff = diff == INT64_MIN ? INT64_MAX : -diff;
        if (diff <= 0) {
            if (diff > best_le) {
                best_le = diff;
                le = e;
            }
        } else if (diff < best_gt) {
            best_gt = diff;
            gt = e;
        }
    }
    index = le ? le : gt;
    if (!index)
        return nullptr;
    uint64_t seek_pos = index->filepos;
    if (flags & DEMUX_SEEK_PRECISE) {
        int64_t pre = preroll_ticks(mkv_d);
        int64_t min_tc = QV_MAX(mkv_sat_sub(index->timecode, pre), (int64_t)0);
        uint64_t prev_target = 0;
        int64_t prev_tc = INT64_MIN;
        for (size_t n = 0; n < mkv_d->num_indexes; n++) {
            mkv_index_entry *e = &mkv_d->indexes[n];
            if (seek_id >= 0 && e->tnum != seek_id)
                continue;
            if (e->timecode <= min_tc && e->timecode >= prev_tc) {
                prev_tc = e->timecode;
                prev_target = e->filepos;
            }
        }
        if (mkv_d->index_has_durations) {
            uint64_t lowest = UINT64_MAX;
            for (size_t n = 0; n < mkv_d->num_indexes; n++) {
                mkv_index_entry *e = &mkv_d->indexes[n];
                bool covers = e->timecode <= index->timecode &&
                              mkv_sat_add(e->timecode, e->duration) > index->timecode;
                if (covers && e->filepos >= prev_target && e->filepos < seek_pos)
                    lowest = QV_MIN(lowest, e->filepos);
            }
            prev_target = lowest == UINT64_MAX ? seek_pos : lowest;
        }
        if (prev_target)
            seek_pos = prev_target;
    }
    mkv_d->cluster_end = 0;
    stream_seek(demuxer->stream, (int64_t)QV_MIN(seek_pos, (uint64_t)INT64_MAX));
    return index;
}

// Reads and drops blocks from the highest indexed cluster until the index
// reaches the target; false when there is no index at all afterwards.
static bool build_index_until(demuxer *demuxer, int64_t target_timecode)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    read_deferred_cues(demuxer);
    if (mkv_d->index_complete)
        return true;
    mkv_index_entry *e = highest_entry(mkv_d);
    if (e && mkv_sat_mul(e->timecode, mkv_d->tc_scale) >= target_timecode)
        return true;
    stream_seek(demuxer->stream, e ? (int64_t)e->filepos : mkv_d->segment_start);
    mkv_d->cluster_end = 0;
    QV_VERBOSE(demuxer->log, "creating index until TC %" PRId64 "\n", target_timecode);
    while (true) {
        int res = read_next_block_into_queue(demuxer);
        if (res < 0)
            break;
        mkv_seek_reset(demuxer);
        e = highest_entry(mkv_d);
        if (e && mkv_sat_mul(e->timecode, mkv_d->tc_scale) >= target_timecode)
            break;
    }
    if (!mkv_d->num_indexes) {
        QV_WARN(demuxer->log, "no target for seek found\n");
        return false;
    }
    return true;
}

static bool seek_by_fraction(demuxer *demuxer, double seek_pts, int video_tnum)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    stream *s = demuxer->stream;
    read_deferred_cues(demuxer);
    int64_t size = stream_get_size(s);
    int64_t target = mkv_to_i64(QV_MAX(QV_MIN(seek_pts, 1.0), 0.0) * (double)QV_MAX(size, 0));
    mkv_d->cluster_end = 0;
    if (mkv_d->index_complete) {
        mkv_index_entry *best = nullptr, *first = nullptr;
        for (size_t n = 0; n < mkv_d->num_indexes; n++) {
            mkv_index_entry *e = &mkv_d->indexes[n];
            if (e->tnum != video_tnum)
                continue;
            if (!first)
                first = e;
            if (e->filepos >= (uint64_t)target && (!best || e->filepos < best->filepos))
                best = e;
        }
        if (!best)
            best = first;
        if (best) {
            stream_seek(s, (int64_t)best->filepos);
            mkv_d->skip_to_timecode = mkv_sat_mul(best->timecode, mkv_d->tc_scale);
            return true;
        }
    }
    stream_seek(s, QV_MAX(target, 0));
    if (ebml_resync_cluster(qv_null_log, s) < 0)
        mkv_d->cluster_end = (uint64_t)QV_MAX(size, 0);
    return true;
}

void demux_mkv_seek(demuxer *demuxer, double seek_pts, int flags)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    stream *s = demuxer->stream;
    int64_t old_pos = stream_tell(s);
    mkv_seek_reset(demuxer);
    bool st_active[SH_TYPE_COUNT] = {0};
    int v_tnum = -1, a_tnum = -1;
    for (int n = 0; n < mkv_d->num_tracks; n++) {
        mkv_track_info *track = mkv_d->tracks[n];
        sh_stream *sh = track->stream;
        if (!sh || !demux_stream_is_selected(sh))
            continue;
        st_active[sh->type] = true;
        if (sh->type == SH_VIDEO)
            v_tnum = (int)track->tnum;
        if (sh->type == SH_AUDIO)
            a_tnum = (int)track->tnum;
    }
    mkv_d->subtitle_preroll = 500;
    if (mkv_d->opts.subtitle_preroll == 1 || (mkv_d->opts.subtitle_preroll == 2 && mkv_d->index_has_durations))
        flags |= DEMUX_SEEK_PRECISE;
    if (!st_active[SH_SUB])
        flags &= ~DEMUX_SEEK_PRECISE;
    seek_pts += flags & DEMUX_SEEK_FORWARD ? -0.005 : 0.005;

    if (flags & DEMUX_SEEK_FRACTION) {
        seek_by_fraction(demuxer, seek_pts, v_tnum);
    } else {
        int64_t target = mkv_to_i64(QV_MAX(seek_pts, 0.0) * 1e9 + 0.5);
        mkv_index_entry *index = nullptr;
        if (build_index_until(demuxer, target)) {
            index = seek_with_cues(demuxer, v_tnum >= 0 ? v_tnum : a_tnum, target, flags);
            if (!index)
                index = seek_with_cues(demuxer, -1, target, flags);
        }
        if (index) {
            mkv_d->skip_to_timecode =
                flags & DEMUX_SEEK_FORWARD ? target : mkv_sat_mul(index->timecode, mkv_d->tc_scale);
        } else {
            // Nothing to seek by: reading goes on where it was.
            QV_WARN(demuxer->log, "Seek to %.3f s cannot move: no index position; staying at byte %" PRId64 ".\n",
                    seek_pts, old_pos);
            stream_seek(s, old_pos);
            mkv_d->skip_to_timecode = flags & DEMUX_SEEK_FORWARD ? target : INT64_MIN;
        }
    }
    mkv_d->v_skip_to_keyframe = st_active[SH_VIDEO];
    mkv_d->a_skip_to_keyframe = st_active[SH_AUDIO];
}
