// A media key through the system's remote command centre to the property
// change it causes, against a client's qov_command of the same command to
// the same change, in one run (goal: at most 1.5x). The keys are bound
// with "keybind": PAUSEONLY sets pause, PLAYONLY clears it.
#include <sim/media_player.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "qov/client.h"

namespace {

// Waits for the change of "pause" to `want`; false on a time-out.
bool wait_pause(qov_handle *h, int want)
{
    for (;;) {
        qov_event *ev = qov_wait_event(h, 5);
        if (ev->event_id == QOV_EVENT_NONE)
            return false;
        if (ev->event_id != QOV_EVENT_PROPERTY_CHANGE)
            continue;
        auto *p = (qov_event_property *)ev->data;
        if (p->format == QOV_FORMAT_FLAG && strcmp(p->name, "pause") == 0 && *(int *)p->data == want)
            return true;
    }
}

// Seconds per change, best of `rounds` runs of n alternating changes.
double per_change(qov_handle *h, const std::function<void(bool pause)> &send, int n, int rounds)
{
    double best = 1e9;
    for (int r = 0; r < rounds; r++) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; i++) {
            bool pause = i % 2 == 0;
            send(pause);
            if (!wait_pause(h, pause)) {
                fprintf(stderr, "no property change\n");
                return -1;
            }
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n);
    }
    return best;
}

}  // namespace

int main()
{
    qov_handle *h = qov_create();
    qov_set_option_string(h, "vo", "null");
    qov_set_option_string(h, "ao", "null");
    qov_set_option_string(h, "input-media-keys", "yes");
    qov_set_option_string(h, "pause", "no");
    qov_initialize(h);
    qov_command_string(h, "keybind PAUSEONLY \"set pause yes\"");
    qov_command_string(h, "keybind PLAYONLY \"set pause no\"");
    qov_observe_property(h, 0, "pause", QOV_FORMAT_FLAG);
    wait_pause(h, 0);
    const int n = 2000, rounds = 5;
    double client = per_change(h, [&](bool pause) { qov_command_string(h, pause ? "set pause yes" : "set pause no"); },
                               n, rounds);
    double remote = per_change(h, [](bool pause) {
        qrb::sim::media_player::Fire(pause ? "pauseCommand" : "playCommand");
    }, n, rounds);
    qov_terminate_destroy(h);
    if (client <= 0 || remote <= 0)
        return 1;
    printf("client qov_command to the change:   %10.2f us\n", client * 1e6);
    printf("remote command to the change:       %10.2f us\n", remote * 1e6);
    printf("ratio remote / client:              %10.2f   (goal <= 1.5)\n", remote / client);
    return 0;
}
