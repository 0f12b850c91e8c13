// The play cycle: walking the playlist, and the whole life of one entry from
// its hooks and opening through track selection, the chains and the play
// loop to teardown and the end-file event.
#include <math.h>
#include <string.h>

#include "common/encode.h"
#include "common/msg.h"
#include "common/stats.h"
#include "demux/demux.h"
#include "filters/filter.h"
#include "misc/path_utils.h"
#include "misc/qv_assert.h"
#include "misc/thread_pool.h"
#include "misc/thread_tools.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "options/path.h"
#include "osdep/timer.h"
#include "player/configfiles.h"
#include "player/resume.h"
#include "player/command_outputs.h"
#include "player/client.h"
#include "player/command.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/playlist.h"
#include "ta/ta.h"
#include "video/out/vo.h"

void process_hooks(QVContext *qvctx, const char *name)
{
    qv_hook_start(qvctx, (char *)name);
    while (!qv_hook_test_completion(qvctx, (char *)name)) {
        qv_idle(qvctx);
        if (qvctx->stop_play)
            qv_abort_playback_async(qvctx);
    }
}

// Lets the demuxer threads end on their own (closing a network stream
// cleanly may take a while) and serves clients meanwhile; those still
// running after "demuxer-termination-timeout" seconds are cancelled. A
// demuxer without a thread, or already cancelled, is freed at once.
static void terminate_demuxers(QVContext *qvctx, demuxer **list, int num)
{
    demux_free_async_state **pending = nullptr;
    int num_pending = 0;
    for (int n = 0; n < num; n++) {
        demuxer *d = list[n];
        demux_free_async_state *state = nullptr;
        if (!qv_cancel_test(d->cancel)) {
            demux_set_wakeup_cb(d, qv_wakeup_core_cb, qvctx);
            state = demux_free_async(d);
        }
        if (state)
            QV_TARRAY_APPEND(nullptr, pending, num_pending, state);
        else
            demux_cancel_and_free(d);
    }
    if (!num_pending)
        return;
    QV_DBG(qvctx->log, "Terminating demuxers...\n");
    double deadline = qv_time_sec() + qvctx->opts->demux_termination_timeout;
    bool forced = false;
    for (;;) {
        for (int n = num_pending - 1; n >= 0; n--) {
            if (demux_free_async_finish(pending[n]))
                pending[n] = pending[--num_pending];
        }
        if (!num_pending)
            break;
        double left = deadline - qv_time_sec();
        if (left <= 0 && !forced) {
            for (int n = 0; n < num_pending; n++)
                demux_free_async_force(pending[n]);
            QV_VERBOSE(qvctx->log, "Forcefully terminating demuxers...\n");
            forced = true;
        }
        if (!forced)
            qv_set_timeout(qvctx, left);
        qv_idle(qvctx);
    }
    QV_DBG(qvctx->log, "Done terminating demuxers.\n");
    ta_free(pending);
}

// Every demuxer of the file once: the main one and those of the tracks.
static void free_demuxers(QVContext *qvctx)
{
    demuxer **list = nullptr;
    int num = 0;
    if (qvctx->demuxer)
        QV_TARRAY_APPEND(nullptr, list, num, qvctx->demuxer);
    for (int n = 0; n < qvctx->num_tracks; n++) {
        track *t = qvctx->tracks[n];
        qv_assert(!t->dec && !t->d_sub && !t->vo_c && !t->ao_c && !t->sink);
        bool seen = false;
        for (int i = 0; i < num; i++)
            seen |= list[i] == t->demuxer;
        if (!seen && t->demuxer)
            QV_TARRAY_APPEND(nullptr, list, num, t->demuxer);
        ta_free(t);
    }
    qvctx->num_tracks = 0;
    qvctx->demuxer = nullptr;
    terminate_demuxers(qvctx, list, num);
    ta_free(list);
}

static void start_demux_thread(QVContext *qvctx, demuxer *d)
{
    if (qvctx->opts->demuxer_thread && !d->all_data_read) {
        demux_set_wakeup_cb(d, qv_wakeup_core_cb, qvctx);
        demux_start_thread(d);
    }
}

struct external_job {
    QVContext *qvctx;
    qv_waiter waiter;
};

static void add_files(QVContext *qvctx, char **names, int type, int flags)
{
    for (int n = 0; names && names[n]; n++)
        qv_add_external_file(qvctx, names[n], type, qvctx->playback_abort, flags);
}

