// Streams read through a client's callbacks. The protocols live in the
// client registry of the player (the client interface registers them with
// qov_stream_cb_add_ro); the stream layer finds them here by name.
#pragma once

#include <stdbool.h>

#include "qov/stream_cb.h"

struct qov_global;

// The open callback and its user data of a protocol registered by a client
// of the player, by exact name; false when there is none.
bool qv_streamcb_lookup(struct qov_global *global, const char *protocol, void **out_user_data,
                        qov_stream_cb_open_ro_fn *out_fn);
