// The event ring of a client handle: sending, reserved reply slots,
// overflow, waiting, and the three ways a client is woken (condition,
// callback, pipe).
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "common/common.h"
#include "misc/qv_assert.h"
#include "common/msg.h"
#include "misc/dispatch.h"
#include "osdep/io.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "player/client_internal.h"
#include "player/core.h"
#include "ta/ta.h"

qov_handle *find_client(qv_client_api *api, const char *name);

// Names by event id; ids without a name are invalid.
static const char *const event_table[] = {
    "none", "shutdown", "log-message", "get-property-reply",
    "set-property-reply", "command-reply", "start-file", "end-file",
    "file-loaded", nullptr, nullptr, "idle",
    nullptr, nullptr, "tick", nullptr,
    "client-message", "video-reconfig", "audio-reconfig", nullptr,
    "seek", "playback-restart", "property-change", nullptr,
    "event-queue-overflow", "hook",
};

const char *qov_event_name(qov_event_id event)
{
    if ((unsigned)event >= QV_ARRAY_SIZE(event_table))
        return nullptr;
    return event_table[event];
}

void qv_client_free_event_data(int event, void *data)
{
    if (event == QOV_EVENT_COMMAND_REPLY && data)
        qov_free_node_contents(&((qov_event_command *)data)->result);
    ta_free(data);
}

void qv_client_free_cur_event(qov_handle *ctx)
{
    // A property change points at the handle's own record.
    if (ctx->cur_event.data != &ctx->cur_property_event)
        qv_client_free_event_data(ctx->cur_event.event_id, ctx->cur_event.data);
    ctx->cur_event = (qov_event){};
}

// A copy of the payload that the event kind carries (none for the others).
static void *dup_event_data(int event, void *data)
{
    switch (event) {
    case QOV_EVENT_START_FILE:
        return ta_xmemdup(nullptr, data, sizeof(qov_event_start_file));
    case QOV_EVENT_END_FILE:
        return ta_xmemdup(nullptr, data, sizeof(qov_event_end_file));
    case QOV_EVENT_CLIENT_MESSAGE: {
        qov_event_client_message *src = (qov_event_client_message *)data;
        qov_event_client_message *dst = ta_xnew(nullptr, qov_event_client_message);
        dst->num_args = src->num_args;
        dst->args = ta_xnew_array(dst, const char *, src->num_args);
        for (int n = 0; n < src->num_args; n++)
            dst->args[n] = ta_xstrdup(dst->args, src->args[n]);
        return dst;
    }
    default:
        qv_assert(!data);
        return nullptr;
    }
}

// The pipe is non-blocking: a full pipe already says "wake up".
static void write_wakeup_byte(int fd)
{
    char zero = 0;
    (void)!write(fd, &zero, 1);
}

void qv_client_wakeup(qov_handle *ctx)
{
    // A pending wakeup makes the client look at everything queued so far.
    if (ctx->wakeup_pending.load(std::memory_order_acquire))
        return;
    pthread_mutex_lock(&ctx->wakeup_lock);
    if (!ctx->wakeup_pending) {
        ctx->wakeup_pending = true;
        pthread_cond_broadcast(&ctx->wakeup);
        if (ctx->wakeup_cb)
            ctx->wakeup_cb(ctx->wakeup_cb_ctx);
        if (ctx->wakeup_pipe[0] != -1)
            write_wakeup_byte(ctx->wakeup_pipe[1]);
    }
    pthread_mutex_unlock(&ctx->wakeup_lock);
}

// Events in the ring (handle lock held), as many or more: the reader may
// have taken some since the senders last looked, as if it had not yet.
static uint64_t queued_events(qov_handle *ctx)
{
    const uint64_t written = ctx->events_written.load(std::memory_order_relaxed);
    if (written - ctx->read_seen + ctx->reserved_events >= QV_MAX_EVENTS)
        ctx->read_seen = ctx->events_read.load(std::memory_order_acquire);
    return written - ctx->read_seen;
}

