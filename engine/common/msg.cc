// The logging core: handles, levels, message routing and terminal output
// with the status line.
#include "common/msg.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "common/common.h"
#include "common/global.h"
#include "common/msg_internal.h"
#include "misc/codepoint_width.h"
#include "misc/qv_assert.h"
#include "options/m_option.h"
#include "options/options.h"
#include "osdep/terminal.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"

const char *const qv_log_levels[QV_MSGL_MAX + 2] = {
    "fatal", "error", "warn", "info", "status", "v", "debug", "trace", "stats", nullptr,
};

static const char *const level_colors[QV_MSGL_MAX + 1] = {
    "\033[91m", "\033[31m", "\033[33m", "\033[0m", "\033[0m",
    "\033[32m", "\033[34m", "\033[90m", "\033[90m",
};

static struct qv_log null_log;
struct qv_log *const qv_null_log = &null_log;

static const bstr clip_marker = {(unsigned char *)QV_TERM_CLIP_MARKER, sizeof(QV_TERM_CLIP_MARKER) - 1};

static int term_msg_fileno(struct qv_log_root *root)
{
    return root->force_stderr ? STDERR_FILENO : STDOUT_FILENO;
}

static FILE *term_msg_fp(struct qv_log_root *root)
{
    return root->force_stderr ? stderr : stdout;
}

static bool match_mod(const char *name, const char *mod)
{
    if (strcmp(mod, "all") == 0)
        return true;
    size_t len = strlen(mod);
    return strncmp(name, mod, len) == 0 && (name[len] == '\0' || name[len] == '/');
}

static void update_loglevel(struct qv_log *log)
{
    struct qv_log_root *root = log->root;
    pthread_mutex_lock(&root->lock);
    int lev = root->really_quiet ? -1 : QV_MSGL_STATUS + root->verbose;
    for (int n = 0; root->msg_levels && root->msg_levels[n * 2]; n++) {
        if (match_mod(log->verbose_prefix, root->msg_levels[n * 2]))
            lev = qv_msg_find_level(root->msg_levels[n * 2 + 1]);
    }
    int terminal_level = lev;
    for (int n = 0; n < root->num_buffers; n++) {
        int buffer_level = root->buffers[n]->level;
        if (buffer_level == QV_LOG_BUFFER_LEVEL_TERMINAL)
            continue;
        if (buffer_level == QV_LOG_BUFFER_LEVEL_FILE)
            buffer_level = QV_MSGL_DEBUG;
        lev = QV_MAX(lev, buffer_level);
    }
    if (root->log_file)
        lev = QV_MAX(lev, QV_MSGL_DEBUG);
    if (root->stats_file)
        lev = QV_MAX(lev, QV_MSGL_STATS);
    lev = QV_MIN(lev, log->max_level);
    __atomic_store_n(&log->terminal_level, terminal_level, __ATOMIC_RELAXED);
    __atomic_store_n(&log->level, lev, __ATOMIC_RELAXED);
    __atomic_store_n(&log->reload_counter, __atomic_load_n(&root->reload_counter, __ATOMIC_RELAXED),
                     __ATOMIC_RELEASE);
    pthread_mutex_unlock(&root->lock);
}

static bool settings_changed(struct qv_log *log)
{
    return __atomic_load_n(&log->reload_counter, __ATOMIC_ACQUIRE) !=
           __atomic_load_n(&log->root->reload_counter, __ATOMIC_ACQUIRE);
}

int qv_msg_level(struct qv_log *log)
{
    // A null handle is treated like the null log: callers without a log pass it.
    if (!log || !log->root)
        return -1;
    if (settings_changed(log))
        update_loglevel(log);
    return qv_log_atomic_get(&log->level);
}

void qv_msg_set_max_level(struct qv_log *log, int lev)
{
    if (!log || !log->root)
        return;
    pthread_mutex_lock(&log->root->lock);
    log->max_level = QV_MIN(QV_MAX(lev, -1), QV_MSGL_MAX);
    pthread_mutex_unlock(&log->root->lock);
    update_loglevel(log);
}

