#include "misc/thread_pool.h"

#include <pthread.h>
#include <string.h>

#include "misc/qv_assert.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"

#define IDLE_EXIT_SECONDS 10

struct pool_job {
    void (*fn)(void *ctx);
    void *fn_ctx;
};

struct qv_thread_pool {
    int min_threads, max_threads;
    pthread_mutex_t lock;
    pthread_cond_t wakeup;
    pthread_t *threads;
    int num_threads;
    int busy_threads;
    bool terminate;
    // New jobs go to index 0; workers take the last one, the oldest.
    pool_job *work;
    int num_work;
};

static void remove_thread(qv_thread_pool *pool, pthread_t self)
{
    for (int n = 0; n < pool->num_threads; n++) {
        if (pthread_equal(pool->threads[n], self)) {
            pthread_detach(self);
            memmove(&pool->threads[n], &pool->threads[n + 1],
                    (pool->num_threads - n - 1) * sizeof(pool->threads[0]));
            pool->num_threads--;
            return;
        }
    }
    qv_assert(!"unreachable");
}

static void *worker_thread(void *arg)
{
    qv_thread_pool *pool = (qv_thread_pool *)arg;
    qv_thread_set_name("worker");
    pthread_mutex_lock(&pool->lock);
    int64_t destroy_deadline = 0;
    bool got_timeout = false;
    for (;;) {
        pool_job job = {};
        if (pool->num_work > 0) {
            job = pool->work[pool->num_work - 1];
            pool->num_work -= 1;
        }
        if (!job.fn) {
            if (got_timeout || pool->terminate)
                break;
            if (pool->num_threads > pool->min_threads) {
                if (!destroy_deadline)
                    destroy_deadline = qv_time_ns_add(qv_time_ns(), IDLE_EXIT_SECONDS);
                if (qv_cond_timedwait_until(&pool->wakeup, &pool->lock, destroy_deadline))
                    got_timeout = pool->num_threads > pool->min_threads;
            } else {
                pthread_cond_wait(&pool->wakeup, &pool->lock);
            }
            continue;
        }
        pool->busy_threads += 1;
        pthread_mutex_unlock(&pool->lock);
        job.fn(job.fn_ctx);
        pthread_mutex_lock(&pool->lock);
        pool->busy_threads -= 1;
        destroy_deadline = 0;
        got_timeout = false;
    }
    // Exited for idleness: nobody will join this thread.
    if (!pool->terminate)
        remove_thread(pool, pthread_self());
    pthread_mutex_unlock(&pool->lock);
    return nullptr;
}

static void thread_pool_dtor(void *ctx)
{
    qv_thread_pool *pool = (qv_thread_pool *)ctx;
    pthread_mutex_lock(&pool->lock);
    pool->terminate = true;
    pthread_cond_broadcast(&pool->wakeup);
    pthread_t *threads = pool->threads;
    int num_threads = pool->num_threads;
    pool->threads = nullptr;
    pool->num_threads = 0;
    pthread_mutex_unlock(&pool->lock);
    for (int n = 0; n < num_threads; n++)
        pthread_join(threads[n], nullptr);
    ta_free(threads);
    qv_assert(pool->num_work == 0);
    qv_assert(pool->num_threads == 0);
    pthread_cond_destroy(&pool->wakeup);
    pthread_mutex_destroy(&pool->lock);
}

// Called with the lock held.
static bool add_thread(qv_thread_pool *pool)
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, worker_thread, pool) != 0)
        return false;
    int n = pool->num_threads;
    QV_TARRAY_APPEND(pool, pool->threads, n, thread);
    pool->num_threads = n;
    return true;
}

qv_thread_pool *qv_thread_pool_create(void *ta_parent, int init_threads, int min_threads,
                                      int max_threads)
{
    qv_assert(min_threads >= 0);
    qv_assert(init_threads <= min_threads);
    qv_assert(max_threads > 0 && max_threads >= min_threads);
    qv_thread_pool *pool = ta_xnew(ta_parent, qv_thread_pool);
    ta_set_destructor(pool, thread_pool_dtor);
    int ret = qv_mutex_init(&pool->lock);
    qv_assert(!ret);
    qv_cond_init(&pool->wakeup);
    pool->min_threads = min_threads;
    pool->max_threads = max_threads;
    pthread_mutex_lock(&pool->lock);
    for (int n = 0; n < init_threads; n++)
        add_thread(pool);
    bool ok = pool->num_threads >= init_threads;
    pthread_mutex_unlock(&pool->lock);
    if (!ok) {
        ta_free(pool);
        return nullptr;
    }
    return pool;
}

static bool thread_pool_add(qv_thread_pool *pool, void (*fn)(void *ctx), void *fn_ctx,
                            bool allow_queue)
{
    qv_assert(fn);
    bool ok = true;
    pthread_mutex_lock(&pool->lock);
    pool_job job = {fn, fn_ctx};
    // Start a worker when every existing one will be busy.
    if (pool->busy_threads + pool->num_work + 1 > pool->num_threads &&
        pool->num_threads < pool->max_threads) {
        if (!add_thread(pool))
            ok = allow_queue && pool->num_threads > 0;
    }
    if (ok) {
        QV_TARRAY_GROW(pool, pool->work, pool->num_work);
        memmove(&pool->work[1], &pool->work[0], pool->num_work * sizeof(pool->work[0]));
        pool->work[0] = job;
        pool->num_work += 1;
        pthread_cond_signal(&pool->wakeup);
    }
    pthread_mutex_unlock(&pool->lock);
    return ok;
}

bool qv_thread_pool_queue(qv_thread_pool *pool, void (*fn)(void *ctx), void *fn_ctx)
{
    return thread_pool_add(pool, fn, fn_ctx, true);
}

bool qv_thread_pool_run(qv_thread_pool *pool, void (*fn)(void *ctx), void *fn_ctx)
{
    return thread_pool_add(pool, fn, fn_ctx, false);
}
