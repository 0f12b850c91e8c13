// Command handlers of profiles, configuration and input files, scripts and
// resume files.
#include "common/msg.h"
#include "input/cmd.h"
#include "input/input.h"
#include "misc/node.h"
#include "options/m_config_profiles.h"
#include "options/parse_configfile.h"
#include "options/path.h"
#include "player/command.h"
#include "player/command_io_handlers.h"
#include "player/core.h"
#include "player/playlist.h"
#include "player/resume.h"
#include "player/scripts.h"
#include "ta/ta.h"

void cmd_apply_profile(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    const char *name = cmd->args[0].v.o.str;
    int r = cmd->args[1].v.o.int_ == 1 ? m_config_restore_profile(qvctx->option_config, name)
                                       : m_config_set_profile(qvctx->option_config, name, 0);
    cmd->success = r >= 0;
}

void cmd_load_config_file(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    char *file = qv_get_user_path(nullptr, qvctx->global, cmd->args[0].v.o.str);
    cmd->success = m_config_parse_config_file(qvctx->option_config, qvctx->global, file, nullptr, 0);
    ta_free(file);
    if (cmd->success)
        qv_notify_property(qvctx, "profile-list");
}

void cmd_load_input_conf(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    char *file = qv_get_user_path(nullptr, qvctx->global, cmd->args[0].v.o.str);
    cmd->success = qv_input_load_config_file(qvctx->input, file);
    ta_free(file);
}

void cmd_load_script(qv_cmd_ctx *cmd)
{
    int64_t id = qv_load_user_script(cmd->qvctx, cmd->args[0].v.o.str);
    if (id > 0) {
        node_init(&cmd->result, QOV_FORMAT_NODE_MAP, nullptr);
        node_map_add_int64(&cmd->result, "client_id", id);
    } else {
        cmd->success = false;
    }
}

void cmd_write_watch_later_config(qv_cmd_ctx *cmd)
{
    qv_write_watch_later_of_current(cmd->qvctx);
}

void cmd_delete_watch_later_config(qv_cmd_ctx *cmd)
{
    const char *name = cmd->args[0].v.o.str;
    qv_delete_watch_later_conf(cmd->qvctx, name && name[0] ? name : nullptr);
}
