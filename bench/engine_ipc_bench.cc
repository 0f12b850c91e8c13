// JSON IPC round trips.
//  1. A get_property request over the player's IPC socket, answered by its
//     connection thread, against a bare echo over a Unix socket whose peer is
//     a thread with the same poll/read/write loop (a wakeup pipe and the
//     socket, 128-byte reads). One client drives both; p50 and p99 of the
//     round trip as ratios (goals: p50 <= 3x, p99 <= 5x).
//  2. Pipelined requests per second: batches of 100 requests in one write.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qov/client.h"

namespace {

using Clock = std::chrono::steady_clock;

int connect_to(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    for (int n = 0; n < 200; n++) {
        if (connect(fd, (sockaddr *)&addr, sizeof(addr)) == 0)
            return fd;
        usleep(10000);
    }
    close(fd);
    return -1;
}

// Reads until count newlines arrived.
bool read_lines(int fd, int count)
{
    char buf[4096];
    while (count > 0) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0)
            return false;
        count -= (int)std::count(buf, buf + n, '\n');
    }
    return true;
}

// The echo peer: the IPC connection thread's loop, writing each line back.
void echo_peer(int fd, int stop_fd)
{
    std::string pending;
    pollfd fds[2] = {{stop_fd, POLLIN, 0}, {fd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, 0) == 0)
            poll(fds, 2, -1);
        if (fds[0].revents)
            return;
        char chunk[128];
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n <= 0)
            return;
        pending.append(chunk, n);
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl + 1);
            pending.erase(0, nl + 1);
            send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        }
    }
}

std::vector<double> round_trips(int fd, const std::string &line, int count)
{
    std::vector<double> us;
    for (int n = 0; n < count; n++) {
        auto start = Clock::now();
        if (write(fd, line.data(), line.size()) != (ssize_t)line.size() || !read_lines(fd, 1))
            break;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return us;
}

double percentile(const std::vector<double> &v, double p)
{
    return v.empty() ? 0 : v[std::min(v.size() - 1, (size_t)(p * v.size()))];
}

}  // namespace

int main()
{
    char dir[] = "/tmp/qov-ipc-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::string ipc_path = std::string(dir) + "/ipc.sock";
    qov_handle *h = qov_create();
    qov_set_option_string(h, "input-ipc-server", ipc_path.c_str());
    if (qov_initialize(h) < 0)
        return 1;
    int ipc = connect_to(ipc_path);

    int pair[2], stop[2];
    if (ipc < 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) || pipe(stop))
        return 1;
    std::thread peer(echo_peer, pair[1], stop[0]);

    const std::string request = "{\"command\": [\"get_property\", \"volume\"], \"request_id\": 1}\n";
    const int count = 5000;
    round_trips(ipc, request, 200);  // warm-up
    round_trips(pair[0], request, 200);
    std::vector<double> ipc_us = round_trips(ipc, request, count);
    std::vector<double> echo_us = round_trips(pair[0], request, count);
    double p50 = percentile(ipc_us, 0.5) / percentile(echo_us, 0.5);
    double p99 = percentile(ipc_us, 0.99) / percentile(echo_us, 0.99);
    printf("ipc get_property round trip: p50 %.1f us, p99 %.1f us; echo p50 %.1f us, p99 %.1f us\n",
           percentile(ipc_us, 0.5), percentile(ipc_us, 0.99), percentile(echo_us, 0.5), percentile(echo_us, 0.99));
    printf("ipc round trip p50 ratio: %.2f (goal <= 3)\n", p50);
    printf("ipc round trip p99 ratio: %.2f (goal <= 5)\n", p99);

    std::string batch;
    for (int n = 0; n < 100; n++)
        batch += request;
    auto start = Clock::now();
    int batches = 200;
    for (int b = 0; b < batches; b++) {
        if (write(ipc, batch.data(), batch.size()) != (ssize_t)batch.size() || !read_lines(ipc, 100))
            return 1;
    }
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    printf("ipc pipelined requests: %.0f per second\n", batches * 100 / secs);

    (void)write(stop[1], "", 1);
    peer.join();
    close(pair[0]);
    close(pair[1]);
    close(ipc);
    qov_terminate_destroy(h);
    unlink(ipc_path.c_str());
    rmdir(dir);
    return 0;
}
