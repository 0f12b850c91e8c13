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
void cmd_playlist_next_prev_playlist(struct qv_cmd_ctx *cmd);
void cmd_playlist_shuffle(struct qv_cmd_ctx *cmd);
void cmd_playlist_unshuffle(struct qv_cmd_ctx *cmd);
void cmd_playlist_clear(struct qv_cmd_ctx *cmd);
void cmd_playlist_remove(struct qv_cmd_ctx *cmd);
void cmd_playlist_move(struct qv_cmd_ctx *cmd);
void cmd_sub_step_seek(struct qv_cmd_ctx *cmd);
void cmd_show_text(struct qv_cmd_ctx *cmd);
void cmd_show_progress(struct qv_cmd_ctx *cmd);
void cmd_escape_ass(struct qv_cmd_ctx *cmd);
void cmd_flush_status_line(struct qv_cmd_ctx *cmd);
void cmd_track_add(struct qv_cmd_ctx *cmd);
void cmd_track_remove(struct qv_cmd_ctx *cmd);
void cmd_track_reload(struct qv_cmd_ctx *cmd);
void cmd_rescan_external_files(struct qv_cmd_ctx *cmd);
void cmd_ab_loop(struct qv_cmd_ctx *cmd);
void cmd_ab_loop_align_cache(struct qv_cmd_ctx *cmd);
void cmd_drop_buffers(struct qv_cmd_ctx *cmd);
void cmd_filter(struct qv_cmd_ctx *cmd);
void cmd_filter_command(struct qv_cmd_ctx *cmd);
void cmd_ao_reload(struct qv_cmd_ctx *cmd);
void cmd_begin_vo_dragging(struct qv_cmd_ctx *cmd);
void cmd_context_menu(struct qv_cmd_ctx *cmd);
// Stand-in for the rows whose handlers are not part of the engine yet: the
// command fails.
void cmd_not_available(struct qv_cmd_ctx *cmd);
