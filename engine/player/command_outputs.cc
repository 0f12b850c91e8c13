// Client messages sent by commands: "script-message" to every client,
// "script-message-to" to one named client, and "script-binding" with the
// key's state to a script or to every client.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "common/msg.h"
#include "input/cmd.h"
#include "player/client.h"
#include "player/command.h"
#include "player/command_outputs.h"
#include "player/core.h"
#include "qov/client.h"

namespace {

// A client message of the command's arguments from `first` on, sent to the
// client named `target` (every client for null); false when none has it.
bool send_message(qv_cmd_ctx *cmd, int first, const char *target)
{
    std::vector<const char *> args;
    for (int n = first; n < cmd->num_args; n++)
        args.push_back(cmd->args[n].v.o.str);
    qov_event_client_message msg = {.num_args = (int)args.size(), .args = args.data()};
    return qv_client_send_event_dup(cmd->qvctx, target, QOV_EVENT_CLIENT_MESSAGE, &msg) >= 0;
}

} // namespace

void cmd_script_message(qv_cmd_ctx *cmd)
{
    cmd->success = send_message(cmd, 0, nullptr);
}

void cmd_script_message_to(qv_cmd_ctx *cmd)
{
    const char *target = cmd->args[0].v.o.str;
    cmd->success = send_message(cmd, 1, target);
    if (!cmd->success)
        QV_VERBOSE(cmd->qvctx->log, "Can't find script '%s' to send message to.\n", target);
}

void cmd_script_binding(qv_cmd_ctx *cmd)
{
    qv_cmd *c = cmd->cmd;
    const char *name = cmd->args[0].v.o.str;
    if (!name || !name[0]) {
        cmd->success = false;
        return;
    }
    char target[64] = "";
    const char *slash = strchr(name, '/');
    if (slash && slash - name < (ptrdiff_t)sizeof(target)) {
        snprintf(target, sizeof(target), "%.*s", (int)(slash - name), name);
        name = slash + 1;
    }
    unsigned ks = c->key_state;
    // The release of an up/down key carries IS_UP in place of UPDOWN.
    bool updown = ks & (QV_CMD_KEY_UPDOWN | QV_CMD_KEY_IS_UP);
    char state[4] = {
        !updown ? 'p' : (ks & QV_CMD_KEY_REPEATED) ? 'r' : (ks & QV_CMD_KEY_IS_UP) ? 'u' : 'd',
        (ks & QV_CMD_KEY_IS_MOUSE_BUTTON) ? 'm' : '-',
        (ks & QV_CMD_KEY_CANCELED) ? 'c' : '-',
        '\0',
    };
    bool scalable = qv_input_is_scalable_cmd(c);
    char scale[40];
    snprintf(scale, sizeof(scale), "%f", scalable ? c->scale : 1.0);
    int count = scalable ? 1 : c->scale_units;
    const char *args[] = {"key-binding", name, state, c->key_name ? c->key_name : "",
                          c->key_text ? c->key_text : "", scale, cmd->args[1].v.o.str};
    qov_event_client_message msg = {.num_args = 7, .args = args};
    for (int n = 0; n < count; n++) {
        if (qv_client_send_event_dup(cmd->qvctx, target[0] ? target : nullptr, QOV_EVENT_CLIENT_MESSAGE, &msg) < 0) {
            QV_VERBOSE(cmd->qvctx->log, "Can't find script '%s' when handling input.\n", target[0] ? target : "-");
            cmd->success = false;
            return;
        }
    }
}
