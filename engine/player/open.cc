// Opening the main demuxer on the thread "opener" while the core keeps
// serving clients, prefetching the next entry, and choosing the next or
// previous playlist entry.
#include <string.h>

#include "common/msg.h"
#include "demux/demux.h"
#include "misc/qv_assert.h"
#include "misc/thread_tools.h"
#include "options/options.h"
#include "osdep/threads.h"
#include "player/command.h"
#include "player/play.h"
#include "player/resume.h"
#include "player/playlist.h"
#include "ta/ta.h"

static void *open_thread(void *arg)
{
    QVContext *qvctx = (QVContext *)arg;
    qv_thread_set_name("opener");
    demux_open_params p = {};
    p.is_top_level = true;
    p.force_format = qvctx->open_format;
    p.stream_flags = qvctx->open_url_flags;
    p.may_autocreate_playlist = qvctx->open_may_autocreate_playlist;
    demuxer *d = demux_open_url(qvctx->open_url, &p, qvctx->open_cancel, qvctx->global);
    if (d) {
        QV_VERBOSE(qvctx->log, "Opening done: %s\n", qvctx->open_url);
        if (qvctx->open_for_prefetch && !d->all_data_read) {
            for (int n = 0; n < demux_get_num_stream(d); n++)
                demuxer_select_track(d, demux_get_stream(d, n), QV_NOPTS_VALUE, true);
            demux_set_wakeup_cb(d, qv_wakeup_core_cb, qvctx);
            demux_start_thread(d);
            demux_start_prefetch(d);
        }
    } else {
        QV_VERBOSE(qvctx->log, "Opening failed or was aborted: %s\n", qvctx->open_url);
        qvctx->open_res_error = p.demuxer_failed ? QOV_ERROR_UNKNOWN_FORMAT : QOV_ERROR_LOADING_FAILED;
    }
    qvctx->open_res_demuxer = d;
    qvctx->open_done.store(true);
    qv_wakeup_core(qvctx);
    return nullptr;
}

void cancel_open(QVContext *qvctx)
{
    if (qvctx->open_cancel)
        qv_cancel_trigger(qvctx->open_cancel);
    if (qvctx->open_active)
        pthread_join(qvctx->open_thread, nullptr);
    qvctx->open_active = false;
    if (qvctx->open_res_demuxer)
        demux_cancel_and_free(qvctx->open_res_demuxer);
    qvctx->open_res_demuxer = nullptr;
    TA_FREEP(&qvctx->open_cancel);
    TA_FREEP(&qvctx->open_url);
    TA_FREEP(&qvctx->open_format);
    qvctx->open_done.store(false);
}

void start_open(QVContext *qvctx, const char *url, int url_flags, bool for_prefetch)
{
    cancel_open(qvctx);
    qv_assert(!qvctx->open_active && !qvctx->open_cancel && !qvctx->open_res_demuxer && !qvctx->open_done);
    qvctx->open_cancel = qv_cancel_new(nullptr);
    qvctx->open_url = ta_xstrdup(nullptr, url);
    qvctx->open_format = qvctx->opts->demuxer_name ? ta_xstrdup(nullptr, qvctx->opts->demuxer_name) : nullptr;
    qvctx->open_url_flags = url_flags;
    qvctx->open_for_prefetch = for_prefetch && qvctx->opts->demuxer_thread;
    // The opener thread must not read the playlist, which clients change
    // under the core lock while it runs.
    qvctx->open_may_autocreate_playlist = qvctx->playlist->num_entries <= 1 && !qvctx->playlist->playlist_dir;
    qvctx->open_res_error = 0;
    qvctx->demuxer_changed = false;
    if (pthread_create(&qvctx->open_thread, nullptr, open_thread, qvctx)) {
        cancel_open(qvctx);
        return;
    }
    qvctx->open_active = true;
}