// The "chapters-file" demuxer, opened with the core lock released; its
// chapters replace the file's. Null when none is set or it fails to open.
static demuxer *open_chapters_file(QVContext *qvctx)
{
    const char *name = qvctx->opts->chapter_file;
    if (!name || !name[0])
        return nullptr;
    char *path = qv_get_user_path(nullptr, qvctx->global, name);
    demux_open_params p = {};
    p.depth = qvctx->demuxer ? qvctx->demuxer->depth + 1 : 1;
    p.stream_flags = 4;
    qv_core_unlock(qvctx);
    demuxer *d = demux_open_url(path, &p, qvctx->playback_abort, qvctx->global);
    qv_core_lock(qvctx);
    ta_free(path);
    ta_free(qvctx->chapters);
    qvctx->chapters = nullptr;
    qvctx->num_chapters = 0;
    return d;
}

// On a worker thread, under the core lock (released around each open).
static void load_external_files_job(void *ctx)
{
    external_job *job = (external_job *)ctx;
    QVContext *qvctx = job->qvctx;
    QVOpts *opts = qvctx->opts;
    qv_core_lock(qvctx);
    demuxer *d = qvctx->demuxer;
    demuxer *chapter_file = open_chapters_file(qvctx);
    if (chapter_file)
        d = chapter_file;
    if (d && !qvctx->num_chapters && d->num_chapters) {
        qvctx->chapters = demux_copy_chapter_data(d->chapters, d->num_chapters);
        qvctx->num_chapters = d->num_chapters;
        for (int n = 0; opts->rebase_start_time && n < qvctx->num_chapters; n++)
            qvctx->chapters[n].pts -= d->start_time;
    }
    if (chapter_file)
        demux_cancel_and_free(chapter_file);
    add_files(qvctx, opts->audiofile, TRACK_AUDIO, 0);
    add_files(qvctx, opts->sub_name, TRACK_SUB, 0);
    add_files(qvctx, opts->coverart_files, TRACK_VIDEO, 16);
    add_files(qvctx, opts->external_files, TRACK_ANY, 0);
    autoload_external_files(qvctx, qvctx->playback_abort);
    qv_waiter_wakeup(&job->waiter, 0);
    qv_wakeup_core(qvctx);
    qv_core_unlock(qvctx);
}

static void load_external_opts(QVContext *qvctx)
{
    external_job job = {.qvctx = qvctx, .waiter = QV_WAITER_INITIALIZER};
    if (!qv_thread_pool_queue(qvctx->thread_pool, load_external_files_job, &job)) {
        qvctx->stop_play = STOP_REASON_ERROR;
        return;
    }
    while (!qv_waiter_poll(&job.waiter)) {
        qv_idle(qvctx);
        if (qvctx->stop_play)
            qv_abort_playback_async(qvctx);
    }
    qv_waiter_wait(&job.waiter);
}

static void reset_file_state(QVContext *qvctx)
{
    qvctx->play_error = QOV_ERROR_LOADING_FAILED;
    qvctx->video_frames_shown = qvctx->audio_frames_shown = 0;
    qvctx->last_chapter_seek = -2;
    qvctx->last_chapter = -2;
    qvctx->paused = false;
    qvctx->playing_msg_shown = false;
    qvctx->audio_speed = qvctx->video_speed = qvctx->opts->playback_speed;
    qvctx->audio_speed_correction = qvctx->video_speed_correction = 1;
    qvctx->vsync_error = 0;
    qvctx->display_sync_active = false;
    qvctx->last_seek_pts = 0;
    qvctx->seek = (seek_params){};
    qvctx->filter_root = qv_filter_create_root(qvctx->global);
    qv_filter_graph_set_wakeup_cb(qvctx->filter_root, qv_wakeup_core_cb, qvctx);
    qv_filter_graph_set_max_run_time(qvctx->filter_root, 0.1);
    reset_playback_state(qvctx);
}

// A playlist found in the file replaces the entry; false when it is not one.
static bool handle_redirect(QVContext *qvctx, qov_event_end_file *end_event, bool resumed)
{
    playlist *pl = qvctx->demuxer->playlist;
    if (!pl)
        return false;
    if (resumed && !pl->playlist_dir)
        qv_delete_watch_later_conf(qvctx, qvctx->filename);
    playlist_populate_playlist_path(pl, qvctx->filename);
    if (infinite_playlist_loading_loop(qvctx, pl)) {
        qvctx->stop_play = STOP_REASON_PLAYBACK;
        QV_ERR(qvctx->log, "Infinite playlist loading loop detected.\n");
        return true;
    }
    transfer_playlist(qvctx, pl, &end_event->playlist_insert_id, &end_event->playlist_insert_num_entries);
    qv_notify_property(qvctx, "playlist");
    qvctx->play_error = 2;
    return true;
}

