// What the player core and other engine parts use of the client interface:
// the registry of client handles, event delivery and property change marks.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "qov/client.h"

struct QVContext;
struct qv_client_api;
struct qv_log;
struct qov_global;

void qv_clients_init(struct QVContext *qvctx);
void qv_clients_destroy(struct QVContext *qvctx);
bool qv_clients_all_initialized(struct QVContext *qvctx);
bool qv_client_id_exists(struct QVContext *qvctx, int64_t id);
bool qv_is_shutting_down(struct QVContext *qvctx);
void qv_shutdown_clients(struct QVContext *qvctx);

qov_handle *qv_new_client(struct qv_client_api *clients, const char *name);
void qv_destroy_client(qov_handle *ctx, bool terminate);
void qv_client_set_weak(qov_handle *ctx);
void qv_client_set_in_process(qov_handle *ctx);
// The handle of that name as an identity (never dereferenced by callers),
// null when none; *in_process tells whether it lives in this process.
const void *qv_client_identity(struct QVContext *qvctx, const char *name, bool *in_process);
struct qv_log *qv_client_get_log(qov_handle *ctx);
struct qov_global *qv_client_get_global(qov_handle *ctx);
struct QVContext *qv_client_get_core(qov_handle *ctx);

// Sends to every handle, copying the payload per handle (core thread).
void qv_client_broadcast_event(struct QVContext *qvctx, int event, void *data);
// The same from another thread, then wakes the core.
void qv_client_broadcast_event_external(struct qv_client_api *api, int event, void *data);
// To the named handle ("@" and a decimal id also names one), handing the
// payload over; without a name to every handle (payload freed). 0 or -1.
int qv_client_send_event(struct QVContext *qvctx, const char *client_name, uint64_t reply_userdata, int event,
                         void *data);
int qv_client_send_event_dup(struct QVContext *qvctx, const char *client_name, int event, void *data);
// Marks observers whose change mask holds a player event (26..41) changed.
void qv_client_mark_event_observers(struct QVContext *qvctx, int event);

void qv_client_property_change(struct QVContext *qvctx, const char *name);
void qv_client_send_property_changes(struct QVContext *qvctx);

// The single render context of the player.
bool qv_set_main_render_context(struct qv_client_api *client_api, void *ctx, bool active);
