// One-shot waiter, cancellation tokens and rendezvous.
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

// A one-shot hand-over of one value from one thread to one waiting thread.
struct qv_waiter {
    pthread_mutex_t lock;
    pthread_cond_t wakeup;
    bool done;
    uintptr_t value;
};

#define QV_WAITER_INITIALIZER {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, false, 0}

// Blocks until the wakeup and returns its value; the waiter is dead afterwards.
uintptr_t qv_waiter_wait(qv_waiter *waiter);
void qv_waiter_wakeup(qv_waiter *waiter, uintptr_t value);
bool qv_waiter_poll(qv_waiter *waiter);

// A cancellation token; triggering a token triggers its whole subtree.
struct qv_cancel;

qv_cancel *qv_cancel_new(void *talloc_ctx);
void qv_cancel_trigger(qv_cancel *c);
void qv_cancel_reset(qv_cancel *c);
bool qv_cancel_test(qv_cancel *c);
bool qv_cancel_wait(qv_cancel *c, double timeout);
// The callback runs with the token's lock held: it may only set flags or
// wake other threads.
void qv_cancel_set_cb(qv_cancel *c, void (*cb)(void *ctx), void *ctx);
void qv_cancel_set_parent(qv_cancel *slave, qv_cancel *parent);
// A descriptor that becomes readable when the token is triggered; -1 when
// no pipe can be made.
int qv_cancel_get_fd(qv_cancel *c);

// Blocks until another thread calls with the same key; each gets the other's value.
intptr_t qv_rendezvous(void *tag, intptr_t value);
