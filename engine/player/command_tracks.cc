// Handlers of the track commands: adding external files as tracks,
// removing and reloading tracks, and rescanning for external files.
#include <string.h>

#include "input/cmd.h"
#include "common/msg.h"
#include "demux/demux.h"
#include "misc/language.h"
#include "demux/stheader.h"
#include "misc/path_utils.h"
#include "options/path.h"
#include "player/command.h"
#include "player/command_handlers.h"
#include "player/command_support.h"
#include "player/core.h"
#include "player/external_files.h"
#include "player/play.h"
#include "ta/ta.h"

static qv_cancel *cmd_cancel(qv_cmd_ctx *cmd)
{
    return cmd->abort ? cmd->abort->cancel : nullptr;
}

// Selects a track now, or remembers it as the selection before playback
// is initialised.
static void select_track(QVContext *qvctx, track *t, bool mark)
{
    if (qvctx->playback_initialized)
        qv_switch_track(qvctx, t->type, t, mark ? 1 : 0);
    else
        mark_track_selection(qvctx, 0, t->type, t->user_tid);
}

static bool demuxer_in_use(QVContext *qvctx, demuxer *d)
{
    if (d == qvctx->demuxer)
        return true;
    for (int n = 0; n < qvctx->num_tracks; n++) {
        if (qvctx->tracks[n]->demuxer == d)
            return true;
    }
    return false;
}

bool qv_remove_track(QVContext *qvctx, track *t)
{
    if (!t->is_external)
        return false;
    for (int order = 0; order < NUM_PTRACKS; order++) {
        if (qvctx->current_track[order][t->type] == t) {
            qv_switch_track_n(qvctx, order, t->type, nullptr, 0);
            mark_track_selection(qvctx, order, t->type, -1);
        }
    }
    if (t->selected)
        return false;
    int index = 0;
    while (index < qvctx->num_tracks && qvctx->tracks[index] != t)
        index++;
    memmove(&qvctx->tracks[index], &qvctx->tracks[index + 1], (qvctx->num_tracks - index - 1) * sizeof(track *));
    qvctx->num_tracks -= 1;
    demuxer *d = t->demuxer;
    ta_free(t);
    if (d && !demuxer_in_use(qvctx, d))
        demux_cancel_and_free(d);
    qv_notify(qvctx, PLAYER_EVENT_TRACKS_CHANGED, nullptr);
    return true;
}

// An external track of the type already loaded from the path, or null.
static track *find_cached(QVContext *qvctx, int type, const char *url)
{
    void *tmp = ta_new_context(nullptr);
    char *path = qv_normalize_path(tmp, qv_get_user_path(tmp, qvctx->global, url));
    track *found = nullptr;
    for (int n = 0; n < qvctx->num_tracks && !found; n++) {
        track *t = qvctx->tracks[n];
        if (t->type == type && t->is_external && t->external_filename && strcmp(t->external_filename, path) == 0)
            found = t;
    }
    ta_free(tmp);
    return found;
}

void cmd_track_add(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    int type = *(const int *)cmd->priv;
    if (qvctx->stop_play) {
        cmd->success = false;
        return;
    }
    int flags = cmd->args[1].v.o.int_;
    int mode = flags & 3;
    flags &= ~3;
    if (type == TRACK_VIDEO && cmd->args[4].v.o.bool_)
        flags |= 16;
    const char *url = cmd->args[0].v.o.str;
    if (mode == 2) {
        if (track *t = find_cached(qvctx, type, url)) {
            select_track(qvctx, t, true);
            if (qvctx->playback_initialized)
                print_track_list(qvctx, "Track switched:");
            return;
        }
    }
    int before = qvctx->num_tracks;
    int first = qv_add_external_file(qvctx, url, type, cmd_cancel(cmd), flags);
    if (first < 0) {
        cmd->success = false;
        return;
    }
    const char *title = cmd->args[2].v.o.str, *lang = cmd->args[3].v.o.str;
    for (int n = before; n < qvctx->num_tracks; n++) {
        track *t = qvctx->tracks[n];
        t->auto_loaded |= mode == 1;
        if (title && title[0])
            t->title = ta_xstrdup(t, title);
        if (lang && lang[0])
            t->lang = ta_xstrdup(t, lang);
    }
    if (mode != 1)
        select_track(qvctx, qvctx->tracks[first], true);
    if (qvctx->playback_initialized)
        print_track_list(qvctx, "Track added:");
}