static void select_tracks(QVContext *qvctx)
{
    QVOpts *opts = qvctx->opts;
    for (int t = 0; t < TRACK_TYPE_COUNT; t++) {
        for (int order = 0; order < (t == TRACK_SUB ? 2 : 1); order++) {
            bool fed = order == 0 && ((t == TRACK_VIDEO && qvctx->vo_chain) || (t == TRACK_AUDIO && qvctx->ao_chain));
            if (fed)
                continue;
            track *sel = opts->stream_auto_sel ? select_default_track(qvctx, order, t) : nullptr;
            // Encoding: a type the target format has no codec for is left out.
            if (sel && t != TRACK_SUB && qvctx->encode_lavc_ctx &&
                !encode_lavc_stream_type_ok(qvctx->encode_lavc_ctx, (stream_type)t)) {
                QV_WARN(qvctx->log, "Disabling %s (not supported by target format).\n",
                        stream_type_name((stream_type)t));
                mark_track_selection(qvctx, order, t, -2);
                sel = nullptr;
            }
            if (sel && sel->selected) {
                QV_ERR(qvctx->log, "Track %d can't be selected twice.\n", sel->user_tid);
                mark_track_selection(qvctx, order, t, -2);
                sel = nullptr;
            }
            if (sel)
                sel->selected = true;
            qvctx->current_track[order][t] = sel;
            if (!sel && *track_option(qvctx, order, t) >= 0)
                mark_track_selection(qvctx, order, t, -1);
        }
    }
    for (int t = 0; t < TRACK_TYPE_COUNT; t++) {
        for (int n = 0; n < qvctx->num_tracks; n++) {
            if (qvctx->tracks[n]->type == t)
                reselect_demux_stream(qvctx, qvctx->tracks[n], false);
        }
    }
}