int qv_msg_find_level(const char *s)
{
    for (int n = 0; s && qv_log_levels[n]; n++) {
        if (strcasecmp(qv_log_levels[n], s) == 0)
            return n;
    }
    return -1;
}

// Whether the terminal shows this level of this handle (root lock held).
static bool test_terminal_level(struct qv_log *log, int lev)
{
    return lev <= qv_log_atomic_get(&log->terminal_level) && log->root->use_terminal &&
           !(lev == QV_MSGL_STATUS && terminal_in_background());
}

// The module colour: equal prefixes always get the same one of 14 escapes.
static void append_module_color(void *ta_parent, bstr *out, const char *prefix)
{
    uint32_t h = 0;
    for (const char *p = prefix; *p; p++)
        h = h * 33 + (uint32_t)(int32_t)(signed char)*p;
    unsigned m = (h + 1) % 15;
    int c = (m + 1) % 8;
    int i = (m >= 7 && m <= 13) ? 9 : 3;
    bstr_xappend_asprintf(ta_parent, out, "\033[%d%dm", i, c);
}

// Appends one terminal line to term_msg and returns its displayed width
// (0 when the output is not a terminal).
static int append_terminal_line(struct qv_log *log, int lev, bstr text, bstr *term_msg, int term_w)
{
    struct qv_log_root *root = log->root;
    int fileno = term_msg_fileno(root);
    size_t start = term_msg->len;

    if (root->show_time)
        bstr_xappend_asprintf(root, term_msg, "[%10.6f] ", qv_time_sec());

    const char *log_prefix =
        (lev >= QV_MSGL_V || root->verbose || root->module) ? log->verbose_prefix : log->prefix;
    if (log_prefix) {
        if (root->module) {
            root->module_indent = QV_MAX(10, QV_MAX(root->module_indent, (int)strlen(log_prefix)));
            if (root->color[fileno]) {
                append_module_color(root, term_msg, log_prefix);
                bstr_xappend_asprintf(root, term_msg, "%*s", root->module_indent, log_prefix);
                bstr_xappend0(root, term_msg, "\033[0m: ");
                bstr_xappend0(root, term_msg, level_colors[lev]);
            } else {
                bstr_xappend_asprintf(root, term_msg, "%*s: ", root->module_indent, log_prefix);
            }
        } else {
            bstr_xappend_asprintf(root, term_msg, "[%s] ", log_prefix);
        }
    }

    bstr_xappend(root, term_msg, text);

    const unsigned char *cut_pos = nullptr;
    int width = term_disp_width(bstr_splice(*term_msg, (int)start, (int)term_msg->len),
                                term_w - 2, &cut_pos);
    if (cut_pos) {
        size_t new_len = cut_pos - term_msg->start;
        // Keep the cut-off part aside: appending ".." overwrites it in place.
        root->term_cut_tmp.len = 0;
        bstr_xappend(root, &root->term_cut_tmp, bstr_from(cut_pos, term_msg->len - new_len));
        term_msg->len = new_len;
        bstr_xappend0(root, term_msg, "..");
        // The cut-off part still ends the line and may reset colours.
        bstr rem = root->term_cut_tmp;
        while (rem.len) {
            if (rem.start[0] == '\n') {
                bstr_xappend0(root, term_msg, "\n");
                rem = bstr_cut(rem, 1);
            } else if (bstr_startswith0(rem, "\033[")) {
                size_t n = 2;
                while (n < rem.len && !(rem.start[n] >= 0x40 && rem.start[n] <= 0x7E))
                    n++;
                if (n < rem.len)
                    n++;
                bstr_xappend(root, term_msg, bstr_splice(rem, 0, (int)n));
                rem = bstr_cut(rem, (int)n);
            } else {
                rem = bstr_cut(rem, 1);
            }
        }
        width += 2;
    }
    return root->isatty[fileno] ? width : 0;
}

