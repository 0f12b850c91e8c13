#include "common/stats.h"

#include <atomic>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/global.h"
#include "misc/node.h"
#include "misc/qv_assert.h"
#include "options/m_option.h"
#include "common/msg.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"

// Polls further apart than this discard what was measured.
#define STATS_RESET_MS 2000.0

enum stat_kind {
    VAL_UNSET = 0,
    VAL_STATIC = 1,
    VAL_STATIC_SIZE = 2,
    VAL_INC = 3,
    VAL_TIME = 4,
    VAL_THREAD_CPU_TIME = 5,
};

struct stat_entry {
    char name[32];
    const char *full_name;
    int kind;
    double val;
    int64_t time_ns;    // accumulated wall time of a timer
    int64_t cpu_ns;     // accumulated thread CPU time of a timer
    int64_t start_ns;   // when the running timer started; 0 when not running
    int64_t cpu_start;  // CPU reading at the last start or query; -1 unavailable
    pthread_t thread;   // the thread that last started or registered
};

struct stats_base {
    qov_global *global;
    std::atomic<bool> active;
    pthread_mutex_t lock;
    struct {
        stats_ctx *head, *tail;
    } list;
    stat_entry **entries; // snapshot sorted by full name; num_entries 0 = rebuild
    int num_entries;
    int64_t last_time;
    stats_clock clock;
};

struct stats_ctx {
    stats_base *base;
    const char *prefix;
    stats_ctx *prev, *next;
    stat_entry **entries;
    int num_entries;
};

static int64_t default_thread_cpu_ns(pthread_t)
{
    return -1;
}

static const stats_clock default_clock = {qv_time_ns, default_thread_cpu_ns};

static void stats_destroy(void *p)
{
    stats_base *stats = (stats_base *)p;
    // All contexts must be gone before the registry.
    qv_assert(!stats->list.head);
    pthread_mutex_destroy(&stats->lock);
    stats->active.~atomic();
}

void stats_global_init(qov_global *global)
{
    qv_assert(!global->stats);
    stats_base *stats = ta_xnew(global, stats_base);
    new (&stats->active) std::atomic<bool>(false);
    ta_set_destructor(stats, stats_destroy);
    int ret = qv_mutex_init(&stats->lock);
    qv_assert(!ret);
    stats->global = global;
    stats->clock = default_clock;
    global->stats = stats;
}

void stats_set_clock(qov_global *global, const stats_clock *clock)
{
    stats_base *stats = global->stats;
    qv_assert(stats);
    pthread_mutex_lock(&stats->lock);
    stats->clock = *clock;
    pthread_mutex_unlock(&stats->lock);
}

static void add_stat(qov_node *list, const char *name, double val, const char *text)
{
    qov_node *ne = node_array_add(list, QOV_FORMAT_NODE_MAP);
    node_map_add_string(ne, "name", name);
    node_map_add_double(ne, "value", val);
    if (text)
        node_map_add_string(ne, "text", text);
}

static int cmp_entry(const void *p1, const void *p2)
{
    const stat_entry *e1 = *(stat_entry *const *)p1, *e2 = *(stat_entry *const *)p2;
    return strcmp(e1->full_name, e2->full_name);
}

// A time in milliseconds, with its share of the poll interval when there is one.
static void add_time_stat(qov_node *out, const char *name, int64_t ns, double poll_ms)
{
    char text[80];
    double ms = ns / 1e6;
    if (poll_ms > 0)
        snprintf(text, sizeof(text), "%.3f ms (%.2f%%)", ms, ms / poll_ms * 100);
    else
        snprintf(text, sizeof(text), "%.3f ms", ms);
    add_stat(out, name, ms, text);
}

static void add_timer_stat(qov_node *out, const char *full_name, const char *suffix, int64_t ns, double poll_ms)
{
    char name[80];
    snprintf(name, sizeof(name), "%s/%s", full_name, suffix);
    add_time_stat(out, name, ns, poll_ms);
}

