// A queue through which any thread hands work to one owner thread, or
// borrows the owner's state exclusively while the owner is parked.
#pragma once

#include <stdint.h>

struct qv_dispatch_queue;

qv_dispatch_queue *qv_dispatch_create(void *ta_parent);
void qv_dispatch_set_wakeup_fn(qv_dispatch_queue *queue, void (*wakeup_fn)(void *ctx), void *ctx);
void qv_dispatch_set_onlock_fn(qv_dispatch_queue *queue, void (*onlock_fn)(void *ctx), void *ctx);
void qv_dispatch_enqueue(qv_dispatch_queue *queue, void (*fn)(void *data), void *data);
void qv_dispatch_enqueue_autofree(qv_dispatch_queue *queue, void (*fn)(void *data), void *data);
void qv_dispatch_enqueue_notify(qv_dispatch_queue *queue, void (*fn)(void *data), void *data);
void qv_dispatch_cancel_fn(qv_dispatch_queue *queue, void (*fn)(void *data), void *data);
void qv_dispatch_run(qv_dispatch_queue *queue, void (*fn)(void *data), void *data);
void qv_dispatch_queue_process(qv_dispatch_queue *queue, double timeout);
void qv_dispatch_interrupt(qv_dispatch_queue *queue);
void qv_dispatch_adjust_timeout(qv_dispatch_queue *queue, int64_t until);
void qv_dispatch_lock(qv_dispatch_queue *queue);
void qv_dispatch_unlock(qv_dispatch_queue *queue);