// The escapes that erase the status line before new output and place the
// cursor for it.
static void prepare_prefix(struct qv_log_root *root, bstr *out, int lev, int term_lines)
{
    int new_lines = lev == QV_MSGL_STATUS ? term_lines : 0;
    out->len = 0;

    if (!root->isatty[term_msg_fileno(root)]) {
        if (root->status_lines)
            bstr_xappend0(root, out, "\n");
        root->status_lines = new_lines;
        return;
    }

    if (new_lines && !root->status_lines)
        bstr_xappend0(root, out, "\033[?25l");
    else if (!new_lines && root->status_lines)
        bstr_xappend0(root, out, "\033[?25h");

    int line_skip = 0;
    if (root->status_lines) {
        // The whole line is erased, wherever the cursor stands: a video
        // output drawing in the terminal may have left it at the start of
        // the status line, where erasing up to the cursor erases nothing.
        bstr_xappend0(root, out, "\033[2K\r");
        for (int n = 1; n < root->status_lines; n++)
            bstr_xappend0(root, out, "\033[A\033[K");
        qv_assert(root->status_lines > 0 && root->blank_lines >= root->status_lines);
        line_skip = root->blank_lines - root->status_lines;
    }

    if (new_lines)
        line_skip -= QV_MAX(0, root->blank_lines - new_lines);

    if (line_skip)
        bstr_xappend_asprintf(root, out, line_skip > 0 ? "\033[%dA" : "\033[%dB", abs(line_skip));

    root->blank_lines = QV_MAX(0, root->blank_lines - term_lines) + new_lines;
    root->status_lines = new_lines;
}

// Builds the terminal output of a message into out (empty when nothing is
// shown) and hands its complete lines to the log buffers.
static void write_term_msg(struct qv_log *log, int lev, bstr text, bstr *out)
{
    struct qv_log_root *root = log->root;
    bool print_term = test_terminal_level(log, lev);
    int fileno = term_msg_fileno(root);
    int term_w = 0, term_h = 0;
    if (print_term && root->isatty[fileno])
        terminal_get_size(&term_w, &term_h);

    out->len = 0;
    root->term_msg_tmp.len = 0;
    int term_msg_lines = 0;

    bstr str = text;
    int nl;
    while ((nl = bstrchr(str, '\n')) >= 0) {
        bstr line = bstr_splice(str, 0, nl + 1);
        str = bstr_cut(str, nl + 1);
        bool clip = bstr_eatstart(&line, clip_marker);
        if (print_term) {
            int line_w = append_terminal_line(log, lev, line, &root->term_msg_tmp,
                                              clip && term_w ? term_w : INT_MAX);
            term_msg_lines += (!line_w || !term_w) ? 1 : (line_w + term_w - 1) / term_w;
        }
        if (lev != QV_MSGL_STATUS)
            qv_msg_write_to_buffers(log, lev, line);
    }

    if (lev == QV_MSGL_STATUS) {
        bool clip = bstr_eatstart(&str, clip_marker);
        int line_w = 0;
        if (str.len && print_term) {
            line_w = append_terminal_line(log, lev, str, &root->term_msg_tmp,
                                          clip && term_w ? term_w : INT_MAX);
        }
        term_msg_lines += !term_w ? (str.len ? 1 : 0) : (line_w + term_w - 1) / term_w;
    } else if (str.len) {
        bstr_xappend(nullptr, &log->partial[lev], str);
    }

    if (!print_term || (lev != QV_MSGL_STATUS && !term_msg_lines))
        return;

    prepare_prefix(root, out, lev, term_msg_lines);

    if (root->color[fileno] && root->term_msg_tmp.len) {
        bstr_xappend0(root, out, level_colors[lev]);
        bstr_xappend(root, out, root->term_msg_tmp);
        bstr_xappend0(root, out, "\033[0m");
    } else {
        bstr_xappend(root, out, root->term_msg_tmp);
    }
}

