// The asynchronous frame queue: shared state under one lock, referenced by
// the creator's handle and by the two end filters, which live in different
// graphs and may be freed in any order on their own threads.
#include "filters/async_queue.h"

#include <string.h>

#include <atomic>

#include "audio/aframe.h"
#include "common/common.h"
#include "common/msg.h"
#include "filters/filter_internal.h"
#include "misc/qv_assert.h"
#include "osdep/threads.h"
#include "ta/ta.h"

struct async_queue {
    std::atomic<int64_t> refcount;  // the handle plus one per end filter
    pthread_mutex_t lock;
    qv_async_queue_config cfg;
    bool active;   // frames may leave
    bool reading;  // the input end may take frames from its producer
    int64_t samples_size;
    int64_t byte_size;
    // Index 0 is the newest frame, the last index the oldest.
    int num_frames;
    qv_frame *frames;
    // What each queued frame added to samples_size and byte_size, by the
    // same index: the output end, on the consumer's (perhaps real-time)
    // thread, takes it off without looking into the frame.
    struct amount {
        int64_t samples, bytes;
    } *amounts;
    qv_filter *conn[2];  // input end, output end
};

namespace {

struct end_priv {
    async_queue *q;
    qv_filter *notify;  // input end only
};

void lock(async_queue *q)
{
    qv_ptcheck(pthread_mutex_lock(&q->lock));
}

void unlock(async_queue *q)
{
    qv_ptcheck(pthread_mutex_unlock(&q->lock));
}

void wake(qv_filter *f)
{
    if (f)
        qv_filter_wakeup(f);
}

int64_t frame_samples(async_queue *q, qv_frame frame)
{
    if (qv_frame_is_signaling(frame))
        return 0;
    if (frame.type == QV_FRAME_AUDIO && q->cfg.sample_unit == AQUEUE_UNIT_SAMPLES)
        return qv_aframe_get_size((qv_aframe *)frame.data);
    return 1;
}

async_queue::amount amount_of(async_queue *q, qv_frame frame)
{
    return {frame_samples(q, frame), qv_frame_approx_size(frame)};
}

void account(async_queue *q, async_queue::amount a, int dir)
{
    q->samples_size += dir * a.samples;
    q->byte_size += dir * a.bytes;
}

bool is_full(async_queue *q)
{
    if (q->samples_size >= q->cfg.max_samples || q->byte_size >= q->cfg.max_bytes)
        return true;
    if (q->num_frames >= 2 && q->cfg.max_duration > 0) {
        double oldest = qv_frame_get_pts(q->frames[q->num_frames - 1]);
        double newest = qv_frame_get_pts(q->frames[0]);
        if (oldest != QV_NOPTS_VALUE && newest != QV_NOPTS_VALUE && newest - oldest >= q->cfg.max_duration)
            return true;
    }
    return false;
}

void reset_queue(async_queue *q)
{
    lock(q);
    q->active = q->reading = false;
    for (int n = 0; n < q->num_frames; n++)
        qv_frame_unref(&q->frames[n]);
    q->num_frames = 0;
    q->samples_size = 0;
    q->byte_size = 0;
    wake(q->conn[0]);
    wake(q->conn[1]);
    unlock(q);
}

void unref_queue(async_queue *q)
{
    if (!q)
        return;
    int64_t count = q->refcount.fetch_sub(1, std::memory_order_seq_cst) - 1;
    qv_assert(count >= 0);
    if (count == 0) {
        reset_queue(q);
        pthread_mutex_destroy(&q->lock);
        ta_free(q);
    }
}

void handle_destructor(void *p)
{
    unref_queue(((qv_async_queue *)p)->q);
}

void in_process(qv_filter *f)
{
    end_priv *p = (end_priv *)f->priv;
    async_queue *q = p->q;
    qv_pin *input = f->ppins[0];
    lock(q);
    qv_assert(q->conn[0] == f);
    if (q->reading) {
        if (!is_full(q) && qv_pin_out_request_data(input)) {
            qv_frame frame = qv_pin_out_read(input);
            async_queue::amount a = amount_of(q, frame);
            account(q, a, 1);
            QV_TARRAY_GROW(q, q->frames, q->num_frames);
            QV_TARRAY_GROW(q, q->amounts, q->num_frames);
            memmove(&q->frames[1], &q->frames[0], q->num_frames * sizeof(q->frames[0]));
            memmove(&q->amounts[1], &q->amounts[0], q->num_frames * sizeof(q->amounts[0]));
            q->frames[0] = frame;
            q->amounts[0] = a;
            q->num_frames++;
            wake(q->conn[1]);
            if (is_full(q))
                wake(p->notify);
            else
                qv_pin_out_request_data_next(input);
        }
    } else if (qv_pin_out_has_data(input)) {
        // Requested before a reset: not queued.
        qv_frame frame = qv_pin_out_read(input);
        QV_DBG(f->log, "discarding frame due to async reset\n");
        qv_frame_unref(&frame);
    }
    if (p->notify && !q->num_frames)
        wake(p->notify);
    unlock(q);
}

void in_reset(qv_filter *f)
{
    end_priv *p = (end_priv *)f->priv;
    async_queue *q = p->q;
    lock(q);
    if (q->reading)
        wake(f);  // request input again
    unlock(q);
}

void out_process(qv_filter *f)
{
    end_priv *p = (end_priv *)f->priv;
    async_queue *q = p->q;
    qv_pin *output = f->ppins[0];
    if (!qv_pin_in_needs_data(output))
        return;
    lock(q);
    qv_assert(q->conn[1] == f);
    if (q->active) {
        if (!q->reading) {
            q->reading = true;
            wake(q->conn[0]);
        }
        if (q->num_frames) {
            qv_frame frame = q->frames[--q->num_frames];
            account(q, q->amounts[q->num_frames], -1);
            qv_assert(q->samples_size >= 0);
            qv_pin_in_write(output, frame);
            wake(q->conn[0]);
        }
    }
    unlock(q);
}

void end_destroy(qv_filter *f)
{
    end_priv *p = (end_priv *)f->priv;
    async_queue *q = p->q;
    lock(q);
    for (qv_filter *&end : q->conn) {
        if (end == f)
            end = nullptr;
    }
    unlock(q);
    unref_queue(q);
}

const qv_filter_info filter_in = {
    .name = "async_queue_in",
    .priv_size = sizeof(end_priv),
    .destroy = end_destroy,
    .process = in_process,
    .reset = in_reset,
};

const qv_filter_info filter_out = {
    .name = "async_queue_out",
    .priv_size = sizeof(end_priv),
    .destroy = end_destroy,
    .process = out_process,
};

}  // namespace