void stats_global_query(qov_global *global, qov_node *out)
{
    stats_base *stats = global->stats;
    qv_assert(stats);
    pthread_mutex_lock(&stats->lock);

    stats->active.store(true);

    if (!stats->num_entries) {
        for (stats_ctx *ctx = stats->list.head; ctx; ctx = ctx->next) {
            for (int n = 0; n < ctx->num_entries; n++)
                QV_TARRAY_APPEND(stats, stats->entries, stats->num_entries, ctx->entries[n]);
        }
        if (stats->num_entries)
            qsort(stats->entries, stats->num_entries, sizeof(stats->entries[0]), cmp_entry);
    }

    node_init(out, QOV_FORMAT_NODE_ARRAY, nullptr);

    int64_t now = stats->clock.now_ns();
    double poll_ms = 0;
    if (stats->last_time) {
        poll_ms = (now - stats->last_time) / 1e6;
        char text[80];
        snprintf(text, sizeof(text), "%.3f ms", poll_ms);
        add_stat(out, "poll-time", poll_ms, text);
        if (poll_ms > STATS_RESET_MS) {
            for (int n = 0; n < stats->num_entries; n++) {
                stat_entry *e = stats->entries[n];
                e->start_ns = e->cpu_start = 0;
                e->time_ns = e->cpu_ns = 0;
                if (e->kind != VAL_THREAD_CPU_TIME)
                    e->kind = VAL_UNSET;
            }
        }
    }
    stats->last_time = now;

    for (int n = 0; n < stats->num_entries; n++) {
        stat_entry *e = stats->entries[n];
        switch (e->kind) {
        case VAL_STATIC:
            add_stat(out, e->full_name, e->val, nullptr);
            break;
        case VAL_STATIC_SIZE: {
            char *s = format_file_size((int64_t)e->val);
            add_stat(out, e->full_name, e->val, s);
            ta_free(s);
            break;
        }
        case VAL_INC:
            add_stat(out, e->full_name, e->val, nullptr);
            e->val = 0;
            break;
        case VAL_TIME: {
            if (e->start_ns) {
                // Still running: account the part up to now, continue from here.
                int64_t cpu = stats->clock.thread_cpu_ns(e->thread);
                e->time_ns += now - e->start_ns;
                e->cpu_ns += cpu - e->cpu_start;
                e->start_ns = now;
                e->cpu_start = cpu;
            }
            if (e->cpu_start >= 0)
                add_timer_stat(out, e->full_name, "cpu", e->cpu_ns, poll_ms);
            add_timer_stat(out, e->full_name, "time", e->time_ns, poll_ms);
            e->time_ns = e->cpu_ns = 0;
            break;
        }
        case VAL_THREAD_CPU_TIME: {
            int64_t t = stats->clock.thread_cpu_ns(e->thread);
            if (e->cpu_start > 0)
                add_time_stat(out, e->full_name, t - e->cpu_start, poll_ms);
            e->cpu_start = t;
            break;
        }
        default:
            break;
        }
    }

    pthread_mutex_unlock(&stats->lock);
}

static void stats_ctx_destroy(void *p)
{
    stats_ctx *ctx = (stats_ctx *)p;
    stats_base *stats = ctx->base;
    pthread_mutex_lock(&stats->lock);
    if (ctx->prev)
        ctx->prev->next = ctx->next;
    else
        stats->list.head = ctx->next;
    if (ctx->next)
        ctx->next->prev = ctx->prev;
    else
        stats->list.tail = ctx->prev;
    stats->num_entries = 0; // the snapshot points to this context's entries
    pthread_mutex_unlock(&stats->lock);
}

stats_ctx *stats_ctx_create(void *ta_parent, qov_global *global, const char *prefix)
{
    stats_base *base = global->stats;
    qv_assert(base);
    stats_ctx *ctx = ta_xnew(ta_parent, stats_ctx);
    ctx->base = base;
    ctx->prefix = ta_xstrdup(ctx, prefix);
    ta_set_destructor(ctx, stats_ctx_destroy);

    pthread_mutex_lock(&base->lock);
    ctx->prev = base->list.tail;
    if (base->list.tail)
        base->list.tail->next = ctx;
    else
        base->list.head = ctx;
    base->list.tail = ctx;
    base->num_entries = 0;
    pthread_mutex_unlock(&base->lock);
    return ctx;
}

