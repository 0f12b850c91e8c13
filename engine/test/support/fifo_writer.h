// Writes a text into a FIFO from a thread of its own once a reader has it
// open, so a test can read the FIFO like a file. A reader that never comes
// leaves the text unwritten after the wait instead of blocking the test.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace qov_test {

struct FifoWriter {
    std::thread thread;
    bool wrote = false;

    FifoWriter(const std::string &path, const std::string &text)
    {
        signal(SIGPIPE, SIG_IGN);
        thread = std::thread([this, path, text] {
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            int fd = -1;
            // Opening for writing without blocking fails until a reader is there.
            while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (fd < 0)
                return;
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            wrote = write(fd, text.data(), text.size()) == (ssize_t)text.size();
            close(fd);
        });
    }
    ~FifoWriter() { join(); }
    void join()
    {
        if (thread.joinable())
            thread.join();
    }
};

} // namespace qov_test
