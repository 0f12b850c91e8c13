// Handlers of the command rows that reach outside the player: messages to
// clients and scripts (command_outputs.cc), and external programs
// (command_process.cc), and cache dumps (command_dump.cc).
#pragma once

struct qv_cmd_ctx;

void cmd_script_message(struct qv_cmd_ctx *cmd);
void cmd_script_message_to(struct qv_cmd_ctx *cmd);
void cmd_script_binding(struct qv_cmd_ctx *cmd);
void cmd_run(struct qv_cmd_ctx *cmd);
void cmd_dump_cache(struct qv_cmd_ctx *cmd);
void cmd_dump_cache_ab(struct qv_cmd_ctx *cmd);

struct QVContext;
// The running cache dump (command_dump.cc): checked by every core loop
// iteration, which completes its command when the dump ended; the abort
// stops it and completes the command at once.
void cache_dump_poll(struct QVContext *qvctx);
void qv_abort_cache_dumping(struct QVContext *qvctx);
void cmd_subprocess(struct qv_cmd_ctx *cmd);

// Bitmap overlays and client OSD overlays (command_overlay.cc).
void cmd_overlay_add(struct qv_cmd_ctx *cmd);
void cmd_overlay_remove(struct qv_cmd_ctx *cmd);
void cmd_osd_overlay(struct qv_cmd_ctx *cmd);
struct qv_overlays;
void qv_overlays_free(struct qv_overlays *ov);
