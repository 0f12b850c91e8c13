// Handlers of the commands that ask the video output's window for
// something: moving it with the mouse and showing the context menu.
#include "input/cmd.h"
#include "player/command.h"
#include "player/command_handlers.h"
#include "player/core.h"
#include "video/out/vo.h"

static void ask_window(qv_cmd_ctx *cmd, int request)
{
    if (cmd->qvctx->video_out)
        vo_control(cmd->qvctx->video_out, request, nullptr);
}

void cmd_begin_vo_dragging(qv_cmd_ctx *cmd)
{
    ask_window(cmd, VO_CTRL_BEGIN_DRAGGING);
}

void cmd_context_menu(qv_cmd_ctx *cmd)
{
    ask_window(cmd, VO_CTRL_SHOW_MENU);
}
