// Client protocols for stream tests: a player whose client registry is
// attached to the test's global, so that the protocols its handle adds are
// the ones the stream layer finds.
#pragma once

#include "common/global.h"
#include "player/client_internal.h"
#include "qov/client.h"
#include "qov/stream_cb.h"

namespace qov_test {

struct ClientProtocols {
    qov_global *global;
    qov_handle *h = qov_create();

    explicit ClientProtocols(qov_global *g) : global(g) { global->client_api = h->clients; }
    ~ClientProtocols() { detach(); }
    ClientProtocols(const ClientProtocols &) = delete;
    ClientProtocols &operator=(const ClientProtocols &) = delete;

    int add(const char *protocol, void *user_data, qov_stream_cb_open_ro_fn open_fn)
    {
        return qov_stream_cb_add_ro(h, protocol, user_data, open_fn);
    }
    // Detaches the registry and ends the player, with its protocols.
    void detach()
    {
        if (!h)
            return;
        global->client_api = nullptr;
        qov_terminate_destroy(h);
        h = nullptr;
    }
};

} // namespace qov_test
