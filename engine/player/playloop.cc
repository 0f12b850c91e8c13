// One iteration of the play loop with a file playing: feeding the outputs,
// the playback restart after a seek, the position, end of file, looping,
// pause and the cache state.
#include <math.h>

#include "audio/out/ao.h"
#include "common/encode.h"
#include "common/msg.h"
#include "demux/demux.h"
#include "filters/filter.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "player/command.h"
#include "player/option_effects.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/screenshot.h"
#include "player/track.h"
#include "video/out/vo.h"

const char *chain_status_name(int status)
{
    static const char *const names[] = {"syncing", "ready", "playing", "draining", "eof"};
    return status >= 0 && status <= QV_STATUS_EOF ? names[status] : "bug";
}

double get_relative_time(QVContext *qvctx)
{
    double now = qv_time_sec();
    double delta = qvctx->last_time ? now - qvctx->last_time : 0;
    qvctx->last_time = now;
    return delta;
}

void update_core_idle_state(QVContext *qvctx)
{
    bool eof = qvctx->video_status == QV_STATUS_EOF && qvctx->audio_status == QV_STATUS_EOF;
    bool active = !qvctx->paused && qvctx->restart_complete && !qvctx->stop_play && qvctx->in_playloop && !eof;
    if (active != qvctx->playback_active) {
        qvctx->playback_active = active;
        update_screensaver_state(qvctx);
        qv_notify(qvctx, PLAYER_EVENT_CORE_IDLE, nullptr);
    }
}

void set_pause_state(QVContext *qvctx, bool user_pause)
{
    qvctx->opts->pause = user_pause;
    bool internal = get_internal_paused(qvctx);
    if (internal != qvctx->paused) {
        qvctx->paused = internal;
        if (qvctx->ao)
            ao_set_paused(qvctx->ao, internal, qvctx->audio_status == QV_STATUS_EOF);
        if (qvctx->video_out)
            vo_set_paused(qvctx->video_out, internal);
        // The symbol of the last seek or step gives way to the new state.
        qvctx->osd_function = 0;
        qvctx->osd_function_visible = 0;
        qv_osd_force_update(qvctx);
        qv_wakeup_core(qvctx);
        if (internal) {
            qvctx->step_frames = 0;
            qvctx->frame_delay -= get_relative_time(qvctx);
        } else {
            get_relative_time(qvctx);
        }
    }
    update_core_idle_state(qvctx);
    qv_notify_property(qvctx, "pause");
}

void update_internal_pause_state(QVContext *qvctx)
{
    set_pause_state(qvctx, qvctx->opts->pause);
}

static void clear_output_underruns(QVContext *qvctx)
{
    if (qvctx->vo_chain)
        qvctx->vo_chain->underrun = false;
    if (qvctx->ao_chain)
        qvctx->ao_chain->underrun = false;
}

// Whether playback waits for the cache: below "cache-pause-wait" seconds
// buffered, and, once playing, only after both the demuxer and an output ran
// dry.
static bool cache_wait_wanted(QVContext *qvctx, const demux_reader_state *s)
{
    QVOpts *o = qvctx->opts;
    bool use = o->cache_pause && qvctx->play_dir > 0;
    if (!qvctx->restart_complete)
        use &= o->cache_pause_initial &&
               (qvctx->video_status == QV_STATUS_READY || qvctx->audio_status == QV_STATUS_READY);
    bool low = use && !s->idle && s->cache_duration < o->cache_pause_wait;
    bool wait = low;
    vo_chain *vo_c = qvctx->vo_chain;
    ao_chain *ao_c = qvctx->ao_chain;
    if (!qvctx->paused_for_cache && qvctx->restart_complete)
        wait = low && qvctx->demux_underrun && ((ao_c && ao_c->underrun) || (vo_c && vo_c->underrun));
    if (!low)
        qvctx->demux_underrun = false;
    return wait;
}

