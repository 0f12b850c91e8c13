// The registry of client stream protocols that the stream layer asks for
// URLs no built-in stream handles. The client interface registers protocols
// here on behalf of its clients; until it keeps them in its client registry,
// this registry stands in for it, keyed by player context.
#pragma once

#include <stdbool.h>

#include "qov/stream_cb.h"

struct qov_global;

// Registers a protocol for the player context; a protocol the engine has
// built in, or an empty name, is refused (-1); a name registered before is
// replaced. 0 on success.
int qv_streamcb_register(struct qov_global *global, const char *protocol, void *user_data,
                         qov_stream_cb_open_ro_fn open_fn);
// Finds a registered protocol by exact name.
bool qv_streamcb_lookup(struct qov_global *global, const char *protocol, void **out_user_data,
                        qov_stream_cb_open_ro_fn *out_fn);
// Drops every protocol of the player context (when it ends).
void qv_streamcb_unregister_all(struct qov_global *global);
