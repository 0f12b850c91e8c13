// Log buffers (client rings, early buffers), the log file with its thread
// "log", and the statistics file.
#include <string.h>

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "common/msg_internal.h"
#include "misc/qv_assert.h"
#include "options/options.h"
#include "options/path.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"

#define EARLY_TERM_BUFFER_SIZE 100
#define EARLY_FILE_BUFFER_SIZE 5000
#define FILE_BUFFER_SIZE 100

static int buffer_level_for(struct qv_log_buffer *buffer, struct qv_log *log)
{
    int terminal_level = qv_log_atomic_get(&log->terminal_level);
    if (buffer->level == QV_LOG_BUFFER_LEVEL_TERMINAL)
        return terminal_level;
    if (buffer->level == QV_LOG_BUFFER_LEVEL_FILE)
        return QV_MAX(terminal_level, QV_MSGL_DEBUG);
    return buffer->level;
}

// Takes the oldest entry out of the ring (buffer lock held).
static struct qv_log_buffer_entry *take_oldest(struct qv_log_buffer *buffer)
{
    struct qv_log_buffer_entry *e = buffer->entries[buffer->entry0];
    buffer->entry0 = (buffer->entry0 + 1) % buffer->capacity;
    buffer->num_entries--;
    return e;
}

static void wakeup_log_file(void *ctx);

// While the log-file thread runs, a full file buffer makes the writer wait
// for it instead of dropping lines (buffer lock held on entry and exit; it is
// released before the log-file lock is taken).
static void wait_for_log_file(struct qv_log_buffer *buffer)
{
    struct qv_log_root *root = buffer->root;
    while (buffer->num_entries == buffer->capacity) {
        pthread_mutex_unlock(&buffer->lock);
        pthread_mutex_lock(&root->log_file_lock);
        // Check again under the log-file lock: the thread reads under it, so
        // a buffer still full here means its next read has not happened and
        // its broadcast is still to come.
        pthread_mutex_lock(&buffer->lock);
        bool full = buffer->num_entries == buffer->capacity;
        pthread_mutex_unlock(&buffer->lock);
        bool active = root->log_file_thread_active;
        if (active && full)
            pthread_cond_wait(&root->log_file_wakeup, &root->log_file_lock);
        active = root->log_file_thread_active;
        pthread_mutex_unlock(&root->log_file_lock);
        pthread_mutex_lock(&buffer->lock);
        if (!active)
            break;
    }
}

void qv_msg_write_to_buffers(struct qv_log *log, int lev, bstr text)
{
    struct qv_log_root *root = log->root;
    for (int n = 0; n < root->num_buffers; n++) {
        struct qv_log_buffer *buffer = root->buffers[n];
        pthread_mutex_lock(&buffer->lock);
        if (lev > buffer_level_for(buffer, log)) {
            pthread_mutex_unlock(&buffer->lock);
            continue;
        }
        // Only the log file's own buffer is drained by the log-file thread;
        // waiting on any other full buffer of its level would never end.
        if (buffer->num_entries == buffer->capacity && buffer->level == QV_LOG_BUFFER_LEVEL_FILE &&
            buffer->wakeup_cb == wakeup_log_file)
            wait_for_log_file(buffer);
        if (buffer->num_entries == buffer->capacity) {
            ta_free(take_oldest(buffer));
            buffer->dropped++;
        }
        struct qv_log_buffer_entry *entry = ta_xnew(nullptr, struct qv_log_buffer_entry);
        entry->prefix = ta_xstrdup(entry, log->verbose_prefix);
        entry->level = lev;
        entry->text = bstrto0(entry, text);
        buffer->entries[(buffer->entry0 + buffer->num_entries) % buffer->capacity] = entry;
        buffer->num_entries++;
        void (*cb)(void *) = buffer->silent ? nullptr : buffer->wakeup_cb;
        void *cb_ctx = buffer->wakeup_cb_ctx;
        pthread_mutex_unlock(&buffer->lock);
        if (cb)
            cb(cb_ctx);
    }
}

