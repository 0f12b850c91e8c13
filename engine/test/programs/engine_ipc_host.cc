// An embedding program for the IPC tests: a player made with qov_create that
// listens on the socket given as the argument, prints "ready" and runs until
// the player shuts down.
#include <stdio.h>

#include "qov/client.h"

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    qov_handle *h = qov_create();
    if (!h)
        return 3;
    qov_set_option_string(h, "idle", "yes");
    qov_set_option_string(h, "input-ipc-server", argv[1]);
    if (qov_initialize(h) < 0)
        return 4;
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        qov_event *ev = qov_wait_event(h, -1);
        if (ev->event_id == QOV_EVENT_SHUTDOWN)
            break;
    }
    qov_terminate_destroy(h);
    return 0;
}
