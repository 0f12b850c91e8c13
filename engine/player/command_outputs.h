// Handlers of the command rows that reach outside the player: messages to
// clients and scripts, and external programs.
#pragma once

struct qv_cmd_ctx;

void cmd_script_message(struct qv_cmd_ctx *cmd);
void cmd_script_message_to(struct qv_cmd_ctx *cmd);
