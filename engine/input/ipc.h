// JSON IPC: outside programs and "run" scripts control the player over a
// Unix socket or a given descriptor, one JSON object per line.
#pragma once

#include <stdbool.h>

#include "misc/bstr.h"
#include "qov/client.h"

struct qv_client_api;
struct qv_ipc_ctx;
struct qv_log;
struct qov_global;

// Starts the "input-ipc-client" connection and the "input-ipc-server"
// listener; null when no listener runs.
struct qv_ipc_ctx *qv_init_ipc(struct qv_client_api *client_api, struct qov_global *global);
void qv_uninit_ipc(struct qv_ipc_ctx *ctx);
// Gives a script a private connection on a socket pair, whether a listener
// runs or not: the connection thread takes h over, out_fd gets the script's
// end (close-on-exec).
bool qv_ipc_start_anon_client(struct qv_client_api *client_api, qov_handle *h, int *out_fd);

// Takes one line out of buf and runs it; the reply text (under ta_parent)
// or null when none is due.
char *qv_ipc_consume_next_command(qov_handle *client, void *ta_parent, bstr *buf);
// The line of an event, or null when it cannot be encoded.
char *qv_json_encode_event(qov_event *event);
// For a command reply whose result cannot be encoded: the reply line with
// the error "not supported" and no data. Null for other events.
char *qv_json_encode_unsupported_reply(qov_event *event);

// Requests longer than this are discarded (answered with an error).
#define QV_IPC_MAX_LINE (1 << 20)