// While the demuxer reads, or playback moved on, observers of the cache hear
// of it every 0.25 s; true when a notice is due now.
static bool cache_notice_due(QVContext *qvctx, const demux_reader_state *s)
{
    bool busy = !s->idle || fabs(qvctx->playback_pts - qvctx->cache_update_pts) >= 1.0;
    if (!busy && qvctx->next_cache_update <= 0)
        return false;
    double now = qv_time_sec();
    bool due = qvctx->next_cache_update <= now;
    if (due)
        qvctx->next_cache_update = busy ? now + 0.25 : 0;
    if (qvctx->next_cache_update > 0)
        qv_set_timeout(qvctx, qvctx->next_cache_update - now);
    return due;
}

static void log_buffering(QVContext *qvctx, int buffer, double cache_duration)
{
    if (qvctx->cache_buffer == 100)
        QV_VERBOSE(qvctx->log, "Enter buffering (buffer went from %d%% -> %d%%) [%fs].\n", qvctx->cache_buffer,
                   buffer, cache_duration);
    else if (buffer == 100)
        QV_VERBOSE(qvctx->log, "End buffering (waited %f secs) [%fs].\n", qv_time_sec() - qvctx->cache_stop_time,
                   cache_duration);
    else
        QV_VERBOSE(qvctx->log, "Still buffering (buffer went from %d%% -> %d%%) [%fs].\n", qvctx->cache_buffer,
                   buffer, cache_duration);
}

void handle_update_cache(QVContext *qvctx)
{
    if (!qvctx->demuxer || qvctx->encode_lavc_ctx) {
        bool had = (qvctx->vo_chain && qvctx->vo_chain->underrun) || (qvctx->ao_chain && qvctx->ao_chain->underrun);
        clear_output_underruns(qvctx);
        if (had)
            qv_wakeup_core(qvctx);
        return;
    }
    QVOpts *o = qvctx->opts;
    demux_reader_state s;
    demux_get_reader_state(qvctx->demuxer, &s);
    qvctx->demux_underrun |= s.underrun;
    bool force_notice = false;
    bool wait = cache_wait_wanted(qvctx, &s);
    if (wait != qvctx->paused_for_cache) {
        qvctx->paused_for_cache = wait;
        update_internal_pause_state(qvctx);
        force_notice = true;
        if (wait)
            qvctx->cache_stop_time = qv_time_sec();
    }
    if (!qvctx->paused_for_cache)
        clear_output_underruns(qvctx);
    int buffer = 100;
    if (qvctx->paused_for_cache) {
        double r = s.cache_duration / o->cache_pause_wait;
        buffer = (int)(100 * (r < 0 ? 0 : r > 0.99 ? 0.99 : r));
        qv_set_timeout(qvctx, 0.2);
    }
    force_notice |= cache_notice_due(qvctx, &s);
    if (buffer != qvctx->cache_buffer) {
        log_buffering(qvctx, buffer, s.cache_duration);
        qvctx->cache_buffer = buffer;
        force_notice = true;
    }
    if (s.eof && s.idle)
        prefetch_next(qvctx);
    if (force_notice) {
        qvctx->cache_update_pts = qvctx->playback_pts;
        qv_notify(qvctx, PLAYER_EVENT_CACHE_UPDATE, nullptr);
    }
}

static void update_playback_pts(QVContext *qvctx)
{
    vo_chain *vo_c = qvctx->vo_chain;
    bool video = vo_c && !vo_c->is_sparse &&
                 (qvctx->video_status == QV_STATUS_PLAYING || qvctx->video_status == QV_STATUS_DRAINING);
    bool audio = qvctx->audio_status == QV_STATUS_PLAYING || qvctx->audio_status == QV_STATUS_DRAINING;
    if (video) {
        qvctx->playback_pts = qvctx->video_pts;
    } else if (audio) {
        qvctx->playback_pts = playing_audio_pts(qvctx);
    } else if (qvctx->video_status == QV_STATUS_EOF && qvctx->audio_status == QV_STATUS_EOF) {
        double a = playing_audio_pts(qvctx), v = qvctx->video_pts;
        double best = a == QV_NOPTS_VALUE ? v : v == QV_NOPTS_VALUE ? a : fmax(a, v);
        if (best != QV_NOPTS_VALUE)
            qvctx->playback_pts = best;
    }
}

