// Seeking: the queued request and its merging, its execution against the
// demuxers, precise seeks, frame stepping, the A-B and file loops,
// keep-open, and the time and chapter queries built on the position.
#include <math.h>

#include "audio/out/ao.h"
#include "common/common.h"
#include "common/encode.h"
#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux.h"
#include "filters/f_decoder_wrapper.h"
#include "filters/filter.h"
#include "misc/qv_assert.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "player/command.h"
#include "player/command_support.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/playlist.h"
#include "sub/dec_sub.h"
#include "ta/ta.h"
#include "video/out/vo.h"

static const double NOPTS = QV_NOPTS_VALUE;

double get_time_length(QVContext *qvctx)
{
    demuxer *d = qvctx->demuxer;
    return d && d->duration >= 0 ? d->duration : NOPTS;
}

double get_start_time(QVContext *qvctx, int dir)
{
    demuxer *d = qvctx->demuxer;
    if (!d)
        return 0;
    double start = qvctx->opts->rebase_start_time ? 0 : d->start_time;
    if (dir < 0)
        start += fmax(d->duration, 0);
    return start;
}

double get_current_time(QVContext *qvctx)
{
    if (!qvctx->demuxer)
        return NOPTS;
    if (qvctx->playback_pts != NOPTS)
        return qvctx->playback_pts * qvctx->play_dir;
    return qvctx->last_seek_pts;
}

double get_playback_time(QVContext *qvctx)
{
    double cur = get_current_time(qvctx);
    if (cur == NOPTS)
        return cur;
    if (qvctx->playback_pts == NOPTS) {
        double len = get_time_length(qvctx);
        if (len != NOPTS && cur > len)
            cur = len;
    }
    return cur < 0 ? 0 : cur;
}

double chapter_start_time(QVContext *qvctx, int chapter)
{
    if (chapter == -1)
        return 0;
    if (chapter >= 0 && chapter < qvctx->num_chapters)
        return qvctx->chapters[chapter].pts;
    return NOPTS;
}

int get_chapter_count(QVContext *qvctx)
{
    return qvctx->num_chapters;
}

// "(index + 1) title", "(index + 1) of count" or "(index + 1)".
char *chapter_display_name(QVContext *qvctx, int chapter)
{
    if (chapter < -1)
        return ta_xstrdup(nullptr, "(unavailable)");
    int count = get_chapter_count(qvctx);
    const char *title = nullptr;
    if (chapter >= 0 && chapter < qvctx->num_chapters)
        title = qv_tags_get_str(qvctx->chapters[chapter].metadata, "title");
    if (title)
        return ta_xasprintf(nullptr, "(%d) %s", chapter + 1, title);
    if (count > 0)
        return ta_xasprintf(nullptr, "(%d) of %d", chapter + 1, count);
    return ta_xasprintf(nullptr, "(%d)", chapter + 1);
}

int get_current_chapter(QVContext *qvctx)
{
    if (!qvctx->num_chapters)
        return -2;
    double t = get_current_time(qvctx);
    int i = 0;
    while (i < qvctx->num_chapters && !(t != NOPTS && qvctx->chapters[i].pts > t))
        i++;
    if (qvctx->last_chapter_flag)
        return qvctx->last_chapter_seek;
    return qvctx->last_chapter_seek > i - 1 ? qvctx->last_chapter_seek : i - 1;
}

double rel_time_to_abs(QVContext *qvctx, m_time_position t)
{
    double len = get_time_length(qvctx);
    double offset = !qvctx->demuxer || qvctx->opts->rebase_start_time ? 0 : qvctx->demuxer->start_time;
    switch (t.type) {
    case 1:
        return t.pos;
    case 2:
        if (t.pos >= 0)
            return offset + t.pos;
        return len == NOPTS ? NOPTS : fmax(len + t.pos, 0) + offset;
    case 3:
        return len == NOPTS ? NOPTS : offset + len * t.pos / 100;
    case 4:
        return chapter_start_time(qvctx, (int)t.pos);
    default:
        return NOPTS;
    }
}

double get_play_start_pts(QVContext *qvctx)
{
    double start = rel_time_to_abs(qvctx, qvctx->opts->play_start);
    return start == NOPTS ? get_start_time(qvctx, qvctx->play_dir) : start;
}

