#include "video/image_pool.h"

#include <pthread.h>

extern "C" {
#include <libavutil/buffer.h>
}

#include "misc/qv_assert.h"
#include "ta/ta.h"

// Guards the flags of every pooled image, of every pool: images may be
// released on any thread.
static pthread_mutex_t pool_lock = PTHREAD_MUTEX_INITIALIZER;

struct qv_image_pool {
    qv_image **images;
    int image_count;
    int imgfmt, w, h;
    qv_image_allocator alloc_cb;
    void *alloc_ctx;
    bool lru_enabled;
    uint32_t lru_clock;
};

namespace {

struct pool_image_flags {
    bool referenced;
    bool pool_alive;
    uint32_t lru_order;
};

pool_image_flags *flags_of(qv_image *img)
{
    return (pool_image_flags *)img->priv;
}

void unref_image(void *opaque, uint8_t *)
{
    qv_image *img = (qv_image *)opaque;
    pool_image_flags *it = flags_of(img);
    pthread_mutex_lock(&pool_lock);
    qv_assert(it->referenced);
    it->referenced = false;
    bool alive = it->pool_alive;
    pthread_mutex_unlock(&pool_lock);
    if (!alive)
        ta_free(img);
}

void image_pool_destructor(void *ptr)
{
    qv_image_pool_clear((qv_image_pool *)ptr);
}

int count_buffers(const qv_image *img)
{
    int n = 0;
    for (AVBufferRef *b : img->bufs)
        n += b != nullptr;
    return n;
}

}  // namespace

qv_image_pool *qv_image_pool_new(void *tparent)
{
    qv_image_pool *pool = ta_xnew(tparent, qv_image_pool);
    ta_set_destructor(pool, image_pool_destructor);
    return pool;
}

void qv_image_pool_clear(qv_image_pool *pool)
{
    for (int n = 0; n < pool->image_count; n++) {
        qv_image *img = pool->images[n];
        pool_image_flags *it = flags_of(img);
        pthread_mutex_lock(&pool_lock);
        qv_assert(it->pool_alive);
        it->pool_alive = false;
        bool referenced = it->referenced;
        pthread_mutex_unlock(&pool_lock);
        if (!referenced)
            ta_free(img);
    }
    pool->image_count = 0;
}

void qv_image_pool_set_allocator(qv_image_pool *pool, qv_image_allocator cb, void *cb_data)
{
    pool->alloc_cb = cb;
    pool->alloc_ctx = cb_data;
}

void qv_image_pool_set_lru(qv_image_pool *pool)
{
    pool->lru_enabled = true;
}

void qv_image_pool_add(qv_image_pool *pool, qv_image *new_img)
{
    pool_image_flags *it = ta_xnew(new_img, pool_image_flags);
    *it = {.referenced = false, .pool_alive = true, .lru_order = 0};
    new_img->priv = it;
    QV_TARRAY_APPEND(pool, pool->images, pool->image_count, new_img);
}

qv_image *qv_image_pool_get_no_alloc(qv_image_pool *pool, int fmt, int w, int h)
{
    qv_image *pick = nullptr;
    pthread_mutex_lock(&pool_lock);
    for (int n = 0; n < pool->image_count; n++) {
        qv_image *img = pool->images[n];
        pool_image_flags *it = flags_of(img);
        qv_assert(it->pool_alive);
        if (it->referenced || img->imgfmt != fmt || img->w != w || img->h != h)
            continue;
        if (!pool->lru_enabled) {
            pick = img;
            break;
        }
        if (!pick || it->lru_order < flags_of(pick)->lru_order)
            pick = img;
    }
    // The pick is marked while the lock is held: its flags are read and
    // written under the lock wherever a reference ends, on any thread.
    if (pick) {
        pool_image_flags *it = flags_of(pick);
        qv_assert(!it->referenced && it->pool_alive);
        it->referenced = true;
        it->lru_order = ++pool->lru_clock;
    }
    pthread_mutex_unlock(&pool_lock);
    if (!pick)
        return nullptr;

    qv_assert(count_buffers(pick) == 1 && pick->bufs[0]);
    qv_image *ret = qv_image_new_dummy_ref(pick);
    AVBufferRef *own = pick->bufs[0];
    int flags = av_buffer_is_writable(own) ? 0 : AV_BUFFER_FLAG_READONLY;
    ret->bufs[0] = av_buffer_create(own->data, own->size, unref_image, pick, flags);
    if (!ret->bufs[0]) {
        pthread_mutex_lock(&pool_lock);
        flags_of(pick)->referenced = false;
        pthread_mutex_unlock(&pool_lock);
        ta_free(ret);
        return nullptr;
    }
    return ret;
}

qv_image *qv_image_pool_get(qv_image_pool *pool, int fmt, int w, int h)
{
    if (!pool)
        return qv_image_alloc(fmt, w, h);
    qv_image *res = qv_image_pool_get_no_alloc(pool, fmt, w, h);
    if (res)
        return res;
    if (fmt != pool->imgfmt || w != pool->w || h != pool->h) {
        qv_image_pool_clear(pool);
        pool->imgfmt = fmt;
        pool->w = w;
        pool->h = h;
    }
    qv_image *img = pool->alloc_cb ? pool->alloc_cb(pool->alloc_ctx, fmt, w, h) : qv_image_alloc(fmt, w, h);
    if (!img)
        return nullptr;
    qv_image_pool_add(pool, img);
    return qv_image_pool_get_no_alloc(pool, fmt, w, h);
}

qv_image *qv_image_pool_new_copy(qv_image_pool *pool, qv_image *img)
{
    qv_image *copy = qv_image_pool_get(pool, img->imgfmt, img->w, img->h);
    if (!copy)
        return nullptr;
    qv_image_copy(copy, img);
    qv_image_copy_attributes(copy, img);
    return copy;
}

bool qv_image_pool_make_writeable(qv_image_pool *pool, qv_image *img)
{
    if (qv_image_is_writeable(img))
        return true;
    qv_image *copy = qv_image_pool_new_copy(pool, img);
    if (!copy)
        return false;
    qv_image_steal_data(img, copy);
    qv_assert(qv_image_is_writeable(img));
    return true;
}
