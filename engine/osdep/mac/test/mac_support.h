// Helpers for the front end's tests: the hub, the simulated system's
// controls reset, a player's input context and what it was fed.
#pragma once

#include <dispatch/main_queue_host.h>
#include <gtest/gtest.h>
#include <sim/media_player.h>
#include <sim/pasteboard.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "input/input.h"
#include "input/keycodes.h"
#include "osdep/mac/app_hub.h"
#include "osdep/mac/standalone_hub.h"
#include "player/client_internal.h"
#include "player/core.h"
#include "player/test/client_support.h"
#include "ta/ta.h"

namespace qv_mac_test {

inline qv_mac::AppHub *hub() { return qv_mac::AppHub::shared(); }

// Media keys released by the hub, the system's command centre and
// pasteboard as new, library mode.
struct SystemReset {
    SystemReset()
    {
        qv_mac::AppHub::setApplicationObject(false);
        hub()->stopRemote();
        qrb::sim::media_player::Reset();
        qrb::sim::pasteboard::Reset();
    }
    ~SystemReset()
    {
        qv_mac::AppHub::setApplicationObject(false);
        hub()->stopRemote();
        qrb::sim::media_player::Reset();
        qrb::sim::pasteboard::Reset();
    }
};

inline qv_input_ctx *input_of(qov_handle *h) { return h->qvctx->input; }

// A player (null video and audio outputs) whose front end runs as the
// stand-alone application.
inline qov_handle *start_stand_alone(std::vector<std::pair<const char *, const char *>> opts = {})
{
    qv_mac::AppHub::setApplicationObject(true);
    standalone_hub_reset_mac_opts();
    qov_handle *h = qov_create();
    qov_set_option_string(h, "vo", "null");
    qov_set_option_string(h, "ao", "null");
    for (auto [k, v] : opts)
        qov_set_option_string(h, k, v);
    qov_initialize(h);
    return h;
}

// Ends a stand-alone player while this thread, the main thread, runs the
// main queue: the front end's handle goes there at shutdown.
inline void end_stand_alone(qov_handle *h, qrb::dispatch::MainQueueRunner &runner)
{
    std::atomic<bool> done{false};
    std::thread end([&] {
        qov_terminate_destroy(h);
        done = true;
    });
    runner.RunUntil([&] { return done.load(); }, std::chrono::seconds(30));
    end.join();
}

// The key codes fed to the context since the last call (the first call
// starts the record).
inline std::vector<int> fed_keys(qv_input_ctx *ictx)
{
    qv_input_record_events(ictx, true);
    int n = 0;
    qv_input_event *ev = qv_input_take_events(ictx, nullptr, &n);
    std::vector<int> keys;
    for (int i = 0; i < n; i++)
        if (ev[i].kind == QV_INPUT_EVENT_KEY)
            keys.push_back(ev[i].code);
    ta_free(ev);
    return keys;
}

// Waits until the property's text reads `want`.
inline bool wait_property(qov_handle *h, const char *name, const std::string &want, double timeout = 10)
{
    for (int i = 0; i < timeout * 100; i++) {
        char *v = qov_get_property_string(h, name);
        bool ok = v && want == v;
        qov_free(v);
        if (ok)
            return true;
        usleep(10000);
    }
    return false;
}

}  // namespace qv_mac_test
