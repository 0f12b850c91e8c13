// Read-only stream protocols implemented by clients of the engine: the
// records a client's callbacks fill, and their registration.
#pragma once

#include <stdint.h>

#include "qov/client.h"

#ifdef __cplusplus
extern "C" {
#endif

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

// 0 or more: the URL is opened; negative refuses it (QOV_ERROR_LOADING_FAILED
// without a warning).
typedef int (*qov_stream_cb_open_ro_fn)(void *user_data, char *uri, qov_stream_cb_info *info);

// Registers a protocol of the handle's player; -4 when open_fn is null, the
// name is registered already or a built-in stream handles it.
int qov_stream_cb_add_ro(qov_handle *ctx, const char *protocol, void *user_data, qov_stream_cb_open_ro_fn open_fn);

#ifdef __cplusplus
}
#endif
