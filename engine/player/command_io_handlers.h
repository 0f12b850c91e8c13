// Handlers of the command rows that reach key bindings, input sections,
// configuration files, profiles, scripts and resume files. The command
// table names them in place of the stand-in of rows not yet available.
#pragma once

struct qv_cmd_ctx;

void cmd_enable_input_section(struct qv_cmd_ctx *cmd);
void cmd_disable_input_section(struct qv_cmd_ctx *cmd);
void cmd_define_input_section(struct qv_cmd_ctx *cmd);
void cmd_key_bind(struct qv_cmd_ctx *cmd);
void cmd_key(struct qv_cmd_ctx *cmd);
void cmd_mouse(struct qv_cmd_ctx *cmd);
void cmd_apply_profile(struct qv_cmd_ctx *cmd);
void cmd_load_config_file(struct qv_cmd_ctx *cmd);
void cmd_load_input_conf(struct qv_cmd_ctx *cmd);
void cmd_load_script(struct qv_cmd_ctx *cmd);
void cmd_write_watch_later_config(struct qv_cmd_ctx *cmd);
void cmd_delete_watch_later_config(struct qv_cmd_ctx *cmd);