void warn_start_after_end(QVContext *qvctx)
{
    double start = rel_time_to_abs(qvctx, qvctx->opts->play_start);
    double end = get_play_end_pts(qvctx);
    if (start == NOPTS || end == NOPTS || start * qvctx->play_dir <= end * qvctx->play_dir)
        return;
    char *s = qv_format_time(start, true), *e = qv_format_time(end, true);
    QV_ERR(qvctx->log, "The start (%s) lies after the end (%s): nothing to play.\n", s, e);
    ta_free(s);
    ta_free(e);
}

bool get_ab_loop_times(QVContext *qvctx, double t[2])
{
    t[0] = qvctx->opts->ab_loop[0];
    t[1] = qvctx->opts->ab_loop[1];
    if (!qvctx->remaining_ab_loops || t[0] == NOPTS || t[1] == NOPTS || t[0] == t[1])
        return false;
    if (t[0] * qvctx->play_dir > t[1] * qvctx->play_dir) {
        double a = t[0];
        t[0] = t[1];
        t[1] = a;
    }
    return true;
}

double get_play_end_pts(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    double end = rel_time_to_abs(qvctx, o->play_end);
    double length = rel_time_to_abs(qvctx, o->play_length);
    if (length != NOPTS) {
        double l = get_play_start_pts(qvctx) + length;
        if (end == NOPTS || l < end)
            end = l;
    }
    double ab[2];
    if (qvctx->ab_loop_clip && get_ab_loop_times(qvctx, ab)) {
        if (end == NOPTS || ab[1] * qvctx->play_dir < end * qvctx->play_dir)
            end = ab[1];
    }
    return end;
}

double get_current_pos_ratio(QVContext *qvctx, bool use_range)
{
    demuxer *d = qvctx->demuxer;
    if (!d)
        return -1;
    double len = get_time_length(qvctx), start = get_start_time(qvctx, 1);
    if (use_range) {
        double known = len != NOPTS && len > 0 ? len : 0;
        double end = get_play_end_pts(qvctx);
        start = get_play_start_pts(qvctx);
        len = QV_MAX(end != NOPTS && end < known ? end : known, start) - start;
    }
    double cur = get_current_time(qvctx), ratio = -1;
    if (len != NOPTS && len > 0 && cur != NOPTS)
        ratio = QV_MIN(QV_MAX((cur - start) / len, 0.0), 1.0);
    else if (d->filepos >= 0 && d->filesize > 0)
        ratio = QV_MIN((double)d->filepos / (double)d->filesize, 1.0);
    int frames = qvctx->opts->play_frames;
    if (use_range && frames > 0)
        ratio = QV_MAX(ratio, 1.0 - (double)qvctx->max_frames / frames);
    return ratio;
}

void update_ab_loop_clip(QVContext *qvctx)
{
    double pos = get_current_time(qvctx), ab[2];
    qvctx->ab_loop_clip = pos != NOPTS && get_ab_loop_times(qvctx, ab) &&
                          ab[1] * qvctx->play_dir >= pos * qvctx->play_dir;
}

double get_track_seek_offset(QVContext *qvctx, track *t)
{
    if (!t || !t->selected)
        return 0;
    if (t->type == TRACK_AUDIO)
        return -qvctx->opts->audio_delay;
    if (t->type == TRACK_SUB) {
        for (int order = 0; order < 2; order++) {
            if (qvctx->current_track[order][TRACK_SUB] == t)
                return -qvctx->opts->subs_shared->sub_delay[order];
        }
    }
    return 0;
}

void reset_playback_state(QVContext *qvctx)
{
    if (qvctx->filter_root)
        qv_filter_reset(qvctx->filter_root);
    reset_playback_sync(qvctx);
}

