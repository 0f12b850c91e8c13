// Handlers of the commands that show texts: OSD messages, the seek
// information, OSD markup escaping and the terminal status line.
#include "common/msg.h"
#include "input/cmd.h"
#include "misc/bstr.h"
#include "options/options.h"
#include "player/command.h"
#include "player/command_handlers.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "sub/osd.h"
#include "ta/ta.h"

void cmd_show_text(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    int duration = cmd->args[1].v.o.int_;
    if (duration < 0)
        duration = qvctx->opts->osd_duration;
    set_osd_msg(qvctx, cmd->args[2].v.o.int_, duration, "%s", cmd->args[0].v.o.str);
}

void cmd_show_progress(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    int info = (cmd->msg_osd ? OSD_SEEK_INFO_TEXT : 0) | (cmd->bar_osd ? OSD_SEEK_INFO_BAR : 0);
    qvctx->add_osd_seek_info |= info ? info : OSD_SEEK_INFO_TEXT | OSD_SEEK_INFO_BAR;
    qv_osd_force_update(qvctx);
}

void cmd_escape_ass(qv_cmd_ctx *cmd)
{
    bstr dst = {};
    osd_mangle_ass(&dst, cmd->args[0].v.o.str, true);
    const char *text = dst.start ? (const char *)dst.start : "";
    cmd->result = (qov_node){.u = {.string = ta_xstrdup(nullptr, text)}, .format = QOV_FORMAT_STRING};
    ta_free(dst.start);
}

void cmd_flush_status_line(qv_cmd_ctx *cmd)
{
    qv_msg_flush_status_line(cmd->qvctx->log, cmd->args[0].v.o.bool_);
}
