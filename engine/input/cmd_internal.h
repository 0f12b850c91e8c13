// Helpers shared by the command parsers of the three shapes.
#pragma once

#include "input/cmd.h"

namespace qv_cmdparse {

// Applies a prefix word; false when the word is none.
bool apply_flag(qv_cmd *cmd, bstr word);
qv_cmd *new_cmd(void *ta_parent);
// Looks the row up by name ("_" counts as "-"); logs and fails when absent.
bool find_cmd(qv_log *log, qv_cmd *cmd, bstr name);
int num_declared_args(const qv_cmd_def *cmd);
const m_option *get_arg_type(const qv_cmd_def *cmd, int i);
// Makes room for count argument entries (new ones unset).
void ensure_args(qv_cmd *cmd, int count);
// Fills unset arguments from defaults and decides sync or async.
bool finish_cmd(qv_log *log, qv_cmd *cmd);

}  // namespace qv_cmdparse
