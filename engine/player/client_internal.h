// The records behind client handles, shared by the client interface's files.
#pragma once

#include <pthread.h>

#include <atomic>

#include "options/m_option.h"
#include "player/client.h"

struct qv_log_buffer;
struct qv_custom_protocol;

#define QV_MAX_EVENTS 1000
#define QV_CLIENT_NAME_LEN 64

struct qv_client_api {
    struct QVContext *qvctx;
    pthread_mutex_t lock;
    qov_handle **clients;
    int num_clients;
    bool shutting_down;
    bool terminator_claimed;
    bool core_may_end;
    uint64_t client_list_version;
    int64_t last_client_id;
    // Read-only stream protocols the clients registered, by name.
    struct qv_custom_protocol *custom_protocols;
    int num_custom_protocols;
    void *render_context;
};

struct observed_property {
    qov_handle *client = {};
    char *name = {};
    int id = {};
    uint64_t event_mask = {};
    uint64_t reply_userdata = {};
    qov_format format = {};
    const struct m_option *type = {}; // null for format none
    int refcount = {};
    uint64_t change_count = {};
    uint64_t value_ts = {};
    bool value_valid = {};
    union m_option_value value = {};
    uint64_t value_ret_ts = {};
    union m_option_value value_ret = {};
    bool waiting_for_hook = {};
};

struct qov_handle {
    char name[QV_CLIENT_NAME_LEN];
    struct qv_log *log;
    struct QVContext *qvctx;
    struct qv_client_api *clients;
    int64_t id;

    qov_event cur_event;
    qov_event_property cur_property_event;
    struct observed_property *cur_property;

    pthread_mutex_t lock;

    pthread_mutex_t wakeup_lock;
    pthread_cond_t wakeup;
    // Written under wakeup_lock; read without it only to skip a wakeup that
    // is pending anyway.
    std::atomic<bool> wakeup_pending;
    void (*wakeup_cb)(void *d);
    void *wakeup_cb_ctx;
    int wakeup_pipe[2];

    uint64_t event_mask;
    // Set under the handle lock; the reader looks at it without the lock.
    std::atomic<bool> wakeup_requested;
    // The event ring. Its positions count the events ever written and read
    // (a slot is the count modulo QV_MAX_EVENTS): senders write under the
    // handle lock, the reader takes plain events under read_lock alone, so
    // that a sender and the reader do not take one lock by turns per event.
    qov_event *events;
    // Each side keeps the other's count as last seen and looks again only
    // when the ring seems full (senders) or empty (the reader); each side's
    // fields are on cache lines of their own.
    char ring_apart[64];
    std::atomic<uint64_t> events_written;
    uint64_t read_seen; // handle lock held
    char senders_apart[64];
    std::atomic<uint64_t> events_read;
    uint64_t written_seen;     // read lock held
    pthread_mutex_t read_lock; // taken first, by qov_wait_event
    char reader_apart[64];
    int reserved_events;
    int async_reads_in_progress;
    bool ring_overflowed;
    bool destroying;
    bool hook_waiting;

    struct observed_property **properties;
    int num_properties;
    bool has_pending_properties;
    bool property_changes_found;
    int property_cursor;
    uint64_t property_event_masks;
    uint64_t observation_version;

    bool has_waited;
    bool is_weak;
    // Made by the embedding program or a native plug-in in this process (not
    // an IPC connection or a run script): may name memory and descriptors.
    bool in_process;

    struct qv_log_buffer *messages;
    int log_buffer_level;
};

static inline qov_event qv_make_event(int id, int error, uint64_t reply_userdata, void *data)
{
    qov_event ev;
    ev.event_id = (qov_event_id)id;
    ev.error = error;
    ev.reply_userdata = reply_userdata;
    ev.data = data;
    return ev;
}

// Under the handle lock: appends an event (payload copied or handed over as
// the event kind requires); -1 when the ring has no room.
int qv_client_append_event(qov_handle *ctx, qov_event *event, bool copy);
// Under the handle lock: the full send rules (observer marks, mask, overflow).
int qv_client_send_event_locked(qov_handle *ctx, qov_event *event);
void qv_client_wakeup(qov_handle *ctx);
// Under the handle lock: wakes qov_wait_async_requests after a request ended.
void qv_client_notify_request_done(qov_handle *ctx);
// Reserves one reply slot (handle lock taken inside); -1 when none is free.
int qv_client_reserve_reply(qov_handle *ctx);
// Reserves a reply slot and queues fn(req) to the core thread; without a
// slot the request is freed and -1 returned.
int qv_client_queue_request(qov_handle *ctx, void (*fn)(void *req), void *req);
// Under the handle lock: fills the reserved slot with a reply.
void qv_client_send_reply(qov_handle *ctx, uint64_t reply_userdata, int event, int error, void *data);
// Frees the payload of the event last returned.
void qv_client_free_cur_event(qov_handle *ctx);
// Frees an event payload of the given kind.
void qv_client_free_event_data(int event, void *data);
// The value type of a client format, or null when it has none.
const struct m_option *qv_client_format_type(int format);
// Property change delivery inside qov_wait_event; true when one was found.
bool qv_client_gen_property_change(qov_handle *ctx);
// The hook barrier; true when the hook at the head of the ring must wait.
bool qv_client_hook_must_wait(qov_handle *ctx);
bool qv_client_gen_log_message(qov_handle *ctx);
void qv_client_drop_observations(qov_handle *ctx);
// The client code of a property result and of an option result.
int qv_client_property_error(int r);
int qv_client_option_error(int r);
// Reads a property as a client request does (core lock held).
int qv_client_read_property(struct QVContext *qvctx, const char *name, int format, void *data);
