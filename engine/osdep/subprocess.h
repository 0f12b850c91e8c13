// Runs a program as a child process with pipes to its descriptors.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "misc/bstr.h"

struct qv_cancel;
struct qv_log;

#define QV_SUBPROCESS_MAX_FDS 10

enum {
    QV_SUBPROCESS_OK = 0,              // started (and, unless detached, exited normally)
    QV_SUBPROCESS_EGENERIC = -1,       // ended abnormally
    QV_SUBPROCESS_EKILLED_BY_US = -2,  // killed because the cancel token was triggered
    QV_SUBPROCESS_EINIT = -3,          // failed to start, or exited with code 127
    QV_SUBPROCESS_EUNSUPPORTED = -4,
};

struct qv_subprocess_fd {
    int fd;  // descriptor number in the child
    // The child's output on fd; size 0 means end of stream.
    void (*on_read)(void *ctx, char *data, size_t size);
    void *on_read_ctx;
    // Called when write_buf is empty, to refill it; an empty buffer afterwards closes the pipe.
    void (*on_write)(void *ctx);
    void *on_write_ctx;
    bstr *write_buf;
    // >= 0: this descriptor of the parent is given to the child as is; else -1.
    int src_fd;
};

struct qv_subprocess_opts {
    const char *exe;   // searched in PATH unless it contains '/'
    char **args;       // argv, argv[0] included, null-terminated
    char **env;        // null: the current environment
    qv_subprocess_fd fds[QV_SUBPROCESS_MAX_FDS];
    int num_fds;       // entries without callback or source get /dev/null
    qv_cancel *cancel; // triggering it kills the process
    bool detach;       // start detached and do not wait
};

struct qv_subprocess_result {
    int error;
    uint32_t exit_status;
};

const char *qv_subprocess_err_str(int num);
// Blocks until the child has ended (detached: until it was started).
void qv_subprocess2(qv_subprocess_opts *opts, qv_subprocess_result *res);
// qv_subprocess2 with the command line logged at level v, and a failure
// logged (at level v when the cancel token killed the process, else as an error).
void qv_subprocess(struct qv_log *log, qv_subprocess_opts *opts, qv_subprocess_result *res);