void reset_playback_sync(QVContext *qvctx)
{
    reset_video_state(qvctx);
    reset_audio_state(qvctx);
    reset_subtitle_state(qvctx);
    for (int n = 0; n < qvctx->num_tracks; n++) {
        track *t = qvctx->tracks[n];
        if (t->dec)
            qv_decoder_wrapper_set_play_dir(t->dec, qvctx->play_dir);
    }
    qvctx->precise_seek_active = qvctx->precise_seek_backstep = qvctx->precise_seek_lastframe = false;
    qvctx->current_seek = (seek_params){};
    qvctx->playback_pts = NOPTS;
    qvctx->step_frames = 0;
    qvctx->restart_complete = false;
    qvctx->paused_for_cache = false;
    qvctx->ab_loop_clip = true;
    qvctx->cache_buffer = 100;
    qvctx->cache_update_pts = NOPTS;
    // Audio still queued from before (a new file or a loop keeps it) is
    // encoded on the old time line: the new offset starts after it.
    if (qvctx->encode_lavc_ctx && qvctx->ao)
        ao_wait_written(qvctx->ao);
    encode_lavc_discontinuity(qvctx->encode_lavc_ctx);
    update_internal_pause_state(qvctx);
    update_core_idle_state(qvctx);
}

void queue_seek(QVContext *qvctx, int type, double amount, int precision, int flags)
{
    seek_params *seek = &qvctx->seek;
    qv_wakeup_core(qvctx);
    switch (type) {
    case SEEK_RELATIVE:
        seek->flags |= flags;
        if (seek->type == SEEK_FACTOR)
            return;
        seek->amount += amount;
        seek->precision = seek->type == SEEK_NONE || precision > seek->precision ? precision : seek->precision;
        if (seek->type == SEEK_NONE)
            seek->precision = precision;
        if (seek->type != SEEK_ABSOLUTE)
            seek->type = SEEK_RELATIVE;
        return;
    case SEEK_ABSOLUTE:
    case SEEK_FACTOR:
    case SEEK_BACKSTEP:
    case SEEK_CHAPTER:
        *seek = (seek_params){.type = type, .precision = precision, .amount = amount, .flags = flags};
        return;
    case SEEK_NONE:
        *seek = (seek_params){};
        return;
    }
    qv_assert(false);
}

static double backstep_duration(QVContext *qvctx)
{
    if (!qvctx->num_past_frames)
        return 0;
    return qvctx->past_frames[qvctx->num_past_frames - 1].approx_duration;
}

static bool is_precise(QVContext *qvctx, seek_params *seek, double target)
{
    int hr = qvctx->opts->hr_seek;
    if (seek->precision == SEEK_PREC_KEYFRAME || target == NOPTS)
        return false;
    if (seek->precision >= SEEK_PREC_EXACT || hr == 1)
        return true;
    if ((hr == 0 || hr == 2) && seek->type == SEEK_ABSOLUTE)
        return true;
    return hr == 2 && (!qvctx->vo_chain || qvctx->vo_chain->is_sparse);
}

