// Handlers of the playback commands: loading files and lists, stopping,
// seeking, frame stepping and moving through the playlist.
#include <math.h>

#include "common/msg.h"
#include "input/cmd.h"
#include "misc/node.h"
#include "options/options.h"
#include "options/path.h"
#include "osdep/timer.h"
#include "player/command.h"
#include "player/command_handlers.h"
#include "player/command_support.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/resume.h"
#include "player/playlist.h"
#include "ta/ta.h"

static bool require_playback(qv_cmd_ctx *cmd)
{
    if (!cmd->qvctx->playback_initialized)
        cmd->success = false;
    return cmd->success;
}

void qv_mark_seek(QVContext *qvctx)
{
    command_ctx *c = qvctx->command_ctx;
    double now = qv_time_sec();
    if (now - c->last_seek_time > 2.0 || c->last_seek_pts == QV_NOPTS_VALUE)
        c->last_seek_pts = get_playback_time(qvctx);
    c->last_seek_time = now;
}

void qv_cmd_seek_osd(qv_cmd_ctx *cmd, bool ahead)
{
    QVContext *qvctx = cmd->qvctx;
    set_osd_function(qvctx, ahead ? OSD_FFW : OSD_REW);
    if (cmd->seek_bar_osd)
        qvctx->add_osd_seek_info |= OSD_SEEK_INFO_BAR;
    if (cmd->seek_msg_osd)
        qvctx->add_osd_seek_info |= OSD_SEEK_INFO_TEXT;
}

void cmd_seek(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    if (!require_playback(cmd))
        return;
    int flags = cmd->args[1].v.o.int_ | cmd->args[2].v.o.int_;
    int bits = (flags >> 3) & 3;
    int prec = bits == 1 ? SEEK_PREC_KEYFRAME : bits == 2 ? SEEK_PREC_EXACT : SEEK_PREC_DEFAULT;
    double amount = cmd->args[0].v.o.double_ * cmd->cmd->scale;
    qv_mark_seek(qvctx);
    double now = get_current_time(qvctx);
    bool ahead = false;
    switch (flags & 3) {
    case 0:
        queue_seek(qvctx, SEEK_RELATIVE, amount, prec, SEEK_FLAG_DELAY);
        ahead = amount > 0;
        break;
    case 1:
        queue_seek(qvctx, SEEK_FACTOR, amount / 100, prec, SEEK_FLAG_DELAY);
        ahead = get_current_pos_ratio(qvctx, false) < amount / 100;
        break;
    case 2:
        if (amount < 0) {
            double len = get_time_length(qvctx);
            if (len == QV_NOPTS_VALUE) {
                cmd->success = false;
                return;
            }
            amount = fmax(len + amount, 0);
        }
        queue_seek(qvctx, SEEK_ABSOLUTE, amount, prec, SEEK_FLAG_DELAY);
        ahead = now != QV_NOPTS_VALUE && amount > now;
        break;
    case 3: {
        double ratio = get_current_pos_ratio(qvctx, false);
        queue_seek(qvctx, SEEK_FACTOR, amount / 100 + (ratio < 0 ? 0 : ratio), prec, SEEK_FLAG_DELAY);
        ahead = amount > 0;
        break;
    }
    }
    qv_cmd_seek_osd(cmd, ahead);
}

void cmd_revert_seek(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    command_ctx *c = qvctx->command_ctx;
    if (!require_playback(cmd))
        return;
    int flags = cmd->args[0].v.o.int_;
    if (flags & 2) {
        c->marked_pts = get_current_time(qvctx);
        c->marked_permanent = flags & 1;
        return;
    }
    double target = c->marked_pts != QV_NOPTS_VALUE ? c->marked_pts : c->last_seek_pts;
    if (target == QV_NOPTS_VALUE) {
        cmd->success = false;
        return;
    }
    if (!c->marked_permanent) {
        c->marked_pts = QV_NOPTS_VALUE;
        c->last_seek_pts = get_current_time(qvctx);
    }
    queue_seek(qvctx, SEEK_ABSOLUTE, target, SEEK_PREC_EXACT, SEEK_FLAG_DELAY);
    qv_cmd_seek_osd(cmd, false);
}

void cmd_stop(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    if (!(cmd->args[0].v.o.int_ & 1))
        playlist_clear(qvctx->playlist);
    if (qvctx->opts->player_idle_mode < 2 && qvctx->opts->position_save_on_quit)
        qv_write_watch_later_of_current(qvctx);
    if (qvctx->stop_play != STOP_REASON_QUIT)
        qvctx->stop_play = STOP_REASON_PLAYBACK;
    qv_notify(qvctx, PLAYER_EVENT_PLAYLIST_CHANGE, nullptr);
    qv_wakeup_core(qvctx);
}

