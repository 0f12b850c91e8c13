// The player's version report.
#pragma once

#include <stdbool.h>

struct qv_log;

// The engine's version text ("qov v" and the version number) and the build
// configuration options it was built with.
extern const char qv_version_text[];
extern const char qv_configuration_text[];

// Logs the engine's version line, the build date and the versions of the
// linked libraries: at level info when always is set, else at level v, then
// followed by the build configuration and the enabled features.
void qv_print_version(struct qv_log *log, bool always);
