// Handlers of the playlist commands that rearrange the list or move between
// its playlist sections.
#include <string.h>

#include "input/cmd.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "player/command.h"
#include "player/command_handlers.h"
#include "player/command_support.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/playlist.h"

void qv_playlist_changed(QVContext *qvctx)
{
    qvctx->osd_force_update = true;
    qv_notify(qvctx, PLAYER_EVENT_PLAYLIST_CHANGE, nullptr);
    qv_wakeup_core(qvctx);
}

void qv_cmd_show_current_file(qv_cmd_ctx *cmd)
{
    if (cmd->msg_osd)
        cmd->qvctx->add_osd_seek_info |= OSD_SEEK_INFO_CURRENT_FILE;
}

static bool same_path(const char *a, const char *b)
{
    return a && b && strcmp(a, b) == 0;
}

// The wrapped-around entry when no playlist section lies in the direction.
static playlist_entry *wrap_playlist(QVContext *qvctx, int dir)
{
    playlist *pl = qvctx->playlist;
    QVOpts *o = qvctx->opts;
    if (o->loop_times == 1 || !pl->current)
        return nullptr;
    playlist_entry *e = dir < 0 ? playlist_get_last(pl) : playlist_get_first(pl);
    if (e && same_path(e->playlist_path, pl->current->playlist_path))
        e = nullptr;
    if (!e)
        return nullptr;
    if (dir > 0 && o->loop_times > 1) {
        o->loop_times--;
        m_config_notify_change_opt_ptr(qvctx->option_config, &o->loop_times);
    }
    if (dir < 0)
        e = playlist_get_first_in_same_playlist(e, pl->current->playlist_path);
    return e;
}

void cmd_playlist_next_prev_playlist(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    int dir = *(const int *)cmd->priv;
    playlist_entry *e = playlist_get_first_in_next_playlist(qvctx->playlist, dir);
    if (!e)
        e = wrap_playlist(qvctx, dir);
    if (!e) {
        cmd->success = false;
        return;
    }
    qv_set_playlist_entry(qvctx, e);
    qv_cmd_show_current_file(cmd);
}

void cmd_playlist_shuffle(qv_cmd_ctx *cmd)
{
    playlist_shuffle(cmd->qvctx->playlist);
    qv_playlist_changed(cmd->qvctx);
}

void cmd_playlist_unshuffle(qv_cmd_ctx *cmd)
{
    playlist_unshuffle(cmd->qvctx->playlist);
    qv_playlist_changed(cmd->qvctx);
}

void cmd_playlist_clear(qv_cmd_ctx *cmd)
{
    playlist *pl = cmd->qvctx->playlist;
    if (pl->current_was_replaced)
        pl->current = nullptr;
    playlist_clear_except_current(pl);
    qv_playlist_changed(cmd->qvctx);
}

void cmd_playlist_remove(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    playlist *pl = qvctx->playlist;
    int index = cmd->args[0].v.o.int_;
    playlist_entry *e = index == -1 ? pl->current : playlist_entry_from_index(pl, index);
    if (!e) {
        cmd->success = false;
        return;
    }
    if (e == pl->current && qvctx->playing)
        qvctx->stop_play = STOP_REASON_NEXT_ENTRY;
    playlist_remove(pl, e);
    qv_playlist_changed(qvctx);
}

void cmd_playlist_move(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    playlist *pl = qvctx->playlist;
    playlist_entry *e = playlist_entry_from_index(pl, cmd->args[0].v.o.int_);
    if (!e) {
        cmd->success = false;
        return;
    }
    playlist_move(pl, e, playlist_entry_from_index(pl, cmd->args[1].v.o.int_));
    qvctx->osd_force_update = true;
    qv_notify(qvctx, PLAYER_EVENT_PLAYLIST_CHANGE, nullptr);
}
