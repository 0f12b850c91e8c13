// Handlers of the commands that need no playing file: ignoring, quitting,
// printing and expanding texts and paths, and property notifications.
#include "common/msg.h"
#include "input/cmd.h"
#include "misc/node.h"
#include "misc/path_utils.h"
#include "options/options.h"
#include "options/path.h"
#include "player/command.h"
#include "player/command_handlers.h"
#include "player/core.h"
#include "player/resume.h"
#include "ta/ta.h"

void cmd_ignore(qv_cmd_ctx *cmd)
{
    (void)cmd;
}

void cmd_not_available(qv_cmd_ctx *cmd)
{
    QV_VERBOSE(cmd->qvctx->log, "Command '%s' is not available in this build.\n", cmd->cmd->name);
    cmd->success = false;
}

void cmd_quit(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    if (*(const int *)cmd->priv || qvctx->opts->position_save_on_quit)
        qv_write_watch_later_of_current(qvctx);
    qvctx->stop_play = STOP_REASON_QUIT;
    qvctx->quit_exit_code = cmd->args[0].v.o.int_;
    qvctx->quit_exit_code_set = true;
    qv_wakeup_core(qvctx);
}

void cmd_print_text(qv_cmd_ctx *cmd)
{
    QV_INFO(cmd->qvctx->log, "%s\n", cmd->args[0].v.o.str ? cmd->args[0].v.o.str : "");
}

static void set_string_result(qv_cmd_ctx *cmd, char *text)
{
    cmd->result = (qov_node){.u = {.string = ta_xstrdup(nullptr, text ? text : "")}, .format = QOV_FORMAT_STRING};
}

void cmd_expand_text(qv_cmd_ctx *cmd)
{
    char *text = qv_property_expand_string(cmd->qvctx, cmd->args[0].v.o.str);
    if (!text) {
        cmd->success = false;
        return;
    }
    set_string_result(cmd, text);
    ta_free(text);
}

void cmd_expand_path(qv_cmd_ctx *cmd)
{
    char *path = qv_get_user_path(nullptr, cmd->qvctx->global, cmd->args[0].v.o.str);
    set_string_result(cmd, path);
    ta_free(path);
}

void cmd_normalize_path(qv_cmd_ctx *cmd)
{
    void *tmp = ta_new_context(nullptr);
    char *path = qv_get_user_path(tmp, cmd->qvctx->global, cmd->args[0].v.o.str);
    set_string_result(cmd, qv_normalize_path(tmp, path));
    ta_free(tmp);
}

void cmd_notify_property(qv_cmd_ctx *cmd)
{
    qv_notify_property(cmd->qvctx, cmd->args[0].v.o.str);
}
