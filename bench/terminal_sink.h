// Where the terminal output benchmarks write: a pipe or a pseudo-terminal
// whose other end a thread drains (as a terminal reads what it is sent), or
// /dev/null; and standard output pointed at one for a while.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

namespace terminal_sink {

enum class Kind { Pipe, Pty, Null };

struct Sink {
    int write_fd = -1; // the side the output writes to
    int read_fd = -1;  // the side the drain thread reads, -1 for /dev/null
    std::thread drain;
    size_t *drained; // bytes read, counted by the drain thread, final once the sink ends

    explicit Sink(Kind kind, size_t *drained) : drained(drained)
    {
        *drained = 0;
        if (kind == Kind::Null) {
            write_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        } else if (kind == Kind::Pipe) {
            int p[2];
            if (pipe2(p, O_CLOEXEC) == 0) {
                read_fd = p[0];
                write_fd = p[1];
            }
        } else {
            open_pty();
        }
        if (write_fd < 0) {
            perror("terminal sink");
            exit(1);
        }
        if (read_fd >= 0)
            drain = std::thread([this] { drain_all(); });
    }

    // A raw pseudo-terminal, so that the bytes pass unchanged.
    void open_pty()
    {
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) || unlockpt(master))
            return;
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0)
            return;
        termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        read_fd = master;
        write_fd = slave;
    }

    // Reads until the writing side is closed (end of file, or EIO on a pty).
    void drain_all()
    {
        static char buf[1 << 16];
        for (;;) {
            ssize_t n = read(read_fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            *drained += (size_t)n;
        }
    }

    ~Sink()
    {
        close(write_fd);
        if (drain.joinable())
            drain.join();
        if (read_fd >= 0)
            close(read_fd);
    }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;
};

// Standard output goes to the sink until this ends.
struct StdoutTo {
    int saved;

    explicit StdoutTo(const Sink &sink)
    {
        fflush(stdout);
        saved = dup(STDOUT_FILENO);
        dup2(sink.write_fd, STDOUT_FILENO);
    }
    ~StdoutTo()
    {
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    StdoutTo(const StdoutTo &) = delete;
    StdoutTo &operator=(const StdoutTo &) = delete;
};

// Writes all bytes; stops at the first error, as the outputs do.
inline void write_all(int fd, const char *data, size_t len)
{
    for (size_t done = 0; done < len;) {
        ssize_t n = write(fd, data + done, len - done);
        if (n > 0)
            done += (size_t)n;
        else if (n == 0 || errno != EINTR)
            return;
    }
}

}  // namespace terminal_sink
