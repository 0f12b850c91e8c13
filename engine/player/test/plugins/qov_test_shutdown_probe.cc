// A native plug-in for the shutdown-order tests: it waits for the player's
// shutdown event, then tries to connect to the IPC socket named by
// QOV_TEST_PROBE_SOCKET and appends "shutdown connect <0|errno>" to the file
// named by QOV_TEST_PROBE_OUT, so a test sees which services still run
// while the clients are being shut down.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "qov/client.h"

static int connect_result(const char *path)
{
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof(addr.sun_path))
        return ENAMETOOLONG;
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return errno;
    int r = connect(fd, (struct sockaddr *)&addr, sizeof(addr)) == 0 ? 0 : errno;
    close(fd);
    return r;
}

extern "C" {
__attribute__((visibility("default"))) qov_event *(*pfn_qov_wait_event)(qov_handle *, double);

__attribute__((visibility("default"))) int qov_open_cplugin(qov_handle *h)
{
    const char *out = getenv("QOV_TEST_PROBE_OUT");
    const char *sock = getenv("QOV_TEST_PROBE_SOCKET");
    if (!out || !sock || !pfn_qov_wait_event)
        return 1;
    for (;;) {
        qov_event *ev = pfn_qov_wait_event(h, -1);
        if (ev->event_id == QOV_EVENT_SHUTDOWN)
            break;
    }
    int r = connect_result(sock);
    FILE *f = fopen(out, "a");
    if (!f)
        return 1;
    fprintf(f, "shutdown connect %d\n", r);
    fclose(f);
    return 0;
}
}