// Whether a running or finished open can serve the entry being loaded.
static bool keep_prefetch(QVContext *qvctx)
{
    bool done = qvctx->open_done.load();
    bool same = strcmp(qvctx->open_url, qvctx->stream_open_filename) == 0;
    bool failed = done && !qvctx->open_res_demuxer;
    const char *why;
    if (same && !qvctx->demuxer_changed && !failed) {
        QV_VERBOSE(qvctx->log, "Using prefetched/prefetching URL.\n");
        return true;
    }
    // A failed open of this URL is retried, whatever else changed.
    if (same && failed)
        why = "Prefetched URL failed, retrying.\n";
    else if (qvctx->demuxer_changed)
        why = done ? "Dropping finished prefetch because demuxer options changed.\n"
                   : "Aborting ongoing prefetch because demuxer options changed.\n";
    else
        why = done ? "Dropping finished prefetch of wrong URL.\n" : "Aborting ongoing prefetch of wrong URL.\n";
    QV_VERBOSE(qvctx->log, "%s", why);
    return false;
}

void open_demux_reentrant(QVContext *qvctx)
{
    if (qvctx->open_active && !keep_prefetch(qvctx))
        cancel_open(qvctx);
    if (!qvctx->open_active) {
        start_open(qvctx, qvctx->stream_open_filename, qvctx->playing->stream_flags, false);
        if (!qvctx->open_active) {
            cancel_open(qvctx);
            return;
        }
    }
    qv_cancel_set_parent(qvctx->open_cancel, qvctx->playback_abort);
    while (!qvctx->open_done.load()) {
        qv_idle(qvctx);
        if (qvctx->stop_play)
            qv_abort_playback_async(qvctx);
    }
    if (qvctx->open_res_demuxer) {
        qvctx->demuxer = qvctx->open_res_demuxer;
        qvctx->open_res_demuxer = nullptr;
        qv_cancel_set_parent(qvctx->demuxer->cancel, qvctx->playback_abort);
    } else {
        qvctx->play_error = qvctx->open_res_error;
    }
    cancel_open(qvctx);
}

static bool all_entries_failed(playlist *pl)
{
    for (int n = 0; n < pl->num_entries; n++) {
        if (!pl->entries[n]->init_failed)
            return false;
    }
    return true;
}

void prefetch_next(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    if (!o->prefetch_open || qvctx->open_active)
        return;
    playlist_entry *e = playlist_get_next(qvctx->playlist, 1);
    if (!e) {
        if (o->loop_times == 1 || o->shuffle)
            return;
        e = playlist_get_first(qvctx->playlist);
        if (e && e->init_failed && o->loop_times != -2 && all_entries_failed(qvctx->playlist))
            return;
    }
    if (e && e->filename) {
        QV_VERBOSE(qvctx->log, "Prefetching: %s\n", e->filename);
        start_open(qvctx, e->filename, e->stream_flags, true);
    }
}

playlist_entry *qv_next_file(QVContext *qvctx, int direction, bool force, bool mutate)
{
    QVOpts *o = qvctx->opts;
    playlist_entry *next = playlist_get_next(qvctx->playlist, direction);
    if (next && direction < 0 && !force) {
        next->playlist_prev_attempt = true;
        return next;
    }
    if (!next) {
        if (o->loop_times == 1)
            return nullptr;
        if (direction < 0) {
            next = playlist_get_last(qvctx->playlist);
        } else {
            if (o->shuffle) {
                if (!mutate)
                    return nullptr;
                playlist_shuffle(qvctx->playlist);
            }
            next = playlist_get_first(qvctx->playlist);
            if (next && mutate && o->loop_times > 1) {
                o->loop_times--;
                qv_notify_property(qvctx, "loop-playlist");
            }
        }
    }
    if (next && !force && next->init_failed && o->loop_times != -2 && all_entries_failed(qvctx->playlist))
        return nullptr;
    return next;
}

