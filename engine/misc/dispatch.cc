#include "misc/dispatch.h"

#include <pthread.h>

#include "misc/qv_assert.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"

struct qv_dispatch_item {
    void (*fn)(void *data);
    void *fn_data;
    bool asynchronous;
    bool mergeable;
    bool completed;
    qv_dispatch_item *next;
};

struct qv_dispatch_queue {
    qv_dispatch_item *head, *tail;
    pthread_mutex_t lock;
    pthread_cond_t cond;
    void (*wakeup_fn)(void *wakeup_ctx);
    void *wakeup_ctx;
    void (*onlock_fn)(void *onlock_ctx);
    void *onlock_ctx;
    int64_t wait;             // deadline of the running process call; 0 = do not wait
    bool interrupted;
    bool in_process;
    qv_thread_id in_process_thread_id;
    bool locked;              // an item runs, or a foreign thread holds the queue
    uint64_t lock_requests;
    bool locked_explicit;
    qv_thread_id locked_explicit_thread_id;
};

static void queue_dtor(void *p)
{
    qv_dispatch_queue *queue = (qv_dispatch_queue *)p;
    qv_assert(!queue->head);
    qv_assert(!queue->in_process);
    qv_assert(!queue->lock_requests);
    qv_assert(!queue->locked);
    pthread_cond_destroy(&queue->cond);
    pthread_mutex_destroy(&queue->lock);
}

qv_dispatch_queue *qv_dispatch_create(void *ta_parent)
{
    qv_dispatch_queue *queue = ta_xnew(ta_parent, qv_dispatch_queue);
    ta_set_destructor(queue, queue_dtor);
    int ret = qv_mutex_init(&queue->lock);
    qv_assert(!ret);
    qv_cond_init(&queue->cond);
    return queue;
}

void qv_dispatch_set_wakeup_fn(qv_dispatch_queue *queue, void (*wakeup_fn)(void *ctx), void *ctx)
{
    queue->wakeup_fn = wakeup_fn;
    queue->wakeup_ctx = ctx;
}

void qv_dispatch_set_onlock_fn(qv_dispatch_queue *queue, void (*onlock_fn)(void *ctx), void *ctx)
{
    queue->onlock_fn = onlock_fn;
    queue->onlock_ctx = ctx;
}

static void append_item(qv_dispatch_queue *queue, qv_dispatch_item *item)
{
    pthread_mutex_lock(&queue->lock);
    if (item->mergeable) {
        for (qv_dispatch_item *cur = queue->head; cur; cur = cur->next) {
            if (cur->mergeable && cur->fn == item->fn && cur->fn_data == item->fn_data) {
                ta_free(item);
                pthread_mutex_unlock(&queue->lock);
                return;
            }
        }
    }
    if (queue->tail) {
        queue->tail->next = item;
    } else {
        queue->head = item;
    }
    queue->tail = item;
    // Others wait on the condition for other reasons too: always broadcast.
    pthread_cond_broadcast(&queue->cond);
    // Without a wakeup function the owner returns after running the item.
    if (!queue->wakeup_fn)
        queue->interrupted = true;
    pthread_mutex_unlock(&queue->lock);
    if (queue->wakeup_fn)
        queue->wakeup_fn(queue->wakeup_ctx);
}

static qv_dispatch_item *new_async_item(void (*fn)(void *data), void *data, bool mergeable)
{
    qv_dispatch_item *item = ta_xnew(nullptr, qv_dispatch_item);
    *item = qv_dispatch_item{fn, data, true, mergeable, false, nullptr};
    return item;
}

void qv_dispatch_enqueue(qv_dispatch_queue *queue, void (*fn)(void *data), void *data)
{
    append_item(queue, new_async_item(fn, data, false));
}

void qv_dispatch_enqueue_autofree(qv_dispatch_queue *queue, void (*fn)(void *data), void *data)
{
    qv_dispatch_item *item = new_async_item(fn, data, false);
    ta_set_parent(data, item);
    append_item(queue, item);
}

void qv_dispatch_enqueue_notify(qv_dispatch_queue *queue, void (*fn)(void *data), void *data)
{
    append_item(queue, new_async_item(fn, data, true));
}

void qv_dispatch_cancel_fn(qv_dispatch_queue *queue, void (*fn)(void *data), void *data)
{
    pthread_mutex_lock(&queue->lock);
    qv_dispatch_item **pcur = &queue->head;
    queue->tail = nullptr;
    while (*pcur) {
        qv_dispatch_item *cur = *pcur;
        // Only asynchronous items may match: a waiting caller owns the others.
        if (cur->asynchronous && cur->fn == fn && cur->fn_data == data) {
            *pcur = cur->next;
            ta_free(cur);
        } else {
            queue->tail = cur;
            pcur = &cur->next;
        }
    }
    pthread_mutex_unlock(&queue->lock);
}

