// Handlers of the command table's rows.
#pragma once

struct qv_cmd_ctx;

void cmd_ignore(struct qv_cmd_ctx *cmd);
void cmd_quit(struct qv_cmd_ctx *cmd);
void cmd_print_text(struct qv_cmd_ctx *cmd);
void cmd_expand_text(struct qv_cmd_ctx *cmd);
void cmd_expand_path(struct qv_cmd_ctx *cmd);
void cmd_normalize_path(struct qv_cmd_ctx *cmd);
void cmd_notify_property(struct qv_cmd_ctx *cmd);
void cmd_list(struct qv_cmd_ctx *cmd);
void cmd_seek(struct qv_cmd_ctx *cmd);
void cmd_revert_seek(struct qv_cmd_ctx *cmd);
void cmd_stop(struct qv_cmd_ctx *cmd);
void cmd_frame_step(struct qv_cmd_ctx *cmd);
void cmd_playlist_next_prev(struct qv_cmd_ctx *cmd);
void cmd_playlist_play_index(struct qv_cmd_ctx *cmd);
void cmd_loadfile(struct qv_cmd_ctx *cmd);
void cmd_loadlist(struct qv_cmd_ctx *cmd);
// Stand-in for the rows whose handlers are not part of the engine yet: the
// command fails.
void cmd_not_available(struct qv_cmd_ctx *cmd);