struct qv_log_buffer_entry *qv_msg_log_buffer_read(struct qv_log_buffer *buffer)
{
    struct qv_log_buffer_entry *res = nullptr;
    pthread_mutex_lock(&buffer->lock);
    if (!buffer->silent && buffer->num_entries) {
        if (buffer->dropped) {
            res = ta_xnew(nullptr, struct qv_log_buffer_entry);
            res->prefix = (char *)"overflow";
            res->level = QV_MSGL_FATAL;
            res->text = ta_xasprintf(res, "log message buffer overflow: %lld messages skipped\n",
                                     (long long)buffer->dropped);
            buffer->dropped = 0;
        } else {
            res = take_oldest(buffer);
        }
    }
    pthread_mutex_unlock(&buffer->lock);
    return res;
}

void qv_msg_log_buffer_set_silent(struct qv_log_buffer *buffer, bool silent)
{
    pthread_mutex_lock(&buffer->lock);
    buffer->silent = silent;
    pthread_mutex_unlock(&buffer->lock);
}

// Changes the capacity; when the entries do not fit, the newest remain.
static void log_buffer_resize(struct qv_log_buffer *buffer, int size)
{
    pthread_mutex_lock(&buffer->lock);
    qv_assert(size > 0);
    if (buffer->capacity < size && buffer->entry0 + buffer->num_entries <= buffer->capacity) {
        ta_xresize_array(buffer, buffer->entries, size);
    } else if (buffer->capacity != size) {
        struct qv_log_buffer_entry **entries = ta_xnew_array(buffer, struct qv_log_buffer_entry *, size);
        int num_entries = 0;
        int excess = buffer->num_entries - size;
        for (int n = 0; n < buffer->num_entries; n++) {
            struct qv_log_buffer_entry *e = buffer->entries[(buffer->entry0 + n) % buffer->capacity];
            if (n < excess) {
                ta_free(e);
                buffer->dropped++;
            } else {
                entries[num_entries++] = e;
            }
        }
        ta_free(buffer->entries);
        buffer->entries = entries;
        buffer->num_entries = num_entries;
        buffer->entry0 = 0;
    }
    buffer->capacity = size;
    pthread_mutex_unlock(&buffer->lock);
}

struct qv_log_buffer *qv_msg_log_buffer_new(struct qov_global *global, int size, int level,
                                            void (*wakeup_cb)(void *ctx), void *wakeup_cb_ctx)
{
    struct qv_log_root *root = global->log->root;
    qv_assert(size > 0);
    pthread_mutex_lock(&root->lock);

    if (level == QV_LOG_BUFFER_LEVEL_TERMINAL && root->early_buffer) {
        // The first terminal-level consumer takes over what was kept back.
        struct qv_log_buffer *buffer = root->early_buffer;
        root->early_buffer = nullptr;
        log_buffer_resize(buffer, size);
        pthread_mutex_lock(&buffer->lock);
        buffer->wakeup_cb = wakeup_cb;
        buffer->wakeup_cb_ctx = wakeup_cb_ctx;
        pthread_mutex_unlock(&buffer->lock);
        pthread_mutex_unlock(&root->lock);
        return buffer;
    }

    struct qv_log_buffer *buffer = ta_xnew(nullptr, struct qv_log_buffer);
    buffer->root = root;
    buffer->entries = ta_xznew_array(buffer, struct qv_log_buffer_entry *, size);
    buffer->capacity = size;
    buffer->level = level;
    buffer->wakeup_cb = wakeup_cb;
    buffer->wakeup_cb_ctx = wakeup_cb_ctx;
    qv_mutex_init(&buffer->lock);
    QV_TARRAY_APPEND(root, root->buffers, root->num_buffers, buffer);
    qv_log_bump_settings(root);

    pthread_mutex_unlock(&root->lock);
    return buffer;
}

void qv_msg_log_buffer_destroy(struct qv_log_buffer *buffer)
{
    if (!buffer)
        return;
    struct qv_log_root *root = buffer->root;
    pthread_mutex_lock(&root->lock);

    int found = -1;
    for (int n = 0; n < root->num_buffers; n++) {
        if (root->buffers[n] == buffer) {
            found = n;
            break;
        }
    }
    if (found < 0)
        qv_assert(!"unreachable");
    memmove(&root->buffers[found], &root->buffers[found + 1],
            (root->num_buffers - found - 1) * sizeof(root->buffers[0]));
    root->num_buffers--;

    while (buffer->num_entries)
        ta_free(take_oldest(buffer));
    pthread_mutex_destroy(&buffer->lock);
    ta_free(buffer);
    qv_log_bump_settings(root);

    pthread_mutex_unlock(&root->lock);
}