void cmd_frame_step(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    if (!require_playback(cmd))
        return;
    bool back = *(const int *)cmd->priv;
    int frames = back ? -1 : cmd->args[0].v.o.int_;
    int mode = back ? 1 : cmd->args[1].v.o.int_;
    if (frames == 0) {
        cmd->success = false;
        return;
    }
    unsigned ks = cmd->cmd->key_state;
    if (mode == 1) {
        bool emit_up = ks & QV_CMD_KEY_EMIT_ON_UP, is_up = ks & QV_CMD_KEY_IS_UP;
        if (emit_up == is_up)
            add_step_frame(qvctx, frames, true);
        return;
    }
    if (ks & QV_CMD_KEY_IS_UP) {
        if (!qvctx->step_frames)
            set_pause_state(qvctx, true);
        return;
    }
    if (mode == 2)
        step_frame_mute(qvctx, true);
    if (ks & QV_CMD_KEY_REPEATED)
        set_pause_state(qvctx, false);
    else
        add_step_frame(qvctx, frames, false);
}

void cmd_playlist_next_prev(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    int dir = *(const int *)cmd->priv;
    bool force = cmd->args[0].v.o.int_;
    playlist_entry *e = qv_next_file(qvctx, dir, force, true);
    if (!e && !force) {
        cmd->success = false;
        return;
    }
    qv_set_playlist_entry(qvctx, e);
    qv_cmd_show_current_file(cmd);
}

void cmd_playlist_play_index(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    playlist *pl = qvctx->playlist;
    int pos = cmd->args[0].v.o.int_;
    if (pos == -2)
        pos = playlist_entry_to_index(pl, pl->current);
    qv_set_playlist_entry(qvctx, playlist_entry_from_index(pl, pos));
    qv_cmd_show_current_file(cmd);
}

static playlist_entry *insert_position(playlist *pl, int mode, int index)
{
    if (mode == 3 || mode == 4)
        return pl->current ? playlist_entry_get_rel(pl->current, 1) : nullptr;
    if (mode == 5 || mode == 6)
        return playlist_entry_from_index(pl, index);
    return nullptr;
}

static bool plays_now(playlist *pl, int mode)
{
    return mode == 0 || ((mode == 2 || mode == 4 || mode == 6) && !pl->current);
}

void cmd_loadfile(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    playlist *pl = qvctx->playlist;
    int mode = cmd->args[1].v.o.int_;
    const char *url = cmd->args[0].v.o.str;
    if (!url || !url[0]) {
        // A playlist entry needs a name.
        QV_ERR(qvctx->log, "Ignoring an empty file name.\n");
        cmd->success = false;
        return;
    }
    bool play = plays_now(pl, mode);
    if (play && qvctx->opts->position_save_on_quit)
        qv_write_watch_later_of_current(qvctx);
    if (mode == 0)
        playlist_clear(pl);
    char *path = qv_get_user_path(nullptr, qvctx->global, url);
    playlist_entry *e = playlist_entry_new(path);
    ta_free(path);
    char **kv = cmd->args[3].v.o.str_list;
    for (int n = 0; kv && kv[n] && kv[n + 1]; n += 2)
        playlist_entry_add_param(e, bstr0(kv[n]), bstr0(kv[n + 1]));
    playlist_insert_at(pl, e, insert_position(pl, mode, cmd->args[2].v.o.int_));
    node_init(&cmd->result, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_int64(&cmd->result, "playlist_entry_id", (int64_t)e->id);
    if (play)
        qv_set_playlist_entry(qvctx, e);
    qv_notify(qvctx, PLAYER_EVENT_PLAYLIST_CHANGE, nullptr);
    qv_wakeup_core(qvctx);
}

void cmd_loadlist(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    const char *url = cmd->args[0].v.o.str;
    int mode = cmd->args[1].v.o.int_;
    playlist *list = playlist_parse_file(url, cmd->abort ? cmd->abort->cancel : nullptr, qvctx->global);
    if (!list) {
        QV_ERR(qvctx->log, "Unable to load playlist %s.\n", url);
        cmd->success = false;
        return;
    }
    playlist *pl = qvctx->playlist;
    prepare_playlist(qvctx, list);
    playlist_entry *to_play = list->current;
    bool play = plays_now(pl, mode);
    if (mode == 0)
        playlist_clear(pl);
    int num = list->num_entries;
    playlist_entry *first = nullptr;
    if (mode == 5 || mode == 6)
        first = playlist_transfer_entries_to(pl, playlist_entry_to_index(pl, insert_position(pl, mode,
                                                                                               cmd->args[2].v.o.int_)),
                                             list);
    else if (mode == 3 || mode == 4)
        first = playlist_transfer_entries(pl, list);
    else
        first = playlist_append_entries(pl, list);
    ta_free(list);
    if (!to_play)
        to_play = playlist_get_first(pl);
    node_init(&cmd->result, QOV_FORMAT_NODE_MAP, nullptr);
    if (first) {
        node_map_add_int64(&cmd->result, "playlist_entry_id", (int64_t)first->id);
        node_map_add_int64(&cmd->result, "num_entries", num);
    }
    if (play && to_play)
        qv_set_playlist_entry(qvctx, to_play);
    qv_notify(qvctx, PLAYER_EVENT_PLAYLIST_CHANGE, nullptr);
    qv_wakeup_core(qvctx);
}
