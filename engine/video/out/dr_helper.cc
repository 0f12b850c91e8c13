// Direct-rendering allocator. A release on a thread other than the owner is
// put on the helper's own list, and a run of the list is queued on the
// dispatch queue whose processing thread allocates, owner set or not (the
// render context names none until it is freed, while its render thread
// processes the queue all along). A new owner runs the list when it takes
// over, and destruction cancels the queued run and runs the list itself
// before checking that nothing is out, so a buffer released while no owner
// was set is neither leaked nor mistaken for one still in use.
#include "video/out/dr_helper.h"

extern "C" {
#include <libavutil/buffer.h>
}

#include <pthread.h>

#include <atomic>
#include <new>

#include "misc/dispatch.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/image.h"

namespace {

struct release_entry {
    dr_helper *dr;
    AVBufferRef *ref; // the allocator's reference
    release_entry *next;
};

} // namespace

struct dr_helper {
    pthread_mutex_t thread_lock;
    pthread_t thread_id;
    bool thread_valid;
    qv_dispatch_queue *dispatch;
    std::atomic<int64_t> dr_in_flight;
    dr_get_image_fn get_image;
    void *get_image_ctx;
    release_entry *pending; // releases from foreign threads, under thread_lock
    bool run_queued;        // a run of the list is queued on dispatch
};

namespace {

void release_now(release_entry *e)
{
    int64_t before = e->dr->dr_in_flight.fetch_sub(1);
    qv_assert(before > 0);
    av_buffer_unref(&e->ref);
    delete e;
}

void run_pending(dr_helper *dr)
{
    pthread_mutex_lock(&dr->thread_lock);
    release_entry *list = dr->pending;
    dr->pending = nullptr;
    dr->run_queued = false;
    pthread_mutex_unlock(&dr->thread_lock);
    while (list) {
        release_entry *next = list->next;
        release_now(list);
        list = next;
    }
}

void run_pending_cb(void *p)
{
    run_pending((dr_helper *)p);
}

void free_dr_buffer(void *opaque, uint8_t *)
{
    release_entry *e = (release_entry *)opaque;
    dr_helper *dr = e->dr;
    pthread_mutex_lock(&dr->thread_lock);
    bool on_owner = dr->thread_valid && pthread_equal(dr->thread_id, pthread_self());
    bool queue_run = false;
    if (!on_owner) {
        e->next = dr->pending;
        dr->pending = e;
        queue_run = !dr->run_queued;
        dr->run_queued |= queue_run;
    }
    pthread_mutex_unlock(&dr->thread_lock);
    if (on_owner)
        release_now(e);
    else if (queue_run)
        qv_dispatch_enqueue(dr->dispatch, run_pending_cb, dr);
}

void destroy_cb(void *p)
{
    dr_helper_destroy((dr_helper *)p);
}

struct alloc_args {
    dr_helper *dr;
    int imgfmt, w, h, stride_align, flags;
    qv_image *result;
};

void alloc_on_owner(void *p)
{
    alloc_args *a = (alloc_args *)p;
    dr_helper *dr = a->dr;
    qv_image *img = dr->get_image(dr->get_image_ctx, a->imgfmt, a->w, a->h, a->stride_align, a->flags);
    if (img) {
        qv_assert(img->bufs[0] && !img->bufs[1] && qv_image_is_writeable(img));
        release_entry *e = new release_entry{dr, img->bufs[0], nullptr};
        img->bufs[0] = av_buffer_create(e->ref->data, e->ref->size, free_dr_buffer, e, 0);
        qv_assert(img->bufs[0]);
        dr->dr_in_flight++;
    }
    a->result = img;
}

} // namespace

dr_helper *dr_helper_create(qv_dispatch_queue *dispatch, dr_get_image_fn get_image, void *ctx)
{
    dr_helper *dr = ta_xnew(nullptr, dr_helper);
    new (&dr->dr_in_flight) std::atomic<int64_t>(0);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    qv_assert(pthread_mutex_init(&dr->thread_lock, &attr) == 0);
    pthread_mutexattr_destroy(&attr);
    dr->dispatch = dispatch;
    dr->get_image = get_image;
    dr->get_image_ctx = ctx;
    ta_set_destructor(dr, destroy_cb);
    return dr;
}

void dr_helper_destroy(dr_helper *dr)
{
    qv_dispatch_cancel_fn(dr->dispatch, run_pending_cb, dr);
    run_pending(dr);
    qv_assert(dr->dr_in_flight.load() == 0);
    pthread_mutex_destroy(&dr->thread_lock);
}

void dr_helper_acquire_thread(dr_helper *dr)
{
    pthread_mutex_lock(&dr->thread_lock);
    qv_assert(!dr->thread_valid);
    dr->thread_id = pthread_self();
    dr->thread_valid = true;
    pthread_mutex_unlock(&dr->thread_lock);
    run_pending(dr);
}

void dr_helper_release_thread(dr_helper *dr)
{
    pthread_mutex_lock(&dr->thread_lock);
    qv_assert(dr->thread_valid && pthread_equal(dr->thread_id, pthread_self()));
    dr->thread_valid = false;
    pthread_mutex_unlock(&dr->thread_lock);
}

qv_image *dr_helper_get_image(dr_helper *dr, int imgfmt, int w, int h, int stride_align, int flags)
{
    alloc_args a = {dr, imgfmt, w, h, stride_align, flags, nullptr};
    qv_dispatch_run(dr->dispatch, alloc_on_owner, &a);
    return a.result;
}

int64_t dr_helper_in_flight(dr_helper *dr)
{
    return dr->dr_in_flight.load();
}
