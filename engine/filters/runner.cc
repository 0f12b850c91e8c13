// The graph's scheduler: the list of pending filters, the external wakeups
// other threads queue, and the run loop with its time budget.
#include <math.h>
#include <string.h>

#include "common/common.h"
#include "filters/graph_state.h"
#include "misc/qv_assert.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

void lock(filter_runner *r)
{
    qv_ptcheck(pthread_mutex_lock(&r->async_lock));
}

void unlock(filter_runner *r)
{
    qv_ptcheck(pthread_mutex_unlock(&r->async_lock));
}

// Calls the owner's wakeup callback once until a run takes the wakeups in.
// Needs async_lock.
void send_wakeup_locked(filter_runner *r)
{
    if (!r->async_wakeup_sent && r->wakeup_cb)
        r->wakeup_cb(r->wakeup_ctx);
    r->async_wakeup_sent = true;
    r->async_to_take.store(true, std::memory_order_release);
}

void take_async_wakeups_locked(filter_runner *r)
{
    for (int n = 0; n < r->num_async_pending; n++) {
        qv_filter *f = r->async_pending[n];
        f->in->async_pending = false;
        qv_filter_add_pending(f);
    }
    r->num_async_pending = 0;
    r->async_wakeup_sent = false;
    r->async_to_take.store(false, std::memory_order_relaxed);
}

qv_filter *pick_next(filter_runner *r, bool exit_requested)
{
    qv_filter *first = r->pending[0];
    if (first->in->high_priority) {
        r->num_pending--;
        memmove(&r->pending[0], &r->pending[1], r->num_pending * sizeof(r->pending[0]));
        return first;
    }
    if (exit_requested)
        return nullptr;
    return r->pending[--r->num_pending];
}

void queue_async_wakeup(qv_filter *f, bool wake_owner)
{
    filter_runner *r = f->in->runner;
    lock(r);
    if (!f->in->async_pending) {
        f->in->async_pending = true;
        QV_TARRAY_APPEND(nullptr, r->async_pending, r->num_async_pending, f);
        r->async_to_take.store(true, std::memory_order_release);
    }
    if (wake_owner)
        send_wakeup_locked(r);
    unlock(r);
}

}  // namespace

filter_runner *qv_filter_runner_create(qv_filter *root, qov_global *global)
{
    filter_runner *r = ta_xnew(nullptr, filter_runner);
    r->global = global;
    r->root_filter = root;
    r->max_run_time = INFINITY;
    r->interrupt_flag.store(false);
    r->async_to_take.store(false);
    int res = qv_mutex_init(&r->async_lock);
    qv_assert(!res);
    return r;
}

void qv_filter_runner_destroy(filter_runner *r)
{
    pthread_mutex_destroy(&r->async_lock);
    ta_free(r->async_pending);
    ta_free(r);
}

void qv_filter_runner_take_async_wakeups(filter_runner *r)
{
    // Nothing was queued or sent since the last take: a wakeup queued from
    // now on finds async_wakeup_sent clear and calls the owner, as it would
    // after a locked take.
    if (!r->async_to_take.load(std::memory_order_acquire))
        return;
    lock(r);
    take_async_wakeups_locked(r);
    unlock(r);
}

// Leaves no trace of a filter that is being freed in the runner's lists.
void qv_filter_runner_unhook(qv_filter *f)
{
    filter_runner *r = f->in->runner;
    qv_filter_runner_take_async_wakeups(r);
    for (int n = 0; n < r->num_pending; n++) {
        if (r->pending[n] == f) {
            r->num_pending--;
            memmove(&r->pending[n], &r->pending[n + 1], (r->num_pending - n) * sizeof(r->pending[0]));
            break;
        }
    }
}

void qv_filter_add_pending(qv_filter *f)
{
    filter_runner *r = f->in->runner;
    if (f->in->pending)
        return;
    f->in->pending = true;
    QV_TARRAY_GROW(r, r->pending, r->num_pending);
    if (f->in->high_priority) {
        memmove(&r->pending[1], &r->pending[0], r->num_pending * sizeof(r->pending[0]));
        r->pending[0] = f;
    } else {
        r->pending[r->num_pending] = f;
    }
    r->num_pending++;
}

bool qv_filter_graph_run(qv_filter *root)
{
    filter_runner *r = root->in->runner;
    qv_assert(root == r->root_filter);

    bool has_deadline = isfinite(r->max_run_time);
    int64_t deadline = has_deadline ? qv_time_ns_add(qv_time_ns(), QV_MAX(r->max_run_time, 0.0)) : 0;

    qv_assert(!r->filtering);
    r->filtering = true;
    qv_filter_runner_take_async_wakeups(r);

    bool exit_requested = false;
    while (true) {
        // A plain load first: the exchange, a locked instruction, only
        // when an interrupt is there to take.
        if (r->interrupt_flag.load(std::memory_order_acquire) &&
            r->interrupt_flag.exchange(false, std::memory_order_acq_rel)) {
            lock(r);
            send_wakeup_locked(r);
            unlock(r);
            exit_requested = true;
        }
        if (!r->num_pending) {
            qv_filter_runner_take_async_wakeups(r);
            if (!r->num_pending)
                break;
        }
        qv_filter *next = pick_next(r, exit_requested);
        if (!next)
            break;
        next->in->pending = false;
        if (next->in->info->process)
            next->in->info->process(next);
        if (has_deadline && qv_time_ns() >= deadline)
            qv_filter_graph_interrupt(root);
    }

    r->filtering = false;
    bool changed = r->outside_pending;
    r->outside_pending = false;
    return changed;
}

void qv_filter_graph_set_max_run_time(qv_filter *root, double seconds)
{
    filter_runner *r = root->in->runner;
    qv_assert(root == r->root_filter);
    r->max_run_time = seconds;
}

void qv_filter_graph_interrupt(qv_filter *root)
{
    filter_runner *r = root->in->runner;
    qv_assert(root == r->root_filter);
    r->interrupt_flag.store(true, std::memory_order_release);
}

void qv_filter_graph_set_wakeup_cb(qv_filter *root, void (*wakeup_cb)(void *ctx), void *ctx)
{
    filter_runner *r = root->in->runner;
    qv_assert(root == r->root_filter);
    lock(r);
    r->wakeup_cb = wakeup_cb;
    r->wakeup_ctx = ctx;
    unlock(r);
}

void qv_filter_wakeup(qv_filter *f)
{
    queue_async_wakeup(f, true);
}

void qv_filter_mark_async_progress(qv_filter *f)
{
    queue_async_wakeup(f, false);
}

void qv_filter_internal_mark_progress(qv_filter *f)
{
    filter_runner *r = f->in->runner;
    qv_assert(r->filtering);
    qv_filter_add_pending(f);
}