// The file's playing messages, once per file: "term-playing-msg" on the
// terminal and "osd-playing-msg" on the OSD, both with properties expanded.
static void show_playing_messages(QVContext *qvctx)
{
    QVOpts *opts = qvctx->opts;
    if (opts->playing_msg && opts->playing_msg[0]) {
        char *text = qv_property_expand_string(qvctx, opts->playing_msg);
        qv_log *log = qv_log_new(nullptr, qvctx->log, "!term-msg");
        QV_INFO(log, "%s\n", text);
        ta_free(log);
        ta_free(text);
    }
    if (opts->osd_playing_msg && opts->osd_playing_msg[0]) {
        char *text = qv_property_expand_string(qvctx, opts->osd_playing_msg);
        int duration = opts->osd_playing_msg_duration ? opts->osd_playing_msg_duration : opts->osd_duration;
        set_osd_msg(qvctx, 1, duration, "%s", text);
        ta_free(text);
    }
}

static void restart_complete(QVContext *qvctx)
{
    qvctx->precise_seek_active = false;
    qvctx->restart_complete = true;
    qvctx->current_seek = (seek_params){};
    update_playback_pts(qvctx);
    qv_notify(qvctx, QOV_EVENT_PLAYBACK_RESTART, nullptr);
    update_core_idle_state(qvctx);
    if (!qvctx->playing_msg_shown)
        show_playing_messages(qvctx);
    qvctx->playing_msg_shown = true;
    qv_wakeup_core(qvctx);
    update_ab_loop_clip(qvctx);
    QV_VERBOSE(qvctx->log, "playback restart complete @ %f, audio=%s, video=%s%s\n", qvctx->playback_pts,
               chain_status_name(qvctx->audio_status), chain_status_name(qvctx->video_status),
               qvctx->paused || qvctx->paused_for_cache ? " (paused)" : "");
    double len = get_time_length(qvctx);
    if (qvctx->last_seek_pts != QV_NOPTS_VALUE && len != QV_NOPTS_VALUE)
        qvctx->last_seek_pts = fmin(fmax(qvctx->last_seek_pts, 0), len);
    if (qvctx->seek.type == SEEK_RELATIVE && qvctx->seek.amount > 0 && qvctx->video_status == QV_STATUS_EOF &&
        qvctx->audio_status == QV_STATUS_EOF)
        qvctx->seek = (seek_params){};
}

static void handle_playback_restart(QVContext *qvctx)
{
    if (qvctx->audio_status == QV_STATUS_SYNCING || qvctx->video_status == QV_STATUS_SYNCING)
        return;
    handle_update_cache(qvctx);
    if (qvctx->video_status == QV_STATUS_READY) {
        qvctx->video_status = QV_STATUS_PLAYING;
        get_relative_time(qvctx);
        qv_wakeup_core(qvctx);
        QV_DBG(qvctx->log, "starting video playback\n");
    }
    if (qvctx->audio_status == QV_STATUS_READY) {
        if (qvctx->seek.type && qvctx->video_status == QV_STATUS_PLAYING) {
            update_playback_pts(qvctx);
            qvctx->seek.flags &= ~SEEK_FLAG_DELAY;
            execute_queued_seek(qvctx);
            return;
        }
        audio_start_ao(qvctx);
    }
    if (!qvctx->restart_complete)
        restart_complete(qvctx);
}