// Loading up to the play loop; false when the entry ends before playing.
static bool load_file(QVContext *qvctx, qov_event_end_file *end_event, bool resumed)
{
    QVOpts *opts = qvctx->opts;
    qvctx->remaining_file_loops = opts->loop_file;
    qvctx->remaining_ab_loops = opts->ab_loop_count;
    qv_notify_property(qvctx, "remaining-file-loops");
    qv_notify_property(qvctx, "remaining-ab-loops");
    qvctx->max_frames = opts->play_frames;
    handle_force_window(qvctx, false);
    if (qvctx->playlist->num_entries > 1 || qvctx->playing->playlist_path)
        QV_INFO(qvctx->log, "Playing: %s\n", qvctx->filename);

    process_hooks(qvctx, "on_load");
    if (qvctx->stop_play)
        return false;
    if (opts->stream_dump && opts->stream_dump[0]) {
        if (stream_dump(qvctx, qvctx->stream_open_filename) >= 0)
            qvctx->play_error = 1;
        return false;
    }
    open_demux_reentrant(qvctx);
    if (!qvctx->demuxer && !qvctx->stop_play) {
        char *before = ta_xstrdup(nullptr, qvctx->stream_open_filename);
        process_hooks(qvctx, "on_load_fail");
        if (strcmp(before, qvctx->stream_open_filename) != 0 && !qvctx->stop_play) {
            qvctx->play_error = QOV_ERROR_LOADING_FAILED;
            open_demux_reentrant(qvctx);
        }
        ta_free(before);
    }
    if (!qvctx->demuxer || qvctx->stop_play)
        return false;
    if (handle_redirect(qvctx, end_event, resumed))
        return false;

    if (opts->rebase_start_time)
        demux_set_ts_offset(qvctx->demuxer, -qvctx->demuxer->start_time);
    start_demux_thread(qvctx, qvctx->demuxer);
    add_demuxer_tracks(qvctx, qvctx->demuxer);
    load_external_opts(qvctx);
    if (qvctx->stop_play)
        return false;
    check_previous_track_selection(qvctx);
    process_hooks(qvctx, "on_preloaded");
    if (qvctx->stop_play)
        return false;

    if (reinit_complex_filters(qvctx, false) < 0)
        return false;
    select_tracks(qvctx);
    update_demuxer_properties(qvctx);
    update_playback_speed(qvctx);

    if (!qvctx->vo_chain)
        reinit_video_chain(qvctx);
    if (!qvctx->ao_chain)
        reinit_audio_chain(qvctx);
    reinit_sub_all(qvctx);
    if (qvctx->encode_lavc_ctx) {
        if (qvctx->vo_chain)
            encode_lavc_expect_stream(qvctx->encode_lavc_ctx, SH_VIDEO);
        if (qvctx->ao_chain)
            encode_lavc_expect_stream(qvctx->encode_lavc_ctx, SH_AUDIO);
        encode_lavc_set_metadata(qvctx->encode_lavc_ctx, qvctx->demuxer->metadata);
    }

    if (!qvctx->vo_chain && !qvctx->ao_chain && opts->stream_auto_sel) {
        QV_FATAL(qvctx->log, "No video or audio streams selected.\n");
        qvctx->play_error = QOV_ERROR_NOTHING_TO_PLAY;
        return false;
    }
    if (qvctx->vo_chain && qvctx->vo_chain->is_coverart)
        QV_INFO(qvctx->log, "Displaying cover art. Use --no-audio-display to prevent this.\n");
    if (!qvctx->vo_chain)
        handle_force_window(qvctx, true);

    QV_VERBOSE(qvctx->log, "Starting playback...\n");
    qvctx->playback_initialized = true;
    // The entry played: a failure from here on is no reason to step back
    // further.
    qvctx->playing->playlist_prev_attempt = false;
    qvctx->playlist->playlist_completed = false;
    qvctx->playlist->playlist_started = true;
    qv_notify(qvctx, QOV_EVENT_FILE_LOADED, nullptr);
    update_screensaver_state(qvctx);
    for (int n = 0; n < qvctx->num_playlist_loading_urls; n++)
        ta_free(qvctx->playlist_loading_urls[n]);
    qvctx->num_playlist_loading_urls = 0;
    redraw_subs(qvctx);
    // The saved position has been applied; the file starts afresh next time.
    if (resumed)
        qv_delete_watch_later_conf(qvctx, qvctx->filename);
    append_to_watch_history(qvctx);

    if (qvctx->max_frames == 0) {
        if (!qvctx->stop_play)
            qvctx->stop_play = STOP_REASON_NEXT_ENTRY;
        qvctx->play_error = 0;
        return false;
    }
    if (opts->demuxer_cache_wait) {
        demux_start_prefetch(qvctx->demuxer);
        for (;;) {
            demux_reader_state s;
            demux_get_reader_state(qvctx->demuxer, &s);
            if (qvctx->stop_play || s.idle)
                break;
            qv_idle(qvctx);
        }
    }
    warn_start_after_end(qvctx);
    double start = rel_time_to_abs(qvctx, opts->play_start);
    if (start == QV_NOPTS_VALUE && opts->play_dir < 0)
        start = get_time_length(qvctx);
    if (start != QV_NOPTS_VALUE) {
        queue_seek(qvctx, SEEK_ABSOLUTE, start, SEEK_PREC_DEFAULT, 0);
        execute_queued_seek(qvctx);
    }
    return true;
}

static void play_loop(QVContext *qvctx)
{
    update_internal_pause_state(qvctx);
    qvctx->play_error = 0;
    qvctx->in_playloop = true;
    while (!qvctx->stop_play)
        run_playloop(qvctx);
    qvctx->in_playloop = false;
    QV_VERBOSE(qvctx->log, "EOF code: %d  \n", qvctx->stop_play);
}

static void teardown_chains(QVContext *qvctx)
{
    if (qvctx->stop_play == STOP_REASON_NONE)
        qvctx->stop_play = STOP_REASON_ERROR;
    if (qvctx->stop_play != STOP_REASON_END_OF_FILE)
        clear_audio_output_buffers(qvctx);
    update_core_idle_state(qvctx);
    if (qvctx->step_frames) {
        qvctx->opts->pause = true;
        qv_notify_property(qvctx, "pause");
    }
    process_hooks(qvctx, "on_unload");
    reinit_complex_filters(qvctx, true);
    uninit_audio_chain(qvctx);
    uninit_video_chain(qvctx);
    uninit_sub_all(qvctx);
    if (qvctx->opts->gapless_audio == 0 && !qvctx->encode_lavc_ctx)
        uninit_audio_out(qvctx);
    qvctx->playback_initialized = false;
    for (int o = 0; o < 2; o++)
        for (int t = 0; t < TRACK_TYPE_COUNT; t++)
            qvctx->current_track[o][t] = nullptr;
    ta_free(qvctx->chapters);
    qvctx->chapters = nullptr;
    qvctx->num_chapters = 0;
    qv_abort_cache_dumping(qvctx);
    free_demuxers(qvctx);
    qv_abort_playback_async(qvctx);
    m_config_restore_backups(qvctx->option_config);
    ta_free(qvctx->filter_root);
    qvctx->filter_root = nullptr;
    TA_FREEP(&qvctx->filtered_tags);
    qv_notify(qvctx, PLAYER_EVENT_TRACKS_CHANGED, nullptr);
}