static void set_early_buffer(struct qov_global *global, struct qv_log_buffer **root_logbuf, int size,
                             int level, bool enable)
{
    struct qv_log_root *root = global->log->root;
    pthread_mutex_lock(&root->lock);
    if (enable && !*root_logbuf) {
        pthread_mutex_unlock(&root->lock);
        struct qv_log_buffer *buffer = qv_msg_log_buffer_new(global, size, level, nullptr, nullptr);
        pthread_mutex_lock(&root->lock);
        qv_assert(!*root_logbuf);
        *root_logbuf = buffer;
    } else if (!enable && *root_logbuf) {
        struct qv_log_buffer *buffer = *root_logbuf;
        *root_logbuf = nullptr;
        pthread_mutex_unlock(&root->lock);
        qv_msg_log_buffer_destroy(buffer);
        return;
    }
    pthread_mutex_unlock(&root->lock);
}

void qv_msg_set_early_logging(struct qov_global *global, bool enable)
{
    struct qv_log_root *root = global->log->root;
    set_early_buffer(global, &root->early_buffer, EARLY_TERM_BUFFER_SIZE,
                     QV_LOG_BUFFER_LEVEL_TERMINAL, enable);
    set_early_buffer(global, &root->early_filebuffer, EARLY_FILE_BUFFER_SIZE,
                     QV_LOG_BUFFER_LEVEL_FILE, enable);
}

// The log file.

static void write_file_entry(FILE *f, double time, struct qv_log_buffer_entry *e)
{
    fprintf(f, "[%8.3f][%c][%s] %s", time, qv_log_levels[e->level][0], e->prefix, e->text);
}

static void wakeup_log_file(void *ctx)
{
    struct qv_log_root *root = (struct qv_log_root *)ctx;
    pthread_mutex_lock(&root->log_file_lock);
    pthread_cond_broadcast(&root->log_file_wakeup);
    pthread_mutex_unlock(&root->log_file_lock);
}

// Writes one buffered entry to the log file, without holding a lock.
static void write_log_file_entry(struct qv_log_root *root, struct qv_log_buffer_entry *e)
{
    write_file_entry(root->log_file, qv_time_sec(), e);
    fflush(root->log_file);
    ta_free(e);
}

static void *log_file_thread(void *ctx)
{
    struct qv_log_root *root = (struct qv_log_root *)ctx;
    qv_thread_set_name("log");
    pthread_mutex_lock(&root->log_file_lock);
    while (root->log_file_thread_active) {
        struct qv_log_buffer_entry *e = qv_msg_log_buffer_read(root->log_file_buffer);
        if (e) {
            pthread_mutex_unlock(&root->log_file_lock);
            write_log_file_entry(root, e);
            pthread_mutex_lock(&root->log_file_lock);
            // Writers waiting for room in the buffer may go on.
            pthread_cond_broadcast(&root->log_file_wakeup);
        } else {
            pthread_cond_wait(&root->log_file_wakeup, &root->log_file_lock);
        }
    }
    pthread_mutex_unlock(&root->log_file_lock);
    // What was logged before the stop still belongs in the file: the last
    // lines before a shutdown are often the ones that matter.
    while (struct qv_log_buffer_entry *e = qv_msg_log_buffer_read(root->log_file_buffer))
        write_log_file_entry(root, e);
    return nullptr;
}

void qv_msg_terminate_log_file(struct qv_log_root *root)
{
    pthread_mutex_lock(&root->log_file_lock);
    if (root->log_file_thread_active) {
        root->log_file_thread_active = false;
        pthread_cond_broadcast(&root->log_file_wakeup);
        pthread_mutex_unlock(&root->log_file_lock);
        pthread_join(root->log_file_thread, nullptr);
    } else {
        pthread_mutex_unlock(&root->log_file_lock);
    }

    qv_msg_log_buffer_destroy(root->log_file_buffer);
    root->log_file_buffer = nullptr;

    if (root->log_file) {
        pthread_mutex_lock(&root->lock);
        FILE *f = root->log_file;
        __atomic_store_n(&root->log_file, nullptr, __ATOMIC_RELAXED);
        qv_log_bump_settings(root);
        pthread_mutex_unlock(&root->lock);
        fclose(f);
    }
}