void qv_msg_va(struct qv_log *log, int lev, const char *format, va_list va)
{
    if (lev < 0 || lev > QV_MSGL_MAX || !qv_msg_test(log, lev))
        return;

    struct qv_log_root *root = log->root;
    pthread_mutex_lock(&root->lock);

    root->buffer.len = 0;
    if (log->partial[lev].len) {
        bstr_xappend(root, &root->buffer, log->partial[lev]);
        log->partial[lev].len = 0;
    }

    if (bstr_xappend_vasprintf(root, &root->buffer, format, va) < 0) {
        bstr_xappend0(root, &root->buffer, "format error: ");
        bstr_xappend0(root, &root->buffer, format);
    }

    FILE *fp = term_msg_fp(root);
    if (lev == QV_MSGL_STATS) {
        qv_msg_write_stats(root, root->buffer);
    } else if (lev == QV_MSGL_STATUS) {
        root->status_line.len = 0;
        bstr_xappend(root, &root->status_line, root->buffer);
        root->status_log = log;
        if (test_terminal_level(log, lev)) {
            write_term_msg(log, lev, root->buffer, &root->term_msg);
            if (root->term_msg.len) {
                fwrite(root->term_msg.start, 1, root->term_msg.len, fp);
                fflush(fp);
            }
        }
    } else {
        write_term_msg(log, lev, root->buffer, &root->term_msg);
        if (root->term_msg.len) {
            root->term_status_msg.len = 0;
            if (root->status_line.len && root->status_log &&
                test_terminal_level(root->status_log, QV_MSGL_STATUS)) {
                write_term_msg(root->status_log, QV_MSGL_STATUS, root->status_line,
                               &root->term_status_msg);
            }
            fwrite(root->term_msg.start, 1, root->term_msg.len, fp);
            if (root->term_status_msg.len)
                fwrite(root->term_status_msg.start, 1, root->term_status_msg.len, fp);
            fflush(fp);
        }
    }

    pthread_mutex_unlock(&root->lock);
}

void qv_msg(struct qv_log *log, int lev, const char *format, ...)
{
    va_list va;
    va_start(va, format);
    qv_msg_va(log, lev, format, va);
    va_end(va);
}

static void destroy_log(void *ptr)
{
    struct qv_log *log = (struct qv_log *)ptr;
    // The status line must not be redrawn through a handle that is gone.
    pthread_mutex_lock(&log->root->lock);
    if (log->root->status_log == log)
        log->root->status_log = nullptr;
    pthread_mutex_unlock(&log->root->lock);
    for (int lvl = 0; lvl <= QV_MSGL_MAX; lvl++)
        ta_free(log->partial[lvl].start);
}

struct qv_log *qv_log_new(void *talloc_ctx, struct qv_log *parent, const char *name)
{
    qv_assert(parent);
    struct qv_log *log = ta_xnew(talloc_ctx, struct qv_log);
    if (!parent->root)
        return log; // drops everything, like the null log
    ta_set_destructor(log, destroy_log);
    log->root = parent->root;
    log->max_level = QV_MSGL_MAX;
    if (name) {
        if (name[0] == '/' || name[0] == '!') {
            bool hidden = name[0] == '!';
            name++;
            log->prefix = hidden ? nullptr : ta_xstrdup(log, name);
            log->verbose_prefix = parent->prefix ? ta_xasprintf(log, "%s/%s", parent->prefix, name)
                                                 : ta_xstrdup(log, name);
        } else {
            log->prefix = parent->prefix ? ta_xasprintf(log, "%s/%s", parent->prefix, name)
                                         : ta_xstrdup(log, name);
            log->verbose_prefix = log->prefix;
        }
        if (log->prefix && !log->prefix[0])
            log->prefix = nullptr;
        if (!log->verbose_prefix[0])
            log->verbose_prefix = "global";
    } else {
        log->prefix = parent->prefix ? ta_xstrdup(log, parent->prefix) : nullptr;
        log->verbose_prefix = ta_xstrdup(log, parent->verbose_prefix);
    }
    return log;
}

void qv_msg_init(struct qov_global *global)
{
    qv_assert(!global->log);
    struct qv_log_root *root = ta_xnew(nullptr, struct qv_log_root);
    root->global = global;
    root->reload_counter = 1;
    qv_mutex_init(&root->lock);
    qv_mutex_init(&root->log_file_lock);
    qv_cond_init(&root->log_file_wakeup);

    struct qv_log dummy = {};
    dummy.root = root;
    global->log = qv_log_new(root, &dummy, "");
}

