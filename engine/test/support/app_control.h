// Requests to a qov-app process's control socket: one line each, retried
// (generously: the machine may be busy) until the socket is there.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace qov_test {

// The answer to one request line; empty when the socket never came up.
inline std::string app_request(const std::string &socketPath, const std::string &line)
{
    for (int attempt = 0; attempt < 600; attempt++) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            std::string text = line + "\n", out;
            (void)!write(fd, text.data(), text.size());
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                out.append(buf, size_t(n));
            close(fd);
            return out;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

}  // namespace qov_test