int qv_client_append_event(qov_handle *ctx, qov_event *event, bool copy)
{
    if (queued_events(ctx) + ctx->reserved_events >= QV_MAX_EVENTS)
        return -1;
    qov_event ev = *event;
    if (copy)
        ev.data = dup_event_data(ev.event_id, ev.data);
    const uint64_t written = ctx->events_written.load(std::memory_order_relaxed);
    // The reader was done with the slot before events_read passed it.
    ctx->events[written % QV_MAX_EVENTS] = ev;
    ctx->events_written.store(written + 1, std::memory_order_release);
    qv_client_wakeup(ctx);
    if (ev.event_id == QOV_EVENT_SHUTDOWN)
        ctx->event_mask &= ~(UINT64_C(1) << QOV_EVENT_SHUTDOWN);
    return 0;
}

// Marks the observers whose mask holds the event (handle lock held); true
// when something became pending.
static bool mark_observers(qov_handle *ctx, int event)
{
    uint64_t bit = UINT64_C(1) << event;
    if (!(ctx->property_event_masks & bit))
        return false;
    for (int n = 0; n < ctx->num_properties; n++) {
        if (ctx->properties[n]->event_mask & bit) {
            ctx->properties[n]->change_count++;
            ctx->has_pending_properties = true;
        }
    }
    return ctx->has_pending_properties;
}

static int send_event_locked(qov_handle *ctx, qov_event *event, bool copy)
{
    if (mark_observers(ctx, event->event_id))
        qv_dispatch_adjust_timeout(ctx->qvctx->dispatch, 0);
    if (!(ctx->event_mask & (UINT64_C(1) << event->event_id)))
        return 0;
    if (ctx->ring_overflowed)
        return -1;
    int r = qv_client_append_event(ctx, event, copy);
    if (r < 0) {
        QV_ERR(ctx->log, "Too many events queued.\n");
        ctx->ring_overflowed = true;
    }
    return r;
}

int qv_client_send_event_locked(qov_handle *ctx, qov_event *event)
{
    return send_event_locked(ctx, event, true);
}

void qv_client_mark_event_observers(QVContext *qvctx, int event)
{
    qv_client_api *api = qvctx->clients;
    bool pending = false;
    pthread_mutex_lock(&api->lock);
    for (int n = 0; n < api->num_clients; n++) {
        qov_handle *ctx = api->clients[n];
        pthread_mutex_lock(&ctx->lock);
        pending |= mark_observers(ctx, event);
        pthread_mutex_unlock(&ctx->lock);
    }
    pthread_mutex_unlock(&api->lock);
    if (pending)
        qv_dispatch_adjust_timeout(qvctx->dispatch, 0);
}

void qv_client_broadcast_event(QVContext *qvctx, int event, void *data)
{
    qv_client_api *api = qvctx->clients;
    pthread_mutex_lock(&api->lock);
    for (int n = 0; n < api->num_clients; n++) {
        qov_handle *ctx = api->clients[n];
        pthread_mutex_lock(&ctx->lock);
        qov_event ev = qv_make_event(event, 0, 0, data);
        send_event_locked(ctx, &ev, true);
        pthread_mutex_unlock(&ctx->lock);
    }
    pthread_mutex_unlock(&api->lock);
}

void qv_client_broadcast_event_external(qv_client_api *api, int event, void *data)
{
    qv_client_broadcast_event(api->qvctx, event, data);
    qv_wakeup_core(api->qvctx);
}

static int send_event_named(QVContext *qvctx, const char *client_name, uint64_t reply_userdata, int event,
                            void *data, bool copy)
{
    if (!client_name) {
        qv_client_broadcast_event(qvctx, event, data);
        if (!copy)
            qv_client_free_event_data(event, data);
        return 0;
    }
    qv_client_api *api = qvctx->clients;
    int r = -1;
    pthread_mutex_lock(&api->lock);
    qov_handle *ctx = find_client(api, client_name);
    if (ctx) {
        pthread_mutex_lock(&ctx->lock);
        qov_event ev = qv_make_event(event, 0, reply_userdata, data);
        // A handed-over payload of any kind goes into the ring as it is.
        if (!copy && data && !ctx->ring_overflowed && (ctx->event_mask & (UINT64_C(1) << event))) {
            if (mark_observers(ctx, event))
                qv_dispatch_adjust_timeout(qvctx->dispatch, 0);
            r = qv_client_append_event(ctx, &ev, false);
            if (r < 0) {
                QV_ERR(ctx->log, "Too many events queued.\n");
                ctx->ring_overflowed = true;
            } else {
                data = nullptr;
            }
        } else {
            r = send_event_locked(ctx, &ev, true);
        }
        pthread_mutex_unlock(&ctx->lock);
    }
    pthread_mutex_unlock(&api->lock);
    if (!copy)
        qv_client_free_event_data(event, data);
    return r;
}

