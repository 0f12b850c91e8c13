// Handlers of the A-B loop commands and of dropping buffered data.
#include "input/cmd.h"
#include "common/common.h"
#include "demux/demux.h"
#include "options/m_property.h"
#include "options/options.h"
#include "player/command.h"
#include "player/command_handlers.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/property_commands.h"

static void set_ab_point(QVContext *qvctx, const char *name, double t)
{
    qv_property_do(name, PROP_ACTION_SET, &t, qvctx);
}

void cmd_ab_loop(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    double *ab = qvctx->opts->ab_loop;
    double now = get_current_time(qvctx);
    if (ab[0] == QV_NOPTS_VALUE) {
        set_ab_point(qvctx, "ab-loop-a", now);
        show_property_osd(qvctx, "ab-loop-a", cmd->osd_mode);
    } else if (ab[1] == QV_NOPTS_VALUE) {
        set_ab_point(qvctx, "ab-loop-b", now);
        show_property_osd(qvctx, "ab-loop-b", cmd->osd_mode);
    } else {
        set_ab_point(qvctx, "ab-loop-a", QV_NOPTS_VALUE);
        set_ab_point(qvctx, "ab-loop-b", QV_NOPTS_VALUE);
        set_osd_msg(qvctx, cmd_osd_level(cmd), qvctx->opts->osd_duration, "Clear A-B loop");
    }
}

void cmd_ab_loop_align_cache(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    demuxer *d = qvctx->demuxer;
    if (!d)
        return;
    double *ab = qvctx->opts->ab_loop;
    double a = demux_probe_cache_dump_target(d, ab[0], false);
    double b = demux_probe_cache_dump_target(d, ab[1], true);
    set_ab_point(qvctx, "ab-loop-a", a);
    set_ab_point(qvctx, "ab-loop-b", b);
    show_property_osd(qvctx, "ab-loop-b", cmd->osd_mode);
}

void cmd_drop_buffers(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    reset_playback_state(qvctx);
    if (qvctx->demuxer)
        demux_flush(qvctx->demuxer);
}
