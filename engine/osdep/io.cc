#include "osdep/io.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

bool qv_set_cloexec(int fd)
{
    if (fd < 0)
        return true;
    int flags = fcntl(fd, F_GETFD);
    if (flags == -1)
        return false;
    return fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != -1;
}

int qv_make_cloexec_pipe(int pipes[2])
{
    if (pipe(pipes) != 0) {
        pipes[0] = pipes[1] = -1;
        return -1;
    }
    for (int i = 0; i < 2; i++)
        qv_set_cloexec(pipes[i]);
    return 0;
}

int qv_make_wakeup_pipe(int pipes[2])
{
    if (qv_make_cloexec_pipe(pipes) < 0)
        return -1;
    for (int i = 0; i < 2; i++) {
        int val = fcntl(pipes[i], F_GETFL) | O_NONBLOCK;
        fcntl(pipes[i], F_SETFL, val);
    }
    return 0;
}

void qv_flush_wakeup_pipe(int pipe_end)
{
    char buf[100];
    (void)!read(pipe_end, buf, sizeof(buf));
}

int qv_poll(struct pollfd *fds, int num_fds, int64_t timeout_ns)
{
    if (timeout_ns > 100000 && timeout_ns < 1000000)
        timeout_ns = 1000000;
    int64_t timeout_ms = timeout_ns > 0 ? timeout_ns / 1000000 : timeout_ns;
    if (timeout_ms > INT32_MAX)
        timeout_ms = INT32_MAX;
    if (timeout_ms < -1)
        timeout_ms = -1;
    return poll(fds, num_fds, (int)timeout_ms);
}

int polldev(struct pollfd fds[], nfds_t num_fds, int timeout)
{
    fd_set readfds, writefds;
    FD_ZERO(&readfds);
    FD_ZERO(&writefds);
    int maxfd = 0;
    for (nfds_t i = 0; i < num_fds; i++) {
        struct pollfd *fd = &fds[i];
        if (fd->fd < 0 || fd->fd >= FD_SETSIZE)
            continue;
        if (fd->events & POLLIN)
            FD_SET(fd->fd, &readfds);
        if (fd->events & POLLOUT)
            FD_SET(fd->fd, &writefds);
        if (fd->fd > maxfd)
            maxfd = fd->fd;
    }
    struct timeval tv = {timeout / 1000, (timeout % 1000) * 1000};
    int ret = select(maxfd + 1, &readfds, &writefds, nullptr, timeout == -1 ? nullptr : &tv);
    if (ret < 0)
        return ret;
    for (nfds_t i = 0; i < num_fds; i++) {
        struct pollfd *fd = &fds[i];
        fd->revents = 0;
        if (fd->fd < 0 || fd->fd >= FD_SETSIZE)
            continue;
        if (FD_ISSET(fd->fd, &readfds))
            fd->revents |= POLLIN;
        if (FD_ISSET(fd->fd, &writefds))
            fd->revents |= POLLOUT;
    }
    return ret;
}