// Opens the log file at path (not empty) and starts its thread; false when
// the file cannot be opened.
bool qv_msg_open_log_file(struct qov_global *global, const char *path)
{
    struct qv_log_root *root = global->log->root;
    FILE *f = fopen(path, "wb");
    if (!f)
        return false;

    pthread_mutex_lock(&root->lock);
    __atomic_store_n(&root->log_file, f, __ATOMIC_RELAXED);
    qv_log_bump_settings(root);
    struct qv_log_buffer *early = root->early_filebuffer;
    root->early_filebuffer = nullptr;
    pthread_mutex_unlock(&root->lock);

    if (early) {
        // What was logged before the file existed comes first, at time 0.
        struct qv_log_buffer_entry *e;
        while ((e = qv_msg_log_buffer_read(early))) {
            write_file_entry(f, 0, e);
            ta_free(e);
        }
        qv_msg_log_buffer_destroy(early);
    }

    root->log_file_buffer = qv_msg_log_buffer_new(global, FILE_BUFFER_SIZE, QV_LOG_BUFFER_LEVEL_FILE,
                                                  wakeup_log_file, root);
    pthread_mutex_lock(&root->log_file_lock);
    root->log_file_thread_active = true;
    pthread_mutex_unlock(&root->log_file_lock);
    if (pthread_create(&root->log_file_thread, nullptr, log_file_thread, root)) {
        pthread_mutex_lock(&root->log_file_lock);
        root->log_file_thread_active = false;
        pthread_mutex_unlock(&root->log_file_lock);
        qv_msg_terminate_log_file(root);
    }
    return true;
}

// The statistics file.

void qv_msg_write_stats(struct qv_log_root *root, bstr text)
{
    if (root->stats_file)
        fprintf(root->stats_file, "%lld %.*s\n", (long long)qv_time_ns(), BSTR_P(text));
}

bool qv_msg_open_stats_file(struct qov_global *global, const char *path)
{
    struct qv_log_root *root = global->log->root;
    pthread_mutex_lock(&root->lock);
    if (root->stats_file)
        fclose(root->stats_file);
    root->stats_file = path && path[0] ? fopen(path, "wb") : nullptr;
    bool ok = root->stats_file || !(path && path[0]);
    qv_log_bump_settings(root);
    pthread_mutex_unlock(&root->lock);
    return ok;
}

bool qv_msg_has_log_file(struct qov_global *global)
{
    return __atomic_load_n(&global->log->root->log_file, __ATOMIC_RELAXED) != nullptr;
}

// Resolves a file option and stores it in *path when it differs (an empty
// path is stored as null); true when it changed.
static bool check_new_path(struct qov_global *global, const char *opt, char **path)
{
    struct qv_log_root *root = global->log->root;
    void *tmp = ta_xnew_context(nullptr);
    const char *new_path = qv_get_user_path(tmp, global, opt);
    if (!new_path)
        new_path = "";
    bool changed = strcmp(*path ? *path : "", new_path) != 0;
    if (changed) {
        ta_free(*path);
        *path = new_path[0] ? ta_xstrdup(root, new_path) : nullptr;
    }
    ta_free(tmp);
    return changed;
}

void qv_msg_update_files(struct qov_global *global, struct QVOpts *opts)
{
    struct qv_log_root *root = global->log->root;

    if (check_new_path(global, opts->log_file, &root->log_path)) {
        qv_msg_terminate_log_file(root);
        if (root->log_path && !qv_msg_open_log_file(global, root->log_path))
            qv_msg(global->log, QV_MSGL_ERR, "Failed to open log file '%s'\n", root->log_path);
    }

    if (check_new_path(global, opts->dump_stats, &root->stats_path)) {
        if (!qv_msg_open_stats_file(global, root->stats_path))
            qv_msg(global->log, QV_MSGL_ERR, "Failed to open stats file '%s'\n", root->stats_path);
    }
}
