// Input sources with threads of their own: each runs its loop on a thread
// named "input" and feeds command text, collected into lines. No program of
// this system adds one; the interface is kept for embedders of the engine.
#include <stdio.h>
#include <string.h>

#include "common/msg.h"
#include "input/input.h"
#include "input/input_internal.h"
#include "osdep/threads.h"
#include "ta/ta.h"

struct qv_input_src_internal {
    struct qv_input_ctx *ictx;
    void (*loop_fn)(struct qv_input_src *src, void *ctx);
    void *loop_ctx;
    pthread_t thread;
    pthread_mutex_t lock;
    pthread_cond_t wakeup;
    bool init_done;   // the loop finished its set-up
    bool loop_ended;  // the loop returned

    // The line being collected; with drop set the rest of an overlong line
    // is skipped up to its newline.
    char cmd_buffer[QV_INPUT_SRC_LINE_SIZE];
    size_t cmd_buffer_size;
    bool drop;
};

static void *source_thread(void *p)
{
    struct qv_input_src *src = (struct qv_input_src *)p;
    struct qv_input_src_internal *in = src->in;
    qv_thread_set_name("input");
    in->loop_fn(src, in->loop_ctx);
    pthread_mutex_lock(&in->lock);
    in->loop_ended = true;
    pthread_cond_broadcast(&in->wakeup);
    pthread_mutex_unlock(&in->lock);
    return nullptr;
}

static void destroy_source(void *p)
{
    struct qv_input_src *src = (struct qv_input_src *)p;
    pthread_cond_destroy(&src->in->wakeup);
    pthread_mutex_destroy(&src->in->lock);
}

// Stops and frees a source that is no longer in the context's list.
static void remove_source(struct qv_input_src *src, bool thread_started)
{
    if (thread_started) {
        if (src->cancel)
            src->cancel(src);
        qv_ptcheck(pthread_join(src->in->thread, nullptr));
    }
    if (src->close)
        src->close(src);
    ta_free(src);
}

static void unlist_source(struct qv_input_ctx *ictx, struct qv_input_src *src)
{
    pthread_mutex_lock(&ictx->mutex);
    for (int n = 0; n < ictx->num_sources; n++) {
        if (ictx->sources[n] == src) {
            ictx->sources[n] = ictx->sources[--ictx->num_sources];
            break;
        }
    }
    pthread_mutex_unlock(&ictx->mutex);
}

int qv_input_add_thread_src(struct qv_input_ctx *ictx, void *ctx, void (*loop_fn)(struct qv_input_src *src, void *ctx))
{
    pthread_mutex_lock(&ictx->mutex);
    if (ictx->num_sources == QV_INPUT_MAX_SOURCES) {
        pthread_mutex_unlock(&ictx->mutex);
        return -1;
    }
    struct qv_input_src *src = ta_xnew(nullptr, struct qv_input_src);
    char name[16];
    snprintf(name, sizeof(name), "#%d", ictx->num_sources + 1);
    src->log = qv_log_new(src, ictx->log, name);
    src->in = ta_xnew(src, struct qv_input_src_internal);
    src->in->ictx = ictx;
    src->in->loop_fn = loop_fn;
    src->in->loop_ctx = ctx;
    qv_mutex_init(&src->in->lock);
    qv_cond_init(&src->in->wakeup);
    ta_set_destructor(src, destroy_source);
    ictx->sources[ictx->num_sources++] = src;
    pthread_mutex_unlock(&ictx->mutex);

    if (pthread_create(&src->in->thread, nullptr, source_thread, src)) {
        unlist_source(ictx, src);
        remove_source(src, false);
        return -1;
    }
    struct qv_input_src_internal *in = src->in;
    pthread_mutex_lock(&in->lock);
    while (!in->init_done && !in->loop_ended)
        pthread_cond_wait(&in->wakeup, &in->lock);
    bool ok = in->init_done;
    pthread_mutex_unlock(&in->lock);
    if (!ok) {
        unlist_source(ictx, src);
        remove_source(src, true);
        return -1;
    }
    return 0;
}

void qv_input_src_init_done(struct qv_input_src *src)
{
    struct qv_input_src_internal *in = src->in;
    pthread_mutex_lock(&in->lock);
    in->init_done = true;
    pthread_cond_broadcast(&in->wakeup);
    pthread_mutex_unlock(&in->lock);
}

static void run_line(struct qv_input_src *src, bstr line)
{
    line = bstr_strip(line);
    if (!line.len)
        return;
    qv_input_queue_cmd(src->in->ictx, qv_input_parse_cmd_str(src->log, line, "<>"));
}

void qv_input_src_feed_cmd_text(struct qv_input_src *src, const char *buf, size_t len)
{
    struct qv_input_src_internal *in = src->in;
    while (len) {
        const char *nl = (const char *)memchr(buf, '\n', len);
        size_t part = nl ? (size_t)(nl - buf) + 1 : len;
        if (!in->drop && part > sizeof(in->cmd_buffer) - in->cmd_buffer_size) {
            QV_WARN(src->log, "Dropping overlong line.\n");
            in->drop = true;
            in->cmd_buffer_size = 0;
        }
        if (!in->drop) {
            memcpy(in->cmd_buffer + in->cmd_buffer_size, buf, part);
            in->cmd_buffer_size += part;
        }
        if (nl) {
            if (!in->drop)
                run_line(src, (bstr){(unsigned char *)in->cmd_buffer, in->cmd_buffer_size});
            in->cmd_buffer_size = 0;
            in->drop = false;
        }
        buf += part;
        len -= part;
    }
}

void qv_input_remove_all_sources(struct qv_input_ctx *ictx)
{
    for (;;) {
        pthread_mutex_lock(&ictx->mutex);
        struct qv_input_src *src = ictx->num_sources ? ictx->sources[ictx->num_sources - 1] : nullptr;
        if (src)
            ictx->num_sources--;
        pthread_mutex_unlock(&ictx->mutex);
        if (!src)
            return;
        remove_source(src, true);
    }
}