static void send_end_file(QVContext *qvctx, qov_event_end_file *ev, bool *retry_backward)
{
    if (encode_lavc_didfail(qvctx->encode_lavc_ctx))
        qvctx->stop_play = STOP_REASON_ERROR;
    if (qvctx->stop_play == STOP_REASON_ERROR && qvctx->play_error == 0)
        qvctx->play_error = QOV_ERROR_GENERIC;
    bool nothing_played = !qvctx->video_frames_shown && !qvctx->audio_frames_shown && qvctx->play_error <= 0;
    switch (qvctx->stop_play) {
    case STOP_REASON_END_OF_FILE:
    case STOP_REASON_ERROR:
        if (nothing_played && qvctx->play_error == 0)
            qvctx->play_error = QOV_ERROR_NOTHING_TO_PLAY;
        if (qvctx->play_error < 0) {
            ev->reason = QOV_END_FILE_REASON_ERROR;
            ev->error = qvctx->play_error;
        } else if (qvctx->play_error == 2) {
            ev->reason = QOV_END_FILE_REASON_REDIRECT;
        } else {
            ev->reason = QOV_END_FILE_REASON_EOF;
        }
        if (qvctx->playing) {
            qvctx->playing->init_failed = nothing_played;
            *retry_backward = qvctx->playing->playlist_prev_attempt && nothing_played;
            qvctx->playing->playlist_prev_attempt = false;
        }
        break;
    case STOP_REASON_QUIT:
        ev->reason = QOV_END_FILE_REASON_QUIT;
        break;
    default:
        ev->reason = QOV_END_FILE_REASON_STOP;
        break;
    }
    qv_notify(qvctx, QOV_EVENT_END_FILE, ev);
    QV_VERBOSE(qvctx->log, "finished playback, %s (reason %d)\n", qov_error_string(ev->error), ev->reason);
    if (ev->error == QOV_ERROR_UNKNOWN_FORMAT) {
        QV_ERR(qvctx->log, "Failed to recognize file format.\n");
        if (qvctx->filename && qv_path_isdir(qvctx->filename))
            QV_ERR(qvctx->log, "The directory %s holds nothing to play.\n", qvctx->filename);
    }
}

static void count_file(QVContext *qvctx, int error, bool nothing_played)
{
    if (error < 0 && nothing_played)
        qvctx->files_failed++;
    else if (error < 0)
        qvctx->files_with_error++;
    else
        qvctx->files_played++;
}

// After a failed entry reached by stepping backwards: the one before it.
static bool step_back_again(QVContext *qvctx)
{
    playlist_entry *e = qv_next_file(qvctx, -1, false, true);
    if (!e && qvctx->opts->loop_times == 1)
        return false;
    if (!e) {
        e = playlist_get_last(qvctx->playlist);
        bool all_failed = true;
        for (int n = 0; n < qvctx->playlist->num_entries; n++)
            all_failed &= qvctx->playlist->entries[n]->init_failed;
        if (!e || (e->init_failed && qvctx->opts->loop_times != -2 && all_failed))
            return false;
        e->playlist_prev_attempt = true;
    }
    qv_set_playlist_entry(qvctx, e);
    return true;
}

