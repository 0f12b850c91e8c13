// Runs a helper program on a new pseudo-terminal that is its controlling
// terminal, so that "/dev/tty", window sizes and foreground checks are real.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qov_test {

struct PtyChild {
    pid_t pid = -1;
    int master = -1;
    int events = -1; // read end of the helper's descriptor 3

    // Reads the terminal's output until the helper closes it (or a generous
    // limit passes, so that a broken helper cannot hang the suite).
    std::string read_all_output()
    {
        std::string out;
        for (;;) {
            pollfd pfd = {master, POLLIN, 0};
            if (poll(&pfd, 1, 20000) <= 0)
                break;
            char buf[4096];
            ssize_t n = read(master, buf, sizeof(buf));
            if (n <= 0)
                break; // EIO once the slave side is closed
            out.append(buf, n);
        }
        return out;
    }

    // The next line the helper wrote to descriptor 3, without "\n"; empty
    // when it ended or nothing came within the limit.
    std::string read_event()
    {
        std::string line;
        for (;;) {
            size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return line;
            }
            pollfd pfd = {events, POLLIN, 0};
            if (poll(&pfd, 1, 20000) <= 0)
                return "";
            char buf[512];
            ssize_t n = read(events, buf, sizeof(buf));
            if (n <= 0)
                return "";
            pending.append(buf, n);
        }
    }

    void write_input(const std::string &bytes)
    {
        ssize_t n = write(master, bytes.data(), bytes.size());
        (void)n;
    }

    // Waits for the helper; exit status, or 128 + signal.
    int wait()
    {
        int st = 0;
        if (waitpid(pid, &st, 0) != pid)
            return -1;
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }

    ~PtyChild()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            close(master);
        if (events >= 0)
            close(events);
    }

    std::string pending;
};

// Starts argv[0] as session leader on a new terminal of cols x rows cells
// (and xpixel x ypixel pixels); the terminal's output is not post-processed,
// so the bytes read from the master are exactly those written. With
// exact_input, bytes typed on the master reach the program unchanged too (no
// CR translation, flow control or signal characters).
inline bool spawn_on_pty(PtyChild &child, const std::vector<std::string> &argv, int cols, int rows,
                         int xpixel = 0, int ypixel = 0, bool exact_input = false)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) || unlockpt(master))
        return false;
    const char *slave_name = ptsname(master);
    if (!slave_name)
        return false;
    std::string slave_path = slave_name;
    struct winsize ws = {};
    ws.ws_col = cols;
    ws.ws_row = rows;
    ws.ws_xpixel = xpixel;
    ws.ws_ypixel = ypixel;
    ioctl(master, TIOCSWINSZ, &ws);

    int ev[2];
    if (pipe2(ev, O_CLOEXEC))
        return false;

    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        setsid();
        int slave = open(slave_path.c_str(), O_RDWR);
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) < 0)
            _exit(126);
        struct termios tio;
        tcgetattr(slave, &tio);
        tio.c_oflag &= ~OPOST;
        if (exact_input) {
            tio.c_iflag &= ~(ICRNL | IXON);
            tio.c_lflag &= ~(ISIG | IEXTEN);
        }
        tcsetattr(slave, TCSANOW, &tio);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        dup2(ev[1], 3);
        if (slave > 3)
            close(slave);
        execv(args[0], args.data());
        _exit(127);
    }
    close(ev[1]);
    child.pid = pid;
    child.master = master;
    child.events = ev[0];
    return true;
}

}  // namespace qov_test