void qv_seek(QVContext *qvctx, seek_params seek)
{
    QVOpts *o = qvctx->opts;
    if (!qvctx->demuxer || seek.type == SEEK_NONE || seek.amount == NOPTS)
        return;
    if (seek.type == SEEK_CHAPTER) {
        qvctx->last_chapter_flag = false;
        seek.type = SEEK_ABSOLUTE;
    } else {
        qvctx->last_chapter_seek = -2;
    }
    double current = get_playback_time(qvctx);
    if (current == NOPTS && seek.type == SEEK_RELATIVE)
        return;
    if (current == NOPTS)
        current = 0;
    double target = NOPTS;
    int demux_flags = 0;
    switch (seek.type) {
    case SEEK_ABSOLUTE:
        target = seek.amount;
        break;
    case SEEK_RELATIVE:
        target = current + seek.amount;
        demux_flags = seek.amount > 0 ? DEMUX_SEEK_FORWARD : 0;
        break;
    case SEEK_FACTOR: {
        double len = get_time_length(qvctx);
        target = len != NOPTS ? seek.amount * len : NOPTS;
        break;
    }
    case SEEK_BACKSTEP:
        target = current + backstep_duration(qvctx) * (seek.amount == -1 ? 0 : seek.amount);
        seek.precision = SEEK_PREC_VERY_EXACT;
        break;
    }
    bool hr = is_precise(qvctx, &seek, target);
    double demux_pts = target;
    if (seek.type == SEEK_FACTOR && !hr && (qvctx->demuxer->timestamps_may_reset || target == NOPTS)) {
        demux_pts = seek.amount;
        demux_flags |= DEMUX_SEEK_FRACTION;
    }
    int dir = o->play_dir;
    if (dir < 0)
        demux_flags |= DEMUX_SEEK_BACKWARD;
    if (hr) {
        double offset = o->hr_seek_demuxer_offset;
        if (seek.precision == SEEK_PREC_VERY_EXACT && offset < 0.5)
            offset = 0.5;
        for (int n = 0; n < qvctx->num_tracks; n++) {
            track *t = qvctx->tracks[n];
            if (!t->is_external && -get_track_seek_offset(qvctx, t) > offset)
                offset = -get_track_seek_offset(qvctx, t);
        }
        demux_pts -= offset * dir;
        demux_flags = (demux_flags | DEMUX_SEEK_PRECISE) & ~DEMUX_SEEK_FORWARD;
        if (dir < 0)
            demux_flags |= DEMUX_SEEK_FORWARD;
    }
    if (!qvctx->demuxer->seekable)
        demux_flags |= DEMUX_SEEK_CACHED_ONLY;
    demux_flags |= DEMUX_SEEK_BLOCK;
    if (!demux_seek(qvctx->demuxer, demux_pts, demux_flags)) {
        if (!qvctx->demuxer->seekable) {
            QV_ERR(qvctx->log, "Cannot seek in this stream.\n");
            QV_ERR(qvctx->log, "You can force it with '--force-seekable=yes'.\n");
        }
        return;
    }
    qvctx->play_dir = dir;
    for (int n = 0; n < qvctx->num_tracks; n++) {
        track *t = qvctx->tracks[n];
        if (t->selected && t->is_external && t->demuxer) {
            double pts = seek.type == SEEK_FACTOR ? target : demux_pts + get_track_seek_offset(qvctx, t);
            demux_seek(t->demuxer, pts, (demux_flags & DEMUX_SEEK_BACKWARD) | DEMUX_SEEK_BLOCK);
        }
    }
    if (!(seek.flags & SEEK_FLAG_NOFLUSH))
        clear_audio_output_buffers(qvctx);
    reset_playback_state(qvctx);
    demux_block_reading(qvctx->demuxer, false);
    for (int n = 0; n < qvctx->num_tracks; n++) {
        if (qvctx->tracks[n]->selected && qvctx->tracks[n]->demuxer)
            demux_block_reading(qvctx->tracks[n]->demuxer, false);
    }
    qvctx->last_seek_pts = target;
    if (hr) {
        qvctx->precise_seek_active = true;
        qvctx->precise_seek_backstep = seek.type == SEEK_BACKSTEP && seek.amount == -1;
        qvctx->precise_seek_pts = target * dir;
        bool framedrop = seek.precision != SEEK_PREC_VERY_EXACT && o->hr_seek_framedrop;
        QV_VERBOSE(qvctx->log, "hr-seek, skipping to %f%s%s\n", target, framedrop ? "" : " (no framedrop)",
                   qvctx->precise_seek_backstep ? " (backstep)" : "");
        for (int n = 0; framedrop && n < qvctx->num_tracks; n++) {
            if (qvctx->tracks[n]->dec)
                qv_decoder_wrapper_set_start_pts(qvctx->tracks[n]->dec, target);
        }
    }
    if (qvctx->stop_play == STOP_REASON_END_OF_FILE)
        qvctx->stop_play = STOP_REASON_NONE;
    qvctx->start_timestamp = qv_time_sec();
    qv_wakeup_core(qvctx);
    qv_notify(qvctx, QOV_EVENT_SEEK, nullptr);
    qv_notify(qvctx, QOV_EVENT_TICK, nullptr);
    update_ab_loop_clip(qvctx);
    qvctx->current_seek = seek;
    redraw_subs(qvctx);
}

void execute_queued_seek(QVContext *qvctx)
{
    seek_params *seek = &qvctx->seek;
    if (seek->type == SEEK_NONE)
        return;
    if (qvctx->precise_seek_active && seek->precision == SEEK_PREC_KEYFRAME)
        qvctx->start_timestamp = -1e9;
    if ((seek->flags & SEEK_FLAG_DELAY) && qv_time_sec() - qvctx->start_timestamp < 0.3) {
        if (qvctx->video_status < QV_STATUS_PLAYING)
            return;
        if (qvctx->precise_seek_active && qvctx->vo_chain && qvctx->ao_chain && !qvctx->restart_complete &&
            seek->precision != SEEK_PREC_KEYFRAME)
            return;
    }
    seek_params run = *seek;
    *seek = (seek_params){};
    qv_seek(qvctx, run);
}