// Under the registry's lock.
static stat_entry *find_entry(stats_ctx *ctx, const char *name)
{
    for (int n = 0; n < ctx->num_entries; n++) {
        if (strcmp(ctx->entries[n]->name, name) == 0)
            return ctx->entries[n];
    }
    stat_entry *e = ta_xnew(ctx, stat_entry);
    snprintf(e->name, sizeof(e->name), "%s", name);
    qv_assert(strcmp(e->name, name) == 0); // names are at most 31 bytes
    e->full_name = ta_xasprintf(e, "%s/%s", ctx->prefix, name);
    QV_TARRAY_APPEND(ctx, ctx->entries, ctx->num_entries, e);
    ctx->base->num_entries = 0;
    return e;
}

static void static_value(stats_ctx *ctx, const char *name, double val, int kind)
{
    if (!ctx->base->active.load(std::memory_order_relaxed))
        return;
    pthread_mutex_lock(&ctx->base->lock);
    stat_entry *e = find_entry(ctx, name);
    e->val = val;
    e->kind = kind;
    pthread_mutex_unlock(&ctx->base->lock);
}

void stats_value(stats_ctx *ctx, const char *name, double val)
{
    static_value(ctx, name, val, VAL_STATIC);
}

void stats_size_value(stats_ctx *ctx, const char *name, double val)
{
    static_value(ctx, name, val, VAL_STATIC_SIZE);
}

void stats_event(stats_ctx *ctx, const char *name)
{
    if (!ctx->base->active.load(std::memory_order_relaxed))
        return;
    pthread_mutex_lock(&ctx->base->lock);
    stat_entry *e = find_entry(ctx, name);
    e->val += 1;
    e->kind = VAL_INC;
    pthread_mutex_unlock(&ctx->base->lock);
}

void stats_time_start(stats_ctx *ctx, const char *name)
{
    qv_msg(ctx->base->global->log, QV_MSGL_STATS, "start %s", name);
    if (!ctx->base->active.load(std::memory_order_relaxed))
        return;
    pthread_mutex_lock(&ctx->base->lock);
    stat_entry *e = find_entry(ctx, name);
    e->kind = VAL_TIME;
    e->thread = pthread_self();
    e->cpu_start = ctx->base->clock.thread_cpu_ns(e->thread);
    e->start_ns = ctx->base->clock.now_ns();
    pthread_mutex_unlock(&ctx->base->lock);
}

void stats_time_end(stats_ctx *ctx, const char *name)
{
    qv_msg(ctx->base->global->log, QV_MSGL_STATS, "end %s", name);
    if (!ctx->base->active.load(std::memory_order_relaxed))
        return;
    pthread_mutex_lock(&ctx->base->lock);
    stat_entry *e = find_entry(ctx, name);
    if (e->kind == VAL_TIME && e->start_ns) {
        e->cpu_ns += ctx->base->clock.thread_cpu_ns(pthread_self()) - e->cpu_start;
        e->time_ns += ctx->base->clock.now_ns() - e->start_ns;
        e->start_ns = 0;
    }
    pthread_mutex_unlock(&ctx->base->lock);
}

static void register_thread(stats_ctx *ctx, const char *name, int kind)
{
    pthread_mutex_lock(&ctx->base->lock);
    stat_entry *e = find_entry(ctx, name);
    e->kind = kind;
    e->thread = pthread_self();
    pthread_mutex_unlock(&ctx->base->lock);
}

void stats_register_thread_cputime(stats_ctx *ctx, const char *name)
{
    register_thread(ctx, name, VAL_THREAD_CPU_TIME);
}

void stats_unregister_thread(stats_ctx *ctx, const char *name)
{
    register_thread(ctx, name, VAL_UNSET);
}
