// Per-player performance statistics. Components record values, sizes, event
// counts, timed sections and thread CPU time under short names in a named
// context; a query returns every entry as a node array of maps with "name",
// "value" and, for some kinds, "text". Recording is ignored until the first
// query.
#pragma once

#include <pthread.h>
#include <stdint.h>

struct qov_global;
struct qov_node;
struct stats_ctx;

void stats_global_init(struct qov_global *global);
struct stats_ctx *stats_ctx_create(void *ta_parent, struct qov_global *global, const char *prefix);
void stats_global_query(struct qov_global *global, struct qov_node *out);

void stats_value(struct stats_ctx *ctx, const char *name, double val);
void stats_size_value(struct stats_ctx *ctx, const char *name, double val);
void stats_event(struct stats_ctx *ctx, const char *name);
void stats_time_start(struct stats_ctx *ctx, const char *name);
void stats_time_end(struct stats_ctx *ctx, const char *name);
void stats_register_thread_cputime(struct stats_ctx *ctx, const char *name);
void stats_unregister_thread(struct stats_ctx *ctx, const char *name);

// Where a registry reads the time: monotonic nanoseconds, and the CPU time of
// a thread in nanoseconds (-1 when unavailable, as on the target platform,
// which the default reader follows). Tests install their own clock.
struct stats_clock {
    int64_t (*now_ns)(void);
    int64_t (*thread_cpu_ns)(pthread_t thread);
};
void stats_set_clock(struct qov_global *global, const struct stats_clock *clock);
