// The engine's logging: a tree of log handles sharing one root per player,
// message levels, and the sinks (terminal, log buffers, log file, statistics
// file) a message goes to.
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>

struct qv_log;
struct qov_global;
struct QVOpts;

enum {
    QV_MSGL_FATAL,  // only for errors that end the player
    QV_MSGL_ERR,
    QV_MSGL_WARN,
    QV_MSGL_INFO,
    QV_MSGL_STATUS, // the terminal status line
    QV_MSGL_V,
    QV_MSGL_DEBUG,
    QV_MSGL_TRACE,
    QV_MSGL_STATS,  // only for the statistics file

    QV_MSGL_MAX = QV_MSGL_STATS,
};

// Level names in level order, followed by a null entry.
extern const char *const qv_log_levels[QV_MSGL_MAX + 2];

// A handle that drops every message.
extern struct qv_log *const qv_null_log;

// Creates the root and the top handle (stored in global->log, which must be empty).
void qv_msg_init(struct qov_global *global);
// Shuts logging down and clears global->log.
void qv_msg_uninit(struct qov_global *global);

// A child handle under talloc_ctx. A name "x" extends the parent's prefix
// ("parent/x"); "/x" starts a new terminal prefix "x"; "!x" shows no terminal
// prefix but keeps the module path for module levels.
struct qv_log *qv_log_new(void *talloc_ctx, struct qv_log *parent, const char *name);

void qv_msg(struct qv_log *log, int lev, const char *format, ...) __attribute__((format(printf, 3, 4)));
void qv_msg_va(struct qv_log *log, int lev, const char *format, va_list va) __attribute__((format(printf, 3, 0)));

// The highest level the handle passes on (-1: nothing); callers check it
// before building costly texts.
int qv_msg_level(struct qv_log *log);
static inline bool qv_msg_test(struct qv_log *log, int lev)
{
    return lev <= qv_msg_level(log);
}
// Caps the handle's level (clamped to -1 ... QV_MSGL_MAX).
void qv_msg_set_max_level(struct qv_log *log, int lev);
// Case-insensitive lookup in qv_log_levels; -1 when not found.
int qv_msg_find_level(const char *s);

// Applies the logging options: terminal, module levels, log file, statistics file.
void qv_msg_update_msglevels(struct qov_global *global, struct QVOpts *opts);
void qv_msg_force_stderr(struct qov_global *global, bool force_stderr);
bool qv_msg_has_status_line(struct qov_global *global);
bool qv_msg_has_log_file(struct qov_global *global);
// Ends the status line: erases it in place (clear) or leaves it and moves below it.
void qv_msg_flush_status_line(struct qv_log *log, bool clear);
void qv_msg_set_term_title(struct qv_log *log, const char *title);

// Lines starting with this marker are cut to the terminal's width.
#define QV_TERM_CLIP_MARKER "\xc2\x92t0"

// Shorthands on a handle.
#define QV_FATAL(log, ...) qv_msg(log, QV_MSGL_FATAL, __VA_ARGS__)
#define QV_ERR(log, ...) qv_msg(log, QV_MSGL_ERR, __VA_ARGS__)
#define QV_WARN(log, ...) qv_msg(log, QV_MSGL_WARN, __VA_ARGS__)
#define QV_INFO(log, ...) qv_msg(log, QV_MSGL_INFO, __VA_ARGS__)
#define QV_VERBOSE(log, ...) qv_msg(log, QV_MSGL_V, __VA_ARGS__)
#define QV_DBG(log, ...) qv_msg(log, QV_MSGL_DEBUG, __VA_ARGS__)
#define QV_TRACE(log, ...) qv_msg(log, QV_MSGL_TRACE, __VA_ARGS__)

// Log buffers: bounded rings of complete lines that a consumer drains.

// Follows each handle's terminal level.
#define QV_LOG_BUFFER_LEVEL_TERMINAL (QV_MSGL_MAX + 1)
// Follows each handle's terminal level, but at least QV_MSGL_DEBUG.
#define QV_LOG_BUFFER_LEVEL_FILE (QV_MSGL_MAX + 2)

struct qv_log_buffer;

// One line handed to a reader, who frees it with ta_free.
struct qv_log_buffer_entry {
    char *prefix; // module path of the handle that logged
    int level;
    char *text;   // one complete line with its "\n"
};

// The wakeup callback runs with the logging lock held and must not log.
struct qv_log_buffer *qv_msg_log_buffer_new(struct qov_global *global, int size, int level,
                                            void (*wakeup_cb)(void *ctx), void *wakeup_cb_ctx);
void qv_msg_log_buffer_destroy(struct qv_log_buffer *buffer);
// The oldest entry, or an overflow notice; null when empty or silent.
struct qv_log_buffer_entry *qv_msg_log_buffer_read(struct qv_log_buffer *buffer);
void qv_msg_log_buffer_set_silent(struct qv_log_buffer *buffer, bool silent);

// Early buffers keep the messages logged before a consumer or the log file exists.
void qv_msg_set_early_logging(struct qov_global *global, bool enable);
