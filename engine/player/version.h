// The player's version report.
#pragma once

#include <stdbool.h>

struct qv_log;

// Logs the engine's version line, the build date and the versions of the
// linked libraries: at level info when always is set, else at level v.
void qv_print_version(struct qv_log *log, bool always);