void cmd_track_remove(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    track *t = qv_track_by_tid(qvctx, *(const int *)cmd->priv, cmd->args[0].v.o.int_);
    if (!t || !qv_remove_track(qvctx, t)) {
        cmd->success = false;
        return;
    }
    if (qvctx->playback_initialized)
        print_track_list(qvctx, "Track removed:");
}

static int track_flags(track *t)
{
    return (t->hearing_impaired_track ? 4 : 0) | (t->visual_impaired_track ? 8 : 0) |
           (t->attached_picture ? 16 : 0) | (t->forced_track ? 32 : 0) | (t->default_track ? 64 : 0);
}

// A new track without a language takes the one its file name carries.
static void guess_lang(track *t)
{
    if (t->lang || !t->external_filename)
        return;
    int flags = 0;
    bstr lang = qv_guess_lang_from_filename(bstr0(qv_basename(t->external_filename)), nullptr, &flags);
    if (lang.len)
        t->lang = bstrto0(t, lang);
    t->hearing_impaired_track |= flags & 4;
    t->forced_track |= flags & 32;
    t->default_track |= flags & 64;
}

void cmd_track_reload(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    int type = *(const int *)cmd->priv;
    if (!qvctx->playback_initialized) {
        QV_ERR(qvctx->log, "Cannot reload while not initialized.\n");
        cmd->success = false;
        return;
    }
    track *t = qv_track_by_tid(qvctx, type, cmd->args[0].v.o.int_);
    if (!t || !t->is_external || !t->external_filename) {
        cmd->success = false;
        return;
    }
    char *file = ta_xstrdup(nullptr, t->external_filename);
    int flags = track_flags(t);
    int first = qv_remove_track(qvctx, t) ? qv_add_external_file(qvctx, file, type, cmd_cancel(cmd), flags) : -1;
    ta_free(file);
    if (first < 0) {
        cmd->success = false;
        return;
    }
    track *nt = qvctx->tracks[first];
    guess_lang(nt);
    qv_switch_track(qvctx, nt->type, nt, 1);
    print_track_list(qvctx, "Reloaded:");
}

static void load_found_files(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    void *tmp = ta_new_context(nullptr);
    char *base = ta_xstrdup(tmp, qvctx->filename);
    external_file_match *list = find_external_files(tmp, qvctx->global, base, qvctx->opts);
    for (external_file_match *m = list; m && m->priority; m++) {
        int type = m->type == SH_VIDEO ? TRACK_VIDEO : m->type == SH_AUDIO ? TRACK_AUDIO : TRACK_SUB;
        if (find_cached(qvctx, type, m->fname))
            continue;
        int before = qvctx->num_tracks;
        int flags = m->flags | (type == TRACK_VIDEO ? 16 : 0);
        if (qv_add_external_file(qvctx, m->fname, type, cmd_cancel(cmd), flags) < 0)
            continue;
        for (int n = before; n < qvctx->num_tracks; n++) {
            track *t = qvctx->tracks[n];
            t->auto_loaded = true;
            if (!t->lang && m->lang)
                t->lang = ta_xstrdup(t, m->lang);
        }
    }
    ta_free(tmp);
}

void cmd_rescan_external_files(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    if (qvctx->stop_play || !qvctx->filename) {
        cmd->success = false;
        return;
    }
    load_found_files(cmd);
    if (cmd->args[0].v.o.int_ || !qvctx->playback_initialized)
        return;
    for (int type : {TRACK_AUDIO, TRACK_SUB}) {
        track *t = select_default_track(qvctx, 0, type);
        if (t && t->is_external)
            qv_switch_track(qvctx, type, t, 0);
    }
    print_track_list(qvctx, "Track list:");
}