int qv_client_send_event(QVContext *qvctx, const char *client_name, uint64_t reply_userdata, int event,
                         void *data)
{
    return send_event_named(qvctx, client_name, reply_userdata, event, data, false);
}

int qv_client_send_event_dup(QVContext *qvctx, const char *client_name, int event, void *data)
{
    return send_event_named(qvctx, client_name, 0, event, data, true);
}

int qv_client_reserve_reply(qov_handle *ctx)
{
    int r = 0;
    pthread_mutex_lock(&ctx->lock);
    if (queued_events(ctx) + ctx->reserved_events >= QV_MAX_EVENTS || ctx->ring_overflowed)
        r = QOV_ERROR_EVENT_QUEUE_FULL;
    else
        ctx->reserved_events++;
    pthread_mutex_unlock(&ctx->lock);
    return r;
}

int qv_client_queue_request(qov_handle *ctx, void (*fn)(void *req), void *req)
{
    int r = qv_client_reserve_reply(ctx);
    if (r < 0) {
        ta_free(req);
        return r;
    }
    qv_dispatch_enqueue(ctx->qvctx->dispatch, fn, req);
    return 0;
}

void qv_client_send_reply(qov_handle *ctx, uint64_t reply_userdata, int event, int error, void *data)
{
    qv_assert(ctx->reserved_events > 0);
    ctx->reserved_events--;
    qov_event ev = qv_make_event(event, error, reply_userdata, data);
    qv_assert(qv_client_append_event(ctx, &ev, false) >= 0);
    qv_client_notify_request_done(ctx);
}

// The event at the head of the ring (read lock held), or null when the
// ring is empty.
static const qov_event *head_event(qov_handle *ctx)
{
    const uint64_t read = ctx->events_read.load(std::memory_order_relaxed);
    if (read == ctx->written_seen) {
        ctx->written_seen = ctx->events_written.load(std::memory_order_acquire);
        if (read == ctx->written_seen)
            return nullptr;
    }
    return &ctx->events[read % QV_MAX_EVENTS];
}