qv_async_queue *qv_async_queue_create(void)
{
    qv_async_queue *queue = ta_xnew(nullptr, qv_async_queue);
    async_queue *q = ta_xnew(nullptr, async_queue);
    q->refcount.store(1);
    int res = qv_mutex_init(&q->lock);
    qv_assert(!res);
    queue->q = q;
    ta_set_destructor(queue, handle_destructor);
    qv_async_queue_set_config(queue, qv_async_queue_config{});
    return queue;
}

void qv_async_queue_set_config(qv_async_queue *queue, qv_async_queue_config cfg)
{
    async_queue *q = queue->q;
    qv_assert(cfg.sample_unit == AQUEUE_UNIT_FRAME || cfg.sample_unit == AQUEUE_UNIT_SAMPLES);
    cfg.max_bytes = QV_MAX(cfg.max_bytes, 1);
    cfg.max_samples = QV_MAX(cfg.max_samples, 1);
    lock(q);
    bool recompute = q->cfg.sample_unit != cfg.sample_unit;
    q->cfg = cfg;
    if (recompute) {
        q->samples_size = 0;
        q->byte_size = 0;
        for (int n = 0; n < q->num_frames; n++) {
            q->amounts[n] = amount_of(q, q->frames[n]);
            account(q, q->amounts[n], 1);
        }
    }
    unlock(q);
}

void qv_async_queue_reset(qv_async_queue *queue)
{
    reset_queue(queue->q);
}

void qv_async_queue_resume(qv_async_queue *queue)
{
    async_queue *q = queue->q;
    lock(q);
    if (!q->active) {
        q->active = true;
        wake(q->conn[1]);
    }
    unlock(q);
}

void qv_async_queue_resume_reading(qv_async_queue *queue)
{
    async_queue *q = queue->q;
    lock(q);
    if (!q->active || !q->reading) {
        q->active = true;
        q->reading = true;
        wake(q->conn[0]);
        wake(q->conn[1]);
    }
    unlock(q);
}

bool qv_async_queue_is_active(qv_async_queue *queue)
{
    async_queue *q = queue->q;
    lock(q);
    bool res = q->active;
    unlock(q);
    return res;
}

bool qv_async_queue_is_full(qv_async_queue *queue)
{
    async_queue *q = queue->q;
    lock(q);
    bool res = is_full(q);
    unlock(q);
    return res;
}

int64_t qv_async_queue_get_samples(qv_async_queue *queue)
{
    async_queue *q = queue->q;
    lock(q);
    int64_t res = q->samples_size;
    unlock(q);
    return res;
}

int qv_async_queue_get_frames(qv_async_queue *queue)
{
    async_queue *q = queue->q;
    lock(q);
    int res = q->num_frames;
    unlock(q);
    return res;
}

qv_filter *qv_async_queue_create_filter(qv_filter *parent, qv_pin_dir dir, qv_async_queue *queue)
{
    qv_assert(queue);
    bool is_in = dir == QV_PIN_IN;
    qv_filter *f = qv_filter_create(parent, is_in ? &filter_in : &filter_out);
    if (!f)
        return nullptr;
    end_priv *p = (end_priv *)f->priv;
    async_queue *q = queue->q;
    p->q = q;
    q->refcount.fetch_add(1, std::memory_order_seq_cst);
    lock(q);
    qv_filter *&slot = q->conn[is_in ? 0 : 1];
    qv_assert(!slot);
    slot = f;
    unlock(q);
    qv_filter_add_pin(f, is_in ? QV_PIN_IN : QV_PIN_OUT, is_in ? "in" : "out");
    return f;
}

void qv_async_queue_set_notifier(qv_filter *f, qv_filter *notify)
{
    qv_assert(qv_filter_get_info(f) == &filter_in);
    end_priv *p = (end_priv *)f->priv;
    if (p->notify == notify)
        return;
    p->notify = notify;
    if (notify)
        qv_filter_wakeup(notify);
}