void qv_msg_update_msglevels(struct qov_global *global, struct QVOpts *opts)
{
    struct qv_log_root *root = global->log->root;
    pthread_mutex_lock(&root->lock);

    root->verbose = opts->verbose;
    root->really_quiet = opts->msg_really_quiet;
    root->module = opts->msg_module;
    root->show_time = opts->msg_time;
    root->use_terminal = opts->use_terminal;
    if (root->really_quiet)
        root->status_lines = 0;
    if (root->use_terminal) {
        for (int fd = STDOUT_FILENO; fd <= STDERR_FILENO; fd++) {
            root->isatty[fd] = isatty(fd);
            root->color[fd] = root->isatty[fd] && opts->msg_color;
        }
    }

    m_option_type_msglevels.free(&root->msg_levels);
    m_option_type_msglevels.copy(nullptr, &root->msg_levels, &opts->msg_levels);

    qv_log_bump_settings(root);
    pthread_mutex_unlock(&root->lock);

    qv_msg_update_files(global, opts);
}

void qv_msg_force_stderr(struct qov_global *global, bool force_stderr)
{
    struct qv_log_root *root = global->log->root;
    pthread_mutex_lock(&root->lock);
    root->force_stderr = force_stderr;
    pthread_mutex_unlock(&root->lock);
}

bool qv_msg_has_status_line(struct qov_global *global)
{
    struct qv_log_root *root = global->log->root;
    pthread_mutex_lock(&root->lock);
    bool r = root->status_lines > 0;
    pthread_mutex_unlock(&root->lock);
    return r;
}

void qv_msg_flush_status_line(struct qv_log *log, bool clear)
{
    if (!log || !log->root)
        return;
    struct qv_log_root *root = log->root;
    pthread_mutex_lock(&root->lock);
    FILE *fp = term_msg_fp(root);
    if (root->status_lines) {
        if (clear) {
            prepare_prefix(root, &root->term_msg, QV_MSGL_STATUS, 0);
            fprintf(fp, "%.*s", BSTR_P(root->term_msg));
        } else {
            if (root->isatty[term_msg_fileno(root)])
                fprintf(fp, "\033[?25h");
            fprintf(fp, "\n");
            root->blank_lines = 0;
            root->status_lines = 0;
        }
        fflush(fp);
    }
    root->status_line.len = 0;
    pthread_mutex_unlock(&root->lock);
}

void qv_msg_set_term_title(struct qv_log *log, const char *title)
{
    if (!log || !log->root || !title)
        return;
    struct qv_log_root *root = log->root;
    pthread_mutex_lock(&root->lock);
    FILE *fp = term_msg_fp(root);
    fprintf(fp, "\033]0;%s\007", title);
    fflush(fp);
    pthread_mutex_unlock(&root->lock);
}

void qv_msg_uninit(struct qov_global *global)
{
    struct qv_log_root *root = global->log->root;

    qv_msg_flush_status_line(global->log, true);
    if (root->really_quiet && root->isatty[term_msg_fileno(root)]) {
        FILE *fp = term_msg_fp(root);
        fprintf(fp, "\033[?25h");
        fflush(fp);
    }

    qv_msg_terminate_log_file(root);
    qv_msg_log_buffer_destroy(root->early_buffer);
    root->early_buffer = nullptr;
    qv_msg_log_buffer_destroy(root->early_filebuffer);
    root->early_filebuffer = nullptr;
    qv_assert(root->num_buffers == 0);

    if (root->stats_file)
        fclose(root->stats_file);
    root->stats_file = nullptr;
    m_option_type_msglevels.free(&root->msg_levels);
    // Handles and scratch strings go while the lock still exists: a handle's
    // destructor takes it.
    ta_free_children(root);
    pthread_mutex_destroy(&root->lock);
    pthread_mutex_destroy(&root->log_file_lock);
    pthread_cond_destroy(&root->log_file_wakeup);
    ta_free(root);
    global->log = nullptr;
}
