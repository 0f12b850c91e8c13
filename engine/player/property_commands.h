// The property-changing commands and how a changed property shows on the
// OSD.
#pragma once

struct QVContext;
struct qv_cmd_ctx;

// Performs a property action for a command and reports the outcome on the
// OSD; false when the command failed.
bool change_property_cmd(struct qv_cmd_ctx *cmd, const char *name, int action, void *arg);
// Shows a property's value for an OSD mode (0 nothing, 1 automatic, bits 2
// bar and 4 message).
void show_property_osd(struct QVContext *qvctx, const char *name, int osd_mode);
// The OSD level of a command's messages: 1 when it shows messages, else 4.
int cmd_osd_level(struct qv_cmd_ctx *cmd);

void cmd_set(struct qv_cmd_ctx *cmd);
void cmd_del(struct qv_cmd_ctx *cmd);
void cmd_add_cycle(struct qv_cmd_ctx *cmd);
void cmd_multiply(struct qv_cmd_ctx *cmd);
void cmd_cycle_values(struct qv_cmd_ctx *cmd);
void cmd_change_list(struct qv_cmd_ctx *cmd);

// Queues the commands of the input-commands option once per player.
void run_command_opts(struct QVContext *qvctx);