void issue_refresh_seek(QVContext *qvctx, int min_prec)
{
    if (qvctx->seek.type) {
        qv_wakeup_core(qvctx);
        return;
    }
    if (qvctx->current_seek.type) {
        qvctx->seek = qvctx->current_seek;
        return;
    }
    queue_seek(qvctx, SEEK_ABSOLUTE, get_current_time(qvctx), min_prec, 0);
}

void step_frame_mute(QVContext *qvctx, bool mute)
{
    if (qvctx->ao)
        ao_set_gain(qvctx->ao, mute ? 0 : audio_get_gain(qvctx));
}

void add_step_frame(QVContext *qvctx, int dir, bool use_seek)
{
    if (!qvctx->vo_chain)
        return;
    if (dir <= 0)
        use_seek = true;
    if (use_seek) {
        if (qvctx->precise_seek_active)
            return;
        qv_wakeup_core(qvctx);
        queue_seek(qvctx, SEEK_BACKSTEP, dir, SEEK_PREC_VERY_EXACT, 0);
        set_pause_state(qvctx, true);
    } else {
        qvctx->step_frames += dir;
        set_pause_state(qvctx, false);
    }
}

void seek_to_last_frame(QVContext *qvctx)
{
    if (!qvctx->vo_chain || qvctx->precise_seek_lastframe)
        return;
    QV_VERBOSE(qvctx->log, "seeking to last frame...\n");
    double end = NOPTS;
    if (qvctx->play_dir > 0) {
        end = get_play_end_pts(qvctx);
        if (end == NOPTS)
            end = get_time_length(qvctx);
    } else {
        end = get_start_time(qvctx, 1);
    }
    qv_seek(qvctx, (seek_params){.type = SEEK_ABSOLUTE, .precision = SEEK_PREC_VERY_EXACT, .amount = end});
    if (qvctx->precise_seek_active) {
        qvctx->precise_seek_pts = INFINITY * qvctx->play_dir;
        qvctx->precise_seek_lastframe = true;
    }
}

void handle_loop_file(QVContext *qvctx)
{
    if (qvctx->stop_play != STOP_REASON_END_OF_FILE)
        return;
    double target = NOPTS, ab[2];
    int prec = SEEK_PREC_DEFAULT;
    if (qvctx->ab_loop_clip && get_ab_loop_times(qvctx, ab)) {
        if (qvctx->remaining_ab_loops > 0) {
            qvctx->remaining_ab_loops--;
            qv_notify_property(qvctx, "remaining-ab-loops");
        }
        target = ab[0];
        prec = SEEK_PREC_EXACT;
    } else if (qvctx->remaining_file_loops) {
        if (qvctx->remaining_file_loops > 0) {
            qvctx->remaining_file_loops--;
            qv_notify_property(qvctx, "remaining-file-loops");
        }
        target = get_start_time(qvctx, qvctx->play_dir);
    }
    if (target == NOPTS)
        return;
    if (!qvctx->audio_frames_shown && !qvctx->video_frames_shown) {
        QV_WARN(qvctx->log, "No media data to loop.\n");
        return;
    }
    qvctx->stop_play = STOP_REASON_NONE;
    set_osd_function(qvctx, OSD_FFW);
    qv_mark_seek(qvctx);
    queue_seek(qvctx, SEEK_ABSOLUTE, target, prec, SEEK_FLAG_NOFLUSH);
}

void handle_keep_open(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    if (!o->keep_open || qvctx->stop_play != STOP_REASON_END_OF_FILE)
        return;
    if (o->keep_open != 2 && (playlist_get_next(qvctx->playlist, 1) || o->loop_times != 1))
        return;
    qvctx->stop_play = STOP_REASON_NONE;
    if (qvctx->vo_chain && !vo_has_frame(qvctx->video_out)) {
        seek_to_last_frame(qvctx);
        qvctx->audio_status = qvctx->video_status = QV_STATUS_EOF;
    }
    if (o->keep_open_pause && !(qvctx->ao && ao_is_playing(qvctx->ao)))
        set_pause_state(qvctx, true);
}
