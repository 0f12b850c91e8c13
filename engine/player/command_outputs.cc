// Client messages sent by commands: "script-message" to every client and
// "script-message-to" to one named client.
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
