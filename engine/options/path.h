// Per-user directories and user paths: named directory kinds ("home",
// "cache", "state", "global", "desktop", ...) resolved by the platform or
// forced by the user, configuration files searched by priority, and the "~"
// prefixes of paths the user gives.
#pragma once

#include <stdbool.h>

struct qov_global;
struct QVOpts;

// Sets global->configdir from QOV_HOME and the options "config-dir" and
// "config" (off: no configuration directories at all). global must be an
// allocation block; configdir is allocated under it.
void qv_init_paths(struct qov_global *global, struct QVOpts *opts);

// The directory of a kind, or NULL when it has none. talloc_ctx must not be
// NULL; the result belongs to it.
char *qv_get_platform_path(void *talloc_ctx, struct qov_global *global, const char *type);

// The highest-priority existing configuration file of that name ("a|b" names
// alternatives, tried in order), or NULL.
char *qv_find_config_file(void *talloc_ctx, struct qov_global *global, const char *filename);

// All existing configuration files of that name, lowest priority first,
// ended by NULL (at most 64).
char **qv_find_all_config_files(void *talloc_ctx, struct qov_global *global, const char *filename);

// Expands "~/" (the home directory), "~~/" (configuration file or directory)
// and "~~kind/" (that kind's directory). Other paths are copied; NULL gives NULL.
char *qv_get_user_path(void *talloc_ctx, struct qov_global *global, const char *path);

// The expanded path, made absolute and normalised.
char *qv_normalize_user_path(void *talloc_ctx, struct qov_global *global, const char *path);

// The file's path inside the kind's directory (not tested for existence), or
// NULL when the kind has no directory.
char *qv_find_user_file(void *talloc_ctx, struct qov_global *global, const char *type,
                        const char *filename);

// Creates the sub-directory inside the kind's directory, with missing parents.
void qv_mk_user_dir(struct qov_global *global, const char *type, const char *subdir);
