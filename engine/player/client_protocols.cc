// Read-only stream protocols implemented by clients: kept in the player's
// client registry under its lock, and found there by the stream layer when
// it opens a URL of such a protocol.
#include <string.h>

#include "common/global.h"
#include "player/client_internal.h"
#include "stream/stream.h"
#include "stream/stream_cb.h"
#include "ta/ta.h"

struct qv_custom_protocol {
    char *protocol;
    void *user_data;
    qov_stream_cb_open_ro_fn open_fn;
};

// Under the registry lock.
static qv_custom_protocol *find_protocol(qv_client_api *api, const char *protocol)
{
    for (int n = 0; n < api->num_custom_protocols; n++)
        if (strcmp(api->custom_protocols[n].protocol, protocol) == 0)
            return &api->custom_protocols[n];
    return nullptr;
}

int qov_stream_cb_add_ro(qov_handle *ctx, const char *protocol, void *user_data, qov_stream_cb_open_ro_fn open_fn)
{
    // A client protocol may not shadow a built-in one.
    if (!open_fn || !protocol || !protocol[0] || stream_has_proto(protocol))
        return QOV_ERROR_INVALID_PARAMETER;
    qv_client_api *api = ctx->clients;
    int res = QOV_ERROR_INVALID_PARAMETER;
    pthread_mutex_lock(&api->lock);
    if (!find_protocol(api, protocol)) {
        qv_custom_protocol entry = {
            .protocol = ta_xstrdup(api, protocol),
            .user_data = user_data,
            .open_fn = open_fn,
        };
        QV_TARRAY_APPEND(api, api->custom_protocols, api->num_custom_protocols, entry);
        res = 0;
    }
    pthread_mutex_unlock(&api->lock);
    return res;
}

bool qv_streamcb_lookup(qov_global *global, const char *protocol, void **out_user_data,
                        qov_stream_cb_open_ro_fn *out_fn)
{
    qv_client_api *api = global->client_api;
    if (!api)
        return false;
    pthread_mutex_lock(&api->lock);
    qv_custom_protocol *p = find_protocol(api, protocol);
    if (p) {
        *out_user_data = p->user_data;
        *out_fn = p->open_fn;
    }
    pthread_mutex_unlock(&api->lock);
    return p != nullptr;
}
