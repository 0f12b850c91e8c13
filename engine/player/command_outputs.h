// Handlers of the command rows that reach outside the player: messages to
// clients and scripts (command_outputs.cc), and external programs
// (command_process.cc).
#pragma once

struct qv_cmd_ctx;

void cmd_script_message(struct qv_cmd_ctx *cmd);
void cmd_script_message_to(struct qv_cmd_ctx *cmd);
void cmd_run(struct qv_cmd_ctx *cmd);
void cmd_subprocess(struct qv_cmd_ctx *cmd);