// Takes the head event into cur_event; the slot is free for senders after.
static void take_head_event(qov_handle *ctx, const qov_event *head)
{
    ctx->cur_event = *head;
    ctx->events_read.store(ctx->events_read.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Takes the head event without the handle lock when nothing else decides
// whether it is next: it is no hook (whose release depends on observation
// state) and no wakeup request waits to be answered. Property changes and
// log messages only follow an empty ring, so they are not passed over.
static bool take_plain_event(qov_handle *ctx)
{
    const qov_event *head = head_event(ctx);
    if (!head || head->event_id == QOV_EVENT_HOOK || ctx->wakeup_requested.load(std::memory_order_acquire))
        return false;
    take_head_event(ctx, head);
    return true;
}

// One pass over what the handle has to give (both locks held); true when
// cur_event was filled.
static bool next_event(qov_handle *ctx)
{
    const qov_event *head = head_event(ctx);
    if (ctx->ring_overflowed && !head) {
        ctx->ring_overflowed = false;
        ctx->cur_event.event_id = QOV_EVENT_QUEUE_OVERFLOW;
        return true;
    }
    if (head && !(head->event_id == QOV_EVENT_HOOK && qv_client_hook_must_wait(ctx))) {
        take_head_event(ctx, head);
        return true;
    }
    if (qv_client_gen_property_change(ctx))
        return true;
    return qv_client_gen_log_message(ctx);
}

qov_event *qov_wait_event(qov_handle *ctx, double timeout)
{
    pthread_mutex_lock(&ctx->read_lock);
    // The core reads the flag under the registry's lock; it is set before
    // the core is woken to look at it.
    if (!__atomic_load_n(&ctx->has_waited, __ATOMIC_ACQUIRE) &&
        !__atomic_exchange_n(&ctx->has_waited, true, __ATOMIC_ACQ_REL))
        qv_wakeup_core(ctx->qvctx);
    qv_client_free_cur_event(ctx);
    if (take_plain_event(ctx)) {
        pthread_mutex_unlock(&ctx->read_lock);
        return &ctx->cur_event;
    }
    pthread_mutex_lock(&ctx->lock);
    if (timeout < 0)
        timeout = 1e20;
    int64_t deadline = -1; // taken when the first wait begins
    for (;;) {
        if (ctx->wakeup_requested)
            deadline = 0;
        if (next_event(ctx))
            break;
        if (deadline < 0)
            deadline = qv_time_ns_add(qv_time_ns(), timeout);
        pthread_mutex_unlock(&ctx->lock);
        pthread_mutex_lock(&ctx->wakeup_lock);
        bool timed_out = false;
        if (!ctx->wakeup_pending) {
            if (deadline - qv_time_ns() > INT64_C(86400000000000))
                pthread_cond_wait(&ctx->wakeup, &ctx->wakeup_lock);
            else
                timed_out = qv_cond_timedwait_until(&ctx->wakeup, &ctx->wakeup_lock, deadline) != 0;
        }
        if (!timed_out)
            ctx->wakeup_pending = false;
        pthread_mutex_unlock(&ctx->wakeup_lock);
        pthread_mutex_lock(&ctx->lock);
        if (timed_out)
            break;
    }
    ctx->wakeup_requested = false;
    pthread_mutex_unlock(&ctx->lock);
    pthread_mutex_unlock(&ctx->read_lock);
    return &ctx->cur_event;
}

void qov_wakeup(qov_handle *ctx)
{
    pthread_mutex_lock(&ctx->lock);
    ctx->wakeup_requested = true;
    qv_client_wakeup(ctx);
    pthread_mutex_unlock(&ctx->lock);
}

void qov_set_wakeup_callback(qov_handle *ctx, void (*cb)(void *d), void *d)
{
    pthread_mutex_lock(&ctx->wakeup_lock);
    ctx->wakeup_cb = cb;
    ctx->wakeup_cb_ctx = d;
    if (cb)
        cb(d);
    pthread_mutex_unlock(&ctx->wakeup_lock);
}

int qov_get_wakeup_pipe(qov_handle *ctx)
{
    pthread_mutex_lock(&ctx->wakeup_lock);
    if (ctx->wakeup_pipe[0] == -1) {
        if (qv_make_wakeup_pipe(ctx->wakeup_pipe) >= 0)
            write_wakeup_byte(ctx->wakeup_pipe[1]);
    }
    int fd = ctx->wakeup_pipe[0];
    pthread_mutex_unlock(&ctx->wakeup_lock);
    return fd;
}

int qov_request_event(qov_handle *ctx, qov_event_id event, int enable)
{
    if (!qov_event_name(event) || enable < 0 || enable > 1)
        return QOV_ERROR_INVALID_PARAMETER;
    if (event == QOV_EVENT_SHUTDOWN && !enable)
        return QOV_ERROR_INVALID_PARAMETER;
    qv_assert(event < 64);
    pthread_mutex_lock(&ctx->lock);
    uint64_t bit = UINT64_C(1) << event;
    ctx->event_mask = enable ? ctx->event_mask | bit : ctx->event_mask & ~bit;
    if (enable && (event == QOV_EVENT_IDLE || event == QOV_EVENT_TICK))
        QV_WARN(ctx->log, "The '%s' event is deprecated and will be removed.\n", qov_event_name(event));
    pthread_mutex_unlock(&ctx->lock);
    return 0;
}

// Waits for the counters of outstanding requests to reach zero. The wakeup
// lock is taken before the handle lock is released, so a reply's broadcast
// cannot slip in before the wait; the client's pending wakeup stays as it is.
void qov_wait_async_requests(qov_handle *ctx)
{
    pthread_mutex_lock(&ctx->lock);
    while (ctx->reserved_events || ctx->async_reads_in_progress) {
        pthread_mutex_lock(&ctx->wakeup_lock);
        pthread_mutex_unlock(&ctx->lock);
        pthread_cond_wait(&ctx->wakeup, &ctx->wakeup_lock);
        pthread_mutex_unlock(&ctx->wakeup_lock);
        pthread_mutex_lock(&ctx->lock);
    }
    pthread_mutex_unlock(&ctx->lock);
}

void qv_client_notify_request_done(qov_handle *ctx)
{
    pthread_mutex_lock(&ctx->wakeup_lock);
    pthread_cond_broadcast(&ctx->wakeup);
    pthread_mutex_unlock(&ctx->wakeup_lock);
}