static void handle_eof(QVContext *qvctx)
{
    if (qvctx->seek.type)
        return;
    vo_chain *vo_c = qvctx->vo_chain;
    if (qvctx->paused && vo_c && !vo_c->is_coverart && vo_has_frame(qvctx->video_out))
        return;
    if (!qvctx->ao_chain && !vo_c)
        return;
    if (qvctx->video_status == QV_STATUS_EOF && qvctx->audio_status == QV_STATUS_EOF && !qvctx->stop_play)
        qvctx->stop_play = STOP_REASON_END_OF_FILE;
}

static void handle_stepping(QVContext *qvctx)
{
    if (qvctx->stop_play || !qvctx->restart_complete)
        return;
    QVOpts *o = qvctx->opts;
    if (o->step_sec > 0 && !qvctx->paused) {
        set_osd_function(qvctx, OSD_FFW);
        queue_seek(qvctx, SEEK_RELATIVE, o->step_sec, SEEK_PREC_DEFAULT, 0);
    }
    if (qvctx->video_status == QV_STATUS_EOF) {
        if (qvctx->max_frames >= 0)
            qvctx->stop_play = STOP_REASON_END_OF_FILE;
        if (qvctx->step_frames > 0 && !qvctx->paused)
            set_pause_state(qvctx, true);
    }
}

// Video that ended leaves the subtitles to follow the playback position;
// otherwise a track that has not delivered its first data yet is read here
// too, so that it shows even while no new frame reads it (paused).
static void handle_update_subtitles(QVContext *qvctx)
{
    if (qvctx->video_status == QV_STATUS_EOF) {
        update_subtitles(qvctx, qvctx->playback_pts);
        return;
    }
    bool waiting = false;
    for (int order = 0; order < 2; order++) {
        track *t = qvctx->current_track[order][TRACK_SUB];
        waiting |= t && t->d_sub && !t->subtitle_ready;
    }
    if (!waiting || !update_subtitles(qvctx, qvctx->playback_pts) || qvctx->playback_pts == QV_NOPTS_VALUE)
        return;
    for (int order = 0; order < 2; order++) {
        if (track *t = qvctx->current_track[order][TRACK_SUB])
            t->subtitle_ready = true;
    }
}

void run_playloop(QVContext *qvctx)
{
    if (encode_lavc_didfail(qvctx->encode_lavc_ctx)) {
        qvctx->stop_play = STOP_REASON_ERROR;
        return;
    }
    update_demuxer_properties(qvctx);
    handle_cursor_autohide(qvctx);
    handle_vo_events(qvctx);
    handle_command_updates(qvctx);
    if (qvctx->lavfi && qv_filter_has_failed(qvctx->lavfi))
        qvctx->stop_play = STOP_REASON_END_OF_FILE;
    fill_audio_out_buffers(qvctx);
    write_video(qvctx);
    handle_playback_restart(qvctx);
    update_playback_pts(qvctx);
    handle_tick(qvctx);
    handle_clipboard_updates(qvctx);
    update_osd_msg(qvctx);
    handle_update_subtitles(qvctx);
    handle_each_frame_screenshot(qvctx);
    handle_eof(qvctx);
    handle_loop_file(qvctx);
    handle_keep_open(qvctx);
    handle_stepping(qvctx);
    update_core_idle_state(qvctx);
    execute_queued_seek(qvctx);
    if (qvctx->stop_play)
        return;
    handle_osd_redraw(qvctx);
    if (qvctx->filter_root && qv_filter_graph_run(qvctx->filter_root))
        qv_wakeup_core(qvctx);
    qv_wait_events(qvctx);
    handle_update_cache(qvctx);
    qv_idle_input(qvctx);
    qv_run_queued_option_callbacks(qvctx);
    int chapter = get_current_chapter(qvctx);
    if (chapter != qvctx->last_chapter) {
        qvctx->last_chapter = chapter;
        qv_notify(qvctx, PLAYER_EVENT_CHAPTER_CHANGE, nullptr);
    }
}
