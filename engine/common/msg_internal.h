// The logging root and handle records, shared by the logging core and its
// buffers, log file and statistics file.
#pragma once

#include <pthread.h>
#include <stdio.h>

#include "common/msg.h"
#include "misc/bstr.h"

struct qv_log_root {
    struct qov_global *global;
    // Guards everything below (and all terminal output), except the log-file
    // thread's state, which log_file_lock guards.
    pthread_mutex_t lock;
    pthread_mutex_t log_file_lock;
    pthread_cond_t log_file_wakeup;

    char **msg_levels; // (module, level name) pairs of "msg-level"
    bool use_terminal;
    bool module;
    bool show_time;
    int verbose;
    bool really_quiet;
    bool force_stderr;
    bool color[3];  // indexed by descriptor 1 and 2
    bool isatty[3];

    int blank_lines;  // terminal lines reserved below the log output
    int status_lines; // lines of the status line now shown
    bstr status_line;
    struct qv_log *status_log;
    int module_indent;

    // Raised at every settings change and buffer registration or removal;
    // handles re-evaluate their levels when theirs differs.
    uint64_t reload_counter;

    // Scratch strings reused for every message.
    bstr buffer;          // the formatted message
    bstr term_msg;        // terminal output of the message
    bstr term_msg_tmp;    // its terminal lines
    bstr term_status_msg; // the redrawn status line
    bstr term_cut_tmp;    // tail of a cut line

    struct qv_log_buffer **buffers;
    int num_buffers;
    struct qv_log_buffer *early_buffer;
    struct qv_log_buffer *early_filebuffer;

    char *log_path;
    FILE *log_file;
    struct qv_log_buffer *log_file_buffer;
    pthread_t log_file_thread;
    bool log_file_thread_active; // under log_file_lock

    char *stats_path;
    FILE *stats_file;
};

struct qv_log {
    struct qv_log_root *root; // null: every message is dropped
    const char *prefix;         // terminal prefix, or null
    const char *verbose_prefix; // module path, never empty
    int max_level;
    // The two levels and the generation they were computed at; read without
    // the lock, so accessed atomically.
    int level;
    int terminal_level;
    uint64_t reload_counter;
    bstr partial[QV_MSGL_MAX + 1]; // unfinished line per level
};

struct qv_log_buffer {
    struct qv_log_root *root;
    pthread_mutex_t lock;
    struct qv_log_buffer_entry **entries;
    int capacity;
    int entry0;
    int num_entries;
    uint64_t dropped;
    bool silent;
    void (*wakeup_cb)(void *ctx);
    void *wakeup_cb_ctx;
    int level;
};

static inline int qv_log_atomic_get(const int *p)
{
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}

static inline void qv_log_bump_settings(struct qv_log_root *root)
{
    __atomic_fetch_add(&root->reload_counter, 1, __ATOMIC_RELEASE);
}

// Hands one complete line to every registered buffer (root lock held).
void qv_msg_write_to_buffers(struct qv_log *log, int lev, bstr text);
// Writes one statistics line (root lock held).
void qv_msg_write_stats(struct qv_log_root *root, bstr text);
// Opens or closes the log file and the statistics file after an option change.
void qv_msg_update_files(struct qov_global *global, struct QVOpts *opts);
// Opens the log file (not empty) and starts its thread; false when it cannot be opened.
bool qv_msg_open_log_file(struct qov_global *global, const char *path);
// Closes the statistics file and opens path unless it is empty; false when
// it cannot be opened.
bool qv_msg_open_stats_file(struct qov_global *global, const char *path);
// Stops the log-file thread and closes the log file.
void qv_msg_terminate_log_file(struct qv_log_root *root);
