#include "demux/packet_pool.h"

#include <pthread.h>

#include "common/global.h"
#include "demux/packet.h"
#include "misc/qv_assert.h"
#include "osdep/threads.h"
#include "ta/ta.h"

struct demux_packet_pool {
    pthread_mutex_t lock;
    demux_packet *packets;  // free list, linked through next
};

// Unlinks and frees a chain taken out of the pool.
static void free_chain(demux_packet *dp)
{
    while (dp) {
        demux_packet *next = dp->next;
        free_demux_packet(dp);
        dp = next;
    }
}

static demux_packet *take_all(demux_packet_pool *pool)
{
    pthread_mutex_lock(&pool->lock);
    demux_packet *head = pool->packets;
    pool->packets = nullptr;
    pthread_mutex_unlock(&pool->lock);
    return head;
}

static void pool_destroy(void *ptr)
{
    demux_packet_pool *pool = (demux_packet_pool *)ptr;
    free_chain(take_all(pool));
    pthread_mutex_destroy(&pool->lock);
}

void demux_packet_pool_init(qov_global *global)
{
    qv_assert(!global->packet_pool);
    demux_packet_pool *pool = ta_xnew(global, demux_packet_pool);
    int ret = qv_mutex_init(&pool->lock);
    qv_assert(!ret);
    ta_set_destructor(pool, pool_destroy);
    global->packet_pool = pool;
}

demux_packet_pool *demux_packet_pool_get(qov_global *global)
{
    return global->packet_pool;
}

void demux_packet_pool_push(demux_packet_pool *pool, demux_packet *dp)
{
    if (!dp)
        return;
    dp->next = nullptr;
    demux_packet_pool_prepend(pool, dp, dp);
}

void demux_packet_pool_prepend(demux_packet_pool *pool, demux_packet *head, demux_packet *tail)
{
    if (!head)
        return;
    qv_assert(tail);
    qv_assert((head == tail) == !head->next);
    pthread_mutex_lock(&pool->lock);
    tail->next = pool->packets;
    pool->packets = head;
    pthread_mutex_unlock(&pool->lock);
}

demux_packet *demux_packet_pool_pop(demux_packet_pool *pool)
{
    pthread_mutex_lock(&pool->lock);
    demux_packet *dp = pool->packets;
    if (dp)
        pool->packets = dp->next;
    pthread_mutex_unlock(&pool->lock);
    if (dp)
        dp->next = nullptr;
    return dp;
}

void demux_packet_pool_clear(demux_packet_pool *pool)
{
    free_chain(take_all(pool));
}
