// The hub of the player's own events: command state, the OSD and the
// input-commands option react, then the clients hear of it.
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "input/cmd.h"
#include "input/input.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "player/client.h"
#include "player/command.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/playlist.h"
#include "player/property_commands.h"
#include "ta/ta.h"

void run_command_opts(QVContext *qvctx)
{
    char **cmds = qvctx->opts->input_commands;
    if (!cmds || !cmds[0] || qvctx->command_opts_processed)
        return;
    for (int n = 0; cmds[n]; n++) {
        qv_cmd *cmd = qv_input_parse_cmd(qvctx->input, bstr0(cmds[n]), "the command line");
        if (!cmd)
            continue;
        cmd->key_state |= QV_CMD_KEY_FROM_INPUT_COMMANDS;
        qv_input_queue_cmd(qvctx->input, cmd);
    }
    qvctx->command_opts_processed = true;
}

// A title found in the metadata becomes the playing entry's title.
static void take_metadata_title(QVContext *qvctx)
{
    playlist_entry *e = qvctx->playing;
    if (!e || e->title)
        return;
    char *title = qv_find_non_filename_media_title(qvctx);
    if (!title)
        return;
    e->title = ta_xstrdup(e, title);
    ta_free(title);
    qv_notify_property(qvctx, "playlist");
}

static void react_to_event(QVContext *qvctx, int event)
{
    command_ctx *c = qvctx->command_ctx;
    switch (event) {
    case QOV_EVENT_START_FILE:
        c->last_seek_pts = c->marked_pts = QV_NOPTS_VALUE;
        c->marked_permanent = false;
        break;
    case QOV_EVENT_END_FILE:
        qv_msg_flush_status_line(qvctx->log, false);
        set_osd_bar_chapters(qvctx, OSD_BAR_SEEK);
        break;
    case QOV_EVENT_FILE_LOADED:
        set_osd_bar_chapters(qvctx, OSD_BAR_SEEK);
        break;
    case QOV_EVENT_PLAYBACK_RESTART:
        c->last_seek_time = qv_time_sec();
        run_command_opts(qvctx);
        break;
    case QOV_EVENT_IDLE:
        run_command_opts(qvctx);
        break;
    case QOV_EVENT_VIDEO_RECONFIG:
        if (qvctx->hwdec_osd_pending) {
            show_property_osd(qvctx, "hwdec", qvctx->hwdec_osd_pending);
            qvctx->hwdec_osd_pending = 0;
        }
        break;
    case PLAYER_EVENT_METADATA_UPDATE:
        take_metadata_title(qvctx);
        break;
    }
}

// Client events go to the clients; every event marks the observers of the
// properties it may have changed.
void qv_notify(QVContext *qvctx, int event, void *arg)
{
    // A window-state change may move the window to a display of another
    // scale; a scale change makes the remembered scale unknown.
    if ((event == PLAYER_EVENT_WIN_STATE || event == PLAYER_EVENT_DPI_CHANGE) && qvctx->command_ctx)
        qvctx->command_ctx->cached_window_scale = 0;
    qvctx->osd_force_update = true;
    react_to_event(qvctx, event);
    if (event < 26)
        qv_client_broadcast_event(qvctx, event, arg);
    else
        qv_client_mark_event_observers(qvctx, event);
}
