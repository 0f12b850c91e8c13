#include "misc/thread_tools.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "misc/qv_assert.h"
#include "osdep/io.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"

uintptr_t qv_waiter_wait(qv_waiter *waiter)
{
    pthread_mutex_lock(&waiter->lock);
    while (!waiter->done)
        pthread_cond_wait(&waiter->wakeup, &waiter->lock);
    pthread_mutex_unlock(&waiter->lock);
    uintptr_t ret = waiter->value;
    pthread_mutex_destroy(&waiter->lock);
    pthread_cond_destroy(&waiter->wakeup);
    // Poison it: the waiter must not be used again.
    memset((void *)waiter, 0xCA, sizeof(*waiter));
    return ret;
}

void qv_waiter_wakeup(qv_waiter *waiter, uintptr_t value)
{
    pthread_mutex_lock(&waiter->lock);
    qv_assert(!waiter->done);
    waiter->done = true;
    waiter->value = value;
    pthread_cond_signal(&waiter->wakeup);
    pthread_mutex_unlock(&waiter->lock);
}

bool qv_waiter_poll(qv_waiter *waiter)
{
    pthread_mutex_lock(&waiter->lock);
    bool r = waiter->done;
    pthread_mutex_unlock(&waiter->lock);
    return r;
}

struct qv_cancel {
    pthread_mutex_t lock;
    pthread_cond_t wakeup;
    std::atomic<bool> triggered;
    void (*cb)(void *ctx);
    void *cb_ctx;
    int wakeup_pipe[2];
    struct {
        qv_cancel *head, *tail;
    } slaves;
    qv_cancel *parent;
    qv_cancel *next, *prev;  // links in the parent's list of children
};

// Called with the token's lock held.
static void trigger_locked(qv_cancel *c)
{
    c->triggered.store(true);
    pthread_cond_broadcast(&c->wakeup);
    if (c->cb)
        c->cb(c->cb_ctx);
    for (qv_cancel *sub = c->slaves.head; sub; sub = sub->next) {
        pthread_mutex_lock(&sub->lock);
        trigger_locked(sub);
        pthread_mutex_unlock(&sub->lock);
    }
    if (c->wakeup_pipe[1] >= 0) {
        char zero = 0;
        (void)!write(c->wakeup_pipe[1], &zero, 1);  // a full pipe is readable already
    }
}

void qv_cancel_trigger(qv_cancel *c)
{
    pthread_mutex_lock(&c->lock);
    trigger_locked(c);
    pthread_mutex_unlock(&c->lock);
}

void qv_cancel_reset(qv_cancel *c)
{
    pthread_mutex_lock(&c->lock);
    c->triggered.store(false);
    if (c->wakeup_pipe[0] >= 0) {
        // Drain the non-blocking pipe.
        for (;;) {
            char buf[256];
            ssize_t r = read(c->wakeup_pipe[0], buf, sizeof(buf));
            if (r == 0 || (r < 0 && errno != EINTR))
                break;
        }
    }
    pthread_mutex_unlock(&c->lock);
}

bool qv_cancel_test(qv_cancel *c)
{
    return c ? c->triggered.load(std::memory_order_relaxed) : false;
}

bool qv_cancel_wait(qv_cancel *c, double timeout)
{
    int64_t wait_until = qv_time_ns_add(qv_time_ns(), timeout);
    pthread_mutex_lock(&c->lock);
    while (!c->triggered.load()) {
        if (qv_cond_timedwait_until(&c->wakeup, &c->lock, wait_until))
            break;
    }
    bool triggered = c->triggered.load();
    pthread_mutex_unlock(&c->lock);
    return triggered;
}

static void cancel_destroy(void *p)
{
    qv_cancel *c = (qv_cancel *)p;
    qv_assert(!c->slaves.head);  // children must be freed or moved first
    qv_cancel_set_parent(c, nullptr);
    if (c->wakeup_pipe[0] >= 0) {
        close(c->wakeup_pipe[0]);
        close(c->wakeup_pipe[1]);
    }
    pthread_cond_destroy(&c->wakeup);
    pthread_mutex_destroy(&c->lock);
}

qv_cancel *qv_cancel_new(void *talloc_ctx)
{
    qv_cancel *c = ta_xnew(talloc_ctx, qv_cancel);
    ta_set_destructor(c, cancel_destroy);
    new (&c->triggered) std::atomic<bool>(false);
    c->wakeup_pipe[0] = c->wakeup_pipe[1] = -1;
    int ret = qv_mutex_init(&c->lock);
    qv_assert(!ret);
    qv_cond_init(&c->wakeup);
    return c;
}

void qv_cancel_set_cb(qv_cancel *c, void (*cb)(void *ctx), void *ctx)
{
    pthread_mutex_lock(&c->lock);
    c->cb = cb;
    c->cb_ctx = ctx;
    if (c->triggered.load())
        trigger_locked(c);
    pthread_mutex_unlock(&c->lock);
}

void qv_cancel_set_parent(qv_cancel *slave, qv_cancel *parent)
{
    if (slave->parent == parent)
        return;
    if (slave->parent) {
        qv_cancel *old = slave->parent;
        pthread_mutex_lock(&old->lock);
        if (slave->prev)
            slave->prev->next = slave->next;
        else
            old->slaves.head = slave->next;
        if (slave->next)
            slave->next->prev = slave->prev;
        else
            old->slaves.tail = slave->prev;
        slave->next = slave->prev = nullptr;
        pthread_mutex_unlock(&old->lock);
    }
    slave->parent = parent;
    if (parent) {
        pthread_mutex_lock(&parent->lock);
        slave->prev = parent->slaves.tail;
        if (parent->slaves.tail)
            parent->slaves.tail->next = slave;
        else
            parent->slaves.head = slave;
        parent->slaves.tail = slave;
        if (parent->triggered.load())
            trigger_locked(parent);
        pthread_mutex_unlock(&parent->lock);
    }
}

int qv_cancel_get_fd(qv_cancel *c)
{
    pthread_mutex_lock(&c->lock);
    if (c->wakeup_pipe[0] < 0) {
        qv_make_wakeup_pipe(c->wakeup_pipe);
        if (c->triggered.load())
            trigger_locked(c);
    }
    int fd = c->wakeup_pipe[0];
    pthread_mutex_unlock(&c->lock);
    return fd;
}

struct rendezvous_entry {
    void *tag;
    intptr_t *value;  // null once the exchange is done
    rendezvous_entry *next;
};

static pthread_mutex_t rendezvous_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t rendezvous_wakeup = PTHREAD_COND_INITIALIZER;
static rendezvous_entry *rendezvous_head;

intptr_t qv_rendezvous(void *tag, intptr_t value)
{
    pthread_mutex_lock(&rendezvous_lock);
    for (rendezvous_entry **pcur = &rendezvous_head; *pcur; pcur = &(*pcur)->next) {
        rendezvous_entry *partner = *pcur;
        if (partner->tag == tag) {
            intptr_t theirs = *partner->value;
            *partner->value = value;
            partner->value = nullptr;
            *pcur = partner->next;
            pthread_cond_broadcast(&rendezvous_wakeup);
            pthread_mutex_unlock(&rendezvous_lock);
            return theirs;
        }
    }
    rendezvous_entry own = {tag, &value, nullptr};
    rendezvous_entry **tail = &rendezvous_head;
    while (*tail)
        tail = &(*tail)->next;
    *tail = &own;
    while (own.value)
        pthread_cond_wait(&rendezvous_wakeup, &rendezvous_lock);
    pthread_mutex_unlock(&rendezvous_lock);
    return value;
}
