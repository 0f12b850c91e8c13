// A pool of threads named "worker" that run queued jobs oldest first.
#pragma once

#include <stdbool.h>

struct qv_thread_pool;

// Starts init_threads workers; null when not all of them could be started.
// Workers above min_threads exit after 10 seconds without a job.
qv_thread_pool *qv_thread_pool_create(void *ta_parent, int init_threads, int min_threads,
                                      int max_threads);
// Queues a job; succeeds while at least one worker exists.
bool qv_thread_pool_queue(qv_thread_pool *pool, void (*fn)(void *ctx), void *fn_ctx);
// Queues a job that must start promptly: fails when a needed worker could not start.
bool qv_thread_pool_run(qv_thread_pool *pool, void (*fn)(void *ctx), void *fn_ctx);
