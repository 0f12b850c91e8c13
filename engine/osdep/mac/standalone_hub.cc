// The hub's part in stand-alone mode as this build has it: the bridge
// functions keep the player's input context, keep the client handle "mac"
// when the front end's application runs (destroying it otherwise, as in
// library mode), and create the windowed video back end at the output's
// pre-initialisation. The library-mode hub replaces the bridge functions;
// it then answers the questions of standalone_hub.h.
#include "osdep/mac/standalone_hub.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <dispatch/dispatch.h>

#include "osdep/mac/app_bridge.h"
#include "osdep/mac/app_menu_bar.h"
#include "osdep/mac/vadidoz.h"
#include "qov/client.h"
#include "video/out/render_context.h"

namespace {

struct Hub {
    std::mutex lock;
    std::condition_variable input_ready;
    qv_input_ctx *input = nullptr;
    qov_handle *client = nullptr;
    VadidOZ *backend = nullptr;
    MenuBar *menu = nullptr;
    standalone_mac_opts mac_opts;
};

Hub &hub()
{
    static Hub *h = new Hub;
    return *h;
}

std::atomic<bool> is_application{false};

} // namespace

bool standalone_hub_is_application(void) { return is_application; }
void standalone_hub_set_application(bool value) { is_application = value; }

bool standalone_hub_is_bundle(void)
{
    const char *v = getenv("QOVBUNDLE");
    return v && strcmp(v, "true") == 0;
}

qv_input_ctx *standalone_hub_input(void)
{
    std::lock_guard<std::mutex> g(hub().lock);
    return hub().input;
}

void standalone_hub_wait_input(void)
{
    std::unique_lock<std::mutex> g(hub().lock);
    hub().input_ready.wait(g, [] { return hub().input != nullptr; });
}

standalone_mac_opts standalone_hub_mac_opts(void)
{
    std::lock_guard<std::mutex> g(hub().lock);
    return hub().mac_opts;
}

void standalone_hub_set_mac_opts(const standalone_mac_opts &opts)
{
    std::lock_guard<std::mutex> g(hub().lock);
    hub().mac_opts = opts;
}

void cocoa_set_input_context(struct qv_input_ctx *input_context)
{
    std::lock_guard<std::mutex> g(hub().lock);
    hub().input = input_context;
    hub().input_ready.notify_all();
}

// The front end's handle takes part in the player's life like any client:
// its events are read on the main queue, and the shutdown event ends it.
static void drain_client(void *)
{
    qov_handle *h = hub().client;
    while (h) {
        qov_event *e = qov_wait_event(h, 0);
        if (!e || e->event_id == QOV_EVENT_NONE)
            return;
        if (e->event_id == QOV_EVENT_SHUTDOWN) {
            std::lock_guard<std::mutex> g(hub().lock);
            qov_destroy(h);
            hub().client = nullptr;
            return;
        }
    }
}

static void client_wakeup(void *) { dispatch_async_f(dispatch_get_main_queue(), nullptr, drain_client); }

void cocoa_set_qov_handle(struct qov_handle *ctx)
{
    if (!standalone_hub_is_application()) {
        qov_destroy(ctx);
        return;
    }
    {
        std::lock_guard<std::mutex> g(hub().lock);
        hub().client = ctx;
    }
    qov_set_wakeup_callback(ctx, client_wakeup, nullptr);
    client_wakeup(nullptr);
    dispatch_sync_f(dispatch_get_main_queue(), nullptr, [](void *) {
        const char *home = getenv("HOME");
        MenuBar *menu = new MenuBar(standalone_hub_is_bundle(), standalone_hub_mac_opts().menu_shortcuts,
                                    home ? home : "");
        std::lock_guard<std::mutex> g(hub().lock);
        hub().menu = menu;
    });
}

MenuBar *standalone_hub_menu(void)
{
    std::lock_guard<std::mutex> g(hub().lock);
    return hub().menu;
}

// Creates the back end once, on the main queue, over a new client handle
// "vadidoz"; the caller (the output's thread) waits.
void cocoa_init_cocoa_cb(void)
{
    if (!standalone_hub_is_application())
        return;
    dispatch_sync_f(dispatch_get_main_queue(), nullptr, [](void *) {
        Hub &h = hub();
        std::unique_lock<std::mutex> g(h.lock);
        if (h.backend || !h.client)
            return;
        qov_handle *client = qov_create_client(h.client, "vadidoz");
        g.unlock();
        if (!client)
            return;
        VadidOZ *backend = new VadidOZ(client);
        g.lock();
        h.backend = backend;
    });
}