void qv_dispatch_run(qv_dispatch_queue *queue, void (*fn)(void *data), void *data)
{
    qv_dispatch_item item = {fn, data, false, false, false, nullptr};
    append_item(queue, &item);
    pthread_mutex_lock(&queue->lock);
    while (!item.completed)
        pthread_cond_wait(&queue->cond, &queue->lock);
    pthread_mutex_unlock(&queue->lock);
}

void qv_dispatch_queue_process(qv_dispatch_queue *queue, double timeout)
{
    pthread_mutex_lock(&queue->lock);
    queue->wait = timeout > 0 ? qv_time_ns_add(qv_time_ns(), timeout) : 0;
    qv_assert(!queue->in_process);
    queue->in_process = true;
    queue->in_process_thread_id = qv_thread_current_id();
    // A locking thread may be waiting for the owner to arrive.
    if (queue->lock_requests)
        pthread_cond_broadcast(&queue->cond);
    for (;;) {
        if (queue->lock_requests) {
            // Parked while foreign threads hold or wait for the queue.
            pthread_cond_wait(&queue->cond, &queue->lock);
        } else if (queue->head) {
            qv_dispatch_item *item = queue->head;
            queue->head = item->next;
            if (!queue->head)
                queue->tail = nullptr;
            item->next = nullptr;
            qv_assert(!queue->locked);
            queue->locked = true;
            pthread_mutex_unlock(&queue->lock);

            item->fn(item->fn_data);

            pthread_mutex_lock(&queue->lock);
            qv_assert(queue->locked);
            queue->locked = false;
            pthread_cond_broadcast(&queue->cond);
            if (item->asynchronous) {
                ta_free(item);
            } else {
                item->completed = true;
            }
        } else if (queue->wait > 0 && !queue->interrupted) {
            if (qv_cond_timedwait_until(&queue->cond, &queue->lock, queue->wait))
                queue->wait = 0;
        } else {
            break;
        }
    }
    qv_assert(!queue->locked);
    queue->in_process = false;
    queue->interrupted = false;
    pthread_mutex_unlock(&queue->lock);
}

void qv_dispatch_interrupt(qv_dispatch_queue *queue)
{
    pthread_mutex_lock(&queue->lock);
    queue->interrupted = true;
    pthread_cond_broadcast(&queue->cond);
    pthread_mutex_unlock(&queue->lock);
}

void qv_dispatch_adjust_timeout(qv_dispatch_queue *queue, int64_t until)
{
    pthread_mutex_lock(&queue->lock);
    if (queue->in_process && queue->wait > until) {
        queue->wait = until;
        pthread_cond_broadcast(&queue->cond);
    }
    pthread_mutex_unlock(&queue->lock);
}

void qv_dispatch_lock(qv_dispatch_queue *queue)
{
    pthread_mutex_lock(&queue->lock);
    // Locking from a dispatched call would wait for itself.
    if (queue->in_process)
        qv_assert(!qv_thread_id_equal(queue->in_process_thread_id, qv_thread_current_id()));
    // No recursive locking.
    if (queue->locked_explicit)
        qv_assert(!qv_thread_id_equal(queue->locked_explicit_thread_id, qv_thread_current_id()));
    queue->lock_requests += 1;
    if (queue->onlock_fn)
        queue->onlock_fn(queue->onlock_ctx);
    while (!queue->in_process) {
        pthread_mutex_unlock(&queue->lock);
        if (queue->wakeup_fn)
            queue->wakeup_fn(queue->wakeup_ctx);
        pthread_mutex_lock(&queue->lock);
        if (queue->in_process)
            break;
        pthread_cond_wait(&queue->cond, &queue->lock);
    }
    // Wait until the owner is parked and no other locker holds the queue.
    while (!queue->in_process || queue->locked)
        pthread_cond_wait(&queue->cond, &queue->lock);
    qv_assert(queue->lock_requests);
    qv_assert(!queue->locked_explicit);
    queue->locked = true;
    queue->locked_explicit = true;
    queue->locked_explicit_thread_id = qv_thread_current_id();
    pthread_mutex_unlock(&queue->lock);
}

void qv_dispatch_unlock(qv_dispatch_queue *queue)
{
    pthread_mutex_lock(&queue->lock);
    qv_assert(queue->locked);
    qv_assert(queue->locked_explicit);
    qv_assert(qv_thread_id_equal(queue->locked_explicit_thread_id, qv_thread_current_id()));
    queue->locked = false;
    queue->locked_explicit = false;
    queue->lock_requests -= 1;
    pthread_cond_broadcast(&queue->cond);
    pthread_mutex_unlock(&queue->lock);
}