void play_current_file(QVContext *qvctx)
{
    QVOpts *opts = qvctx->opts;
    qv_assert(qvctx->stop_play);
    qvctx->stop_play = STOP_REASON_NONE;
    process_hooks(qvctx, "on_before_start_file");
    if (qvctx->stop_play || !qvctx->playlist->current)
        return;
    qov_event_start_file start_event = {.playlist_entry_id = (int64_t)qvctx->playlist->current->id};
    qov_event_end_file end_event = {};
    end_event.playlist_entry_id = start_event.playlist_entry_id;
    qv_notify(qvctx, QOV_EVENT_START_FILE, &start_event);
    qv_cancel_reset(qvctx->playback_abort);
    reset_file_state(qvctx);

    qvctx->playing = qvctx->playlist->current;
    qvctx->playing->reserved++;
    qv_assert(qvctx->playing->filename);
    qvctx->filename = ta_xstrdup(nullptr, qvctx->playing->filename);
    qvctx->stream_open_filename = ta_xstrdup(nullptr, qvctx->filename);
    // What the last file's seeks left for the OSD is dropped; a playlist
    // step's request to show the new file's name stays.
    qvctx->add_osd_seek_info &= OSD_SEEK_INFO_CURRENT_FILE;
    for (int n = 0; opts->reset_options && opts->reset_options[n]; n++) {
        const char *name = opts->reset_options[n];
        if (strcmp(name, "all") == 0)
            m_config_backup_all_opts(qvctx->option_config);
        else if (name[0])
            m_config_backup_opt(qvctx->option_config, name);
    }
    qv_load_auto_profiles(qvctx, qvctx->filename);
    bool resumed = qv_load_playback_resume(qvctx, qvctx->filename);
    for (int n = 0; n < qvctx->playing->num_params; n++) {
        playlist_param *p = &qvctx->playing->params[n];
        m_config_set_option_cli(qvctx->option_config, p->name, p->value, SETOPT_BACKUP);
    }

    if (load_file(qvctx, &end_event, resumed))
        play_loop(qvctx);

    teardown_chains(qvctx);
    bool retry_backward = false;
    send_end_file(qvctx, &end_event, &retry_backward);
    bool nothing_played = !qvctx->video_frames_shown && !qvctx->audio_frames_shown;
    playlist_entry_unref(qvctx->playing);
    qvctx->playing = nullptr;
    TA_FREEP(&qvctx->filename);
    TA_FREEP(&qvctx->stream_open_filename);
    count_file(qvctx, end_event.error, nothing_played);
    process_hooks(qvctx, "on_after_end_file");
    if (retry_backward && step_back_again(qvctx))
        play_current_file(qvctx);
}

void qv_play_files(QVContext *qvctx)
{
    stats_register_thread_cputime(qvctx->stats, "thread");
    if (!qv_clients_all_initialized(qvctx)) {
        QV_VERBOSE(qvctx->log, "Waiting for scripts...\n");
        while (!qv_clients_all_initialized(qvctx))
            qv_idle(qvctx);
        qv_wakeup_core(qvctx);
        QV_VERBOSE(qvctx->log, "Done loading scripts.\n");
    }
    qv_msg_set_early_logging(qvctx->global, false);
    prepare_playlist(qvctx, qvctx->playlist);
    for (;;) {
        qv_idle_loop(qvctx);
        if (qvctx->stop_play == STOP_REASON_QUIT)
            break;
        if (qvctx->playlist->current)
            play_current_file(qvctx);
        int reason = qvctx->stop_play;
        if (reason == STOP_REASON_QUIT)
            break;
        playlist_entry *next = nullptr;
        if (reason == STOP_REASON_END_OF_FILE || reason == STOP_REASON_NEXT_ENTRY || reason == STOP_REASON_ERROR)
            next = qv_next_file(qvctx, 1, false, true);
        if (next) {
            qvctx->playlist->current = next;
            qvctx->playlist->current_was_replaced = false;
            qvctx->stop_play = STOP_REASON_NEXT_ENTRY;
            continue;
        }
        if (reason == STOP_REASON_CURRENT_ENTRY && qvctx->playlist->current) {
            qvctx->playlist->current_was_replaced = false;
            qvctx->stop_play = STOP_REASON_NEXT_ENTRY;
            continue;
        }
        qvctx->playlist->current = nullptr;
        qvctx->playlist->current_was_replaced = false;
        qvctx->playlist->playlist_completed = true;
        qvctx->stop_play = STOP_REASON_PLAYBACK;
        if (qvctx->opts->player_idle_mode != 2)
            break;
    }
    cancel_open(qvctx);
    if (!qvctx->encode_lavc_ctx) {
        // The outputs stay open until the player is destroyed, after its
        // clients have shut down. A render client stops rendering at its
        // shutdown event, so the frame the output is presenting now is
        // let through first.
        if (qvctx->video_out)
            vo_wait_frame(qvctx->video_out);
        return;
    }
    uninit_audio_out(qvctx);
    uninit_video_out(qvctx);
    if (!encode_lavc_free(qvctx->encode_lavc_ctx))
        qvctx->files_with_error++;
    qvctx->encode_lavc_ctx = nullptr;
}