void qv_set_playlist_entry(QVContext *qvctx, playlist_entry *e)
{
    qv_assert(!e || e->pl == qvctx->playlist);
    qvctx->playlist->current = e;
    qvctx->playlist->current_was_replaced = false;
    qv_notify(qvctx, PLAYER_EVENT_PLAYLIST_CHANGE, nullptr);
    if (qvctx->stop_play != STOP_REASON_QUIT)
        qvctx->stop_play = e ? STOP_REASON_CURRENT_ENTRY : STOP_REASON_PLAYBACK;
    qv_wakeup_core(qvctx);
}

static bool is_white_space(char c)
{
    return c && strchr(" \t\n\v\f\r", c);
}

static bool needs_length_prefix(const char *name)
{
    size_t len = strlen(name);
    if (strpbrk(name, "=%,;\n"))
        return true;
    return len && (is_white_space(name[0]) || is_white_space(name[len - 1]));
}

void merge_playlist_files(playlist *pl)
{
    if (!pl->num_entries)
        return;
    char *edl = ta_xstrdup(nullptr, "edl://");
    for (int n = 0; n < pl->num_entries; n++) {
        const char *name = pl->entries[n]->filename;
        if (n)
            ta_asprintf_append(&edl, ";");
        if (needs_length_prefix(name))
            ta_asprintf_append(&edl, "%%%zu%%", strlen(name));
        ta_asprintf_append(&edl, "%s", name);
    }
    playlist_clear(pl);
    playlist_append_file(pl, edl);
    ta_free(edl);
}

void prepare_playlist(QVContext *qvctx, playlist *pl)
{
    QVOpts *o = qvctx->opts;
    pl->current = nullptr;
    pl->playlist_completed = false;
    pl->playlist_started = false;
    if (o->playlist_pos >= 0)
        pl->current = playlist_entry_from_index(pl, o->playlist_pos);
    if (pl->playlist_dir)
        playlist_set_current(pl);
    if (o->shuffle)
        playlist_shuffle(pl);
    if (o->merge_files)
        merge_playlist_files(pl);
    if (!pl->current)
        pl->current = qv_check_playlist_resume(qvctx, pl);
    if (!pl->current)
        pl->current = playlist_get_first(pl);
}

void transfer_playlist(QVContext *qvctx, playlist *pl, int64_t *start_id, int *num_new_entries)
{
    if (!pl->num_entries) {
        QV_WARN(qvctx->log, "Empty playlist!\n");
        return;
    }
    prepare_playlist(qvctx, pl);
    playlist_entry *new_current = pl->current;
    *num_new_entries = pl->num_entries;
    playlist_entry *first = playlist_transfer_entries(qvctx->playlist, pl);
    *start_id = first ? (int64_t)first->id : 0;
    if (qvctx->playlist->current)
        playlist_remove(qvctx->playlist, qvctx->playlist->current);
    if (new_current)
        qvctx->playlist->current = new_current;
    ta_free(qvctx->playlist->playlist_dir);
    qvctx->playlist->playlist_dir = pl->playlist_dir ? ta_xstrdup(qvctx->playlist, pl->playlist_dir) : nullptr;
}

bool infinite_playlist_loading_loop(QVContext *qvctx, playlist *pl)
{
    if (pl->num_entries) {
        const char *first = pl->entries[0]->filename;
        for (int n = 0; n < qvctx->num_playlist_loading_urls; n++) {
            if (strcmp(first, qvctx->playlist_loading_urls[n]) == 0) {
                for (int i = 0; i < qvctx->num_playlist_loading_urls; i++)
                    ta_free(qvctx->playlist_loading_urls[i]);
                qvctx->num_playlist_loading_urls = 0;
                return true;
            }
        }
    }
    QV_TARRAY_APPEND(qvctx, qvctx->playlist_loading_urls, qvctx->num_playlist_loading_urls,
                     ta_xstrdup(qvctx, qvctx->filename));
    return false;
}
