// The player's argument vector (the arguments after the program name,
// NULL-terminated).
#pragma once

#include "options/m_config_frontend.h"

struct playlist;
struct qov_global;

// Applies only pre-parse options and counts "-v".
void m_config_preparse_command_line(struct m_config *config, struct qov_global *global, int *verbose, char **argv);
// 0 on success, -1 on an error, OPT_EXIT when an option did the program's job.
int m_config_parse_qv_command_line(struct m_config *config, struct playlist *files, struct qov_global *global,
                                   char **argv);
