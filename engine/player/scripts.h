// Scripts: native plug-ins (shared libraries run on a thread of their own
// with a client handle) and "run" scripts (executables that speak JSON IPC
// over an inherited socket).
#pragma once

#include <stdbool.h>
#include <stdint.h>

struct QVContext;
struct qv_log;
struct qov_handle;

struct qv_script_backend;

// One load; the record owns the client handle until a loader hands it on.
struct script_load_args {
    const struct qv_script_backend *backend;
    struct QVContext *qvctx;
    struct qv_log *log;
    struct qov_handle *client;
    const char *filename;
    const char *path; // the script directory for directory scripts, else null
};

struct qv_script_backend {
    const char *name;
    const char *file_ext;
    bool no_thread;
    int (*load)(struct script_load_args *args);
};

// The new client id (> 0), 0 when the file is skipped, -1 on failure.
int64_t qv_load_script(struct QVContext *qvctx, const char *fname);
// The same for a path given by the user ("~" prefixes expanded).
int64_t qv_load_user_script(struct QVContext *qvctx, const char *fname);
// The start-up loading of "scripts" and the configuration "scripts"
// directories; true when no load failed.
bool qv_load_scripts(struct QVContext *qvctx);

// The path a loader opens for a script file: a bare file name is the file in
// the current directory, never one that the library loader or the program
// search path would find under that name.
char *qv_script_file_path(void *ta_ctx, const char *filename);

extern const struct qv_script_backend qv_script_backend_cplugin;
extern const struct qv_script_backend qv_script_backend_run;
