// GPU timers with the statistics of their last 256 samples.
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/out/gpu/utils.h"

struct timer_pool {
    struct ra *ra;
    ra_timer *timer;
    bool running;
    uint64_t samples[256];
    int sample_idx;
    int sample_count;
    uint64_t sample_sum;
    uint64_t peak;
};

struct timer_pool *timer_pool_create(struct ra *ra)
{
    if (!ra->fns->timer_create)
        return nullptr;
    ra_timer *timer = ra->fns->timer_create(ra);
    if (!timer)
        return nullptr;
    auto *pool = ta_xnew(nullptr, struct timer_pool);
    pool->ra = ra;
    pool->timer = timer;
    return pool;
}

void timer_pool_destroy(struct timer_pool *pool)
{
    if (!pool)
        return;
    pool->ra->fns->timer_destroy(pool->ra, pool->timer);
    ta_free(pool);
}

void timer_pool_start(struct timer_pool *pool)
{
    if (!pool)
        return;
    qv_assert(!pool->running);
    pool->ra->fns->timer_start(pool->ra, pool->timer);
    pool->running = true;
}

void timer_pool_stop(struct timer_pool *pool)
{
    if (!pool)
        return;
    qv_assert(pool->running);
    uint64_t res = pool->ra->fns->timer_stop(pool->ra, pool->timer);
    pool->running = false;
    if (!res)
        return;
    uint64_t old = pool->samples[pool->sample_idx];
    pool->sample_count = pool->sample_count < 256 ? pool->sample_count + 1 : 256;
    pool->samples[pool->sample_idx] = res;
    pool->sample_idx = (pool->sample_idx + 1) % 256;
    pool->sample_sum += res - old;
    if (res >= pool->peak) {
        pool->peak = res;
    } else if (old == pool->peak) {
        pool->peak = 0;
        for (uint64_t s : pool->samples)
            pool->peak = s > pool->peak ? s : pool->peak;
    }
}

struct qv_pass_perf timer_pool_measure(struct timer_pool *pool)
{
    struct qv_pass_perf res = {};
    if (!pool)
        return res;
    res.peak = pool->peak;
    res.count = pool->sample_count;
    if (!res.count)
        return res;
    int start = (pool->sample_idx - pool->sample_count + 256) % 256;
    for (int i = 0; i < pool->sample_count; i++)
        res.samples[i] = pool->samples[(start + i) % 256];
    res.last = res.samples[res.count - 1];
    res.avg = pool->sample_sum / res.count;
    return res;
}
