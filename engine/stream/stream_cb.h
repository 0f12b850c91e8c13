// Read-only stream protocols implemented by clients of the engine: the
// records a client's callbacks fill and the registry of its protocols. The
// client interface registers protocols here on behalf of its clients; until
// it exists, this registry stands in for the client registry it will keep,
// keyed by player context.
#pragma once

#include <stdbool.h>
#include <stdint.h>

struct qov_global;

#ifdef __cplusplus
extern "C" {
#endif

// The open callback's refusal that is not worth a warning.
#define QOV_ERROR_LOADING_FAILED (-13)

typedef int64_t (*qov_stream_cb_read_fn)(void *cookie, char *buf, uint64_t nbytes);
typedef int64_t (*qov_stream_cb_seek_fn)(void *cookie, int64_t offset);
typedef int64_t (*qov_stream_cb_size_fn)(void *cookie);
typedef void (*qov_stream_cb_close_fn)(void *cookie);
typedef void (*qov_stream_cb_cancel_fn)(void *cookie);

// Filled by the client's open callback; read_fn and close_fn are required.
typedef struct qov_stream_cb_info {
    void *cookie;
    qov_stream_cb_read_fn read_fn;     // bytes read, 0 at the end, negative on error
    qov_stream_cb_seek_fn seek_fn;     // negative on failure
    qov_stream_cb_size_fn size_fn;     // negative when not available
    qov_stream_cb_close_fn close_fn;
    qov_stream_cb_cancel_fn cancel_fn; // may be called from any thread
} qov_stream_cb_info;

// 0 or more: the URL is opened; negative refuses it.
typedef int (*qov_stream_cb_open_ro_fn)(void *user_data, char *uri, qov_stream_cb_info *info);

#ifdef __cplusplus
}
#endif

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
