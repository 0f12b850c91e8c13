// Helpers for tests of the client interface: a player with one handle, and
// collecting what its events and log say. Only the public interface is used.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "qov/client.h"
#include "qov/stream_cb.h"

namespace qov_client_test {

// An initialised player (unless asked otherwise) with its handle "main".
struct Player {
    qov_handle *h = nullptr;
    explicit Player(bool init = true)
    {
        h = qov_create();
        if (h && init)
            qov_initialize(h);
    }
    ~Player()
    {
        if (h)
            qov_terminate_destroy(h);
    }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;
};

// Waits until an event of the id arrives (or the timeout passes); the event,
// or null. Events of other ids are passed to skip.
template <typename F>
inline qov_event *wait_for(qov_handle *h, qov_event_id id, double timeout, F skip)
{
    for (;;) {
        qov_event *ev = qov_wait_event(h, timeout);
        if (ev->event_id == id)
            return ev;
        if (ev->event_id == QOV_EVENT_NONE)
            return nullptr;
        skip(ev);
    }
}

inline qov_event *wait_for(qov_handle *h, qov_event_id id, double timeout = 5)
{
    return wait_for(h, id, timeout, [](qov_event *) {});
}

// Drains log messages until one whose text contains the needle arrives.
inline bool wait_log(qov_handle *h, const char *needle, double timeout = 5)
{
    for (;;) {
        qov_event *ev = qov_wait_event(h, timeout);
        if (ev->event_id == QOV_EVENT_NONE)
            return false;
        if (ev->event_id == QOV_EVENT_LOG_MESSAGE &&
            strstr(((qov_event_log_message *)ev->data)->text, needle))
            return true;
    }
}

inline std::string command_result(qov_handle *h, std::vector<const char *> args, int *err = nullptr)
{
    args.push_back(nullptr);
    qov_node res = {};
    int r = qov_command_ret(h, args.data(), &res);
    if (err)
        *err = r;
    std::string s = res.format == QOV_FORMAT_STRING ? res.u.string : "";
    qov_free_node_contents(&res);
    return s;
}

}  // namespace qov_client_test
