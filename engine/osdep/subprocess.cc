#include "osdep/subprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/msg.h"
#include "misc/qv_assert.h"
#include "misc/thread_tools.h"
#include "osdep/io.h"

extern char **environ;

const char *qv_subprocess_err_str(int num)
{
    switch (num) {
    case QV_SUBPROCESS_OK: return "success";
    case QV_SUBPROCESS_EKILLED_BY_US: return "killed";
    case QV_SUBPROCESS_EINIT: return "init";
    case QV_SUBPROCESS_EUNSUPPORTED: return "unsupported";
    case QV_SUBPROCESS_EGENERIC:
    default: return "unknown";
    }
}

// Runs between fork and exec: only async-signal-safe calls. PATH entries are
// tried in order; errors other than EACCES, ENOENT and ENOTDIR stop the search.
static void as_execvpe(const char *path, const char *file, char *const argv[], char *const envp[])
{
    if (!file[0] || strchr(file, '/')) {
        execve(file, argv, envp);
        return;
    }
    size_t flen = strlen(file);
    const char *p = path;
    for (;;) {
        const char *end = strchr(p, ':');
        size_t dlen = end ? (size_t)(end - p) : strlen(p);
        char buf[1024];
        if (dlen + 1 + flen + 1 <= sizeof(buf)) {
            memcpy(buf, p, dlen);
            buf[dlen] = '/';
            memcpy(buf + dlen + 1, file, flen + 1);
            execve(buf, argv, envp);
            if (errno != EACCES && errno != ENOENT && errno != ENOTDIR)
                return;
        }
        if (!end)
            return;
        p = end + 1;
    }
}

// Forks and executes; returns the child's pid, or 0 when it did not start.
static pid_t spawn_process(const char *path, qv_subprocess_opts *opts, int src_fds[])
{
    sigset_t sigmask, oldmask;
    sigfillset(&sigmask);
    pthread_sigmask(SIG_BLOCK, &sigmask, &oldmask);

    int p[2] = {-1, -1};
    pid_t fres = 0;
    if (qv_make_cloexec_pipe(p) < 0)
        goto done;
    // The exec's success is seen by the status pipe's read end closing.
    if (!(fcntl(p[0], F_GETFD) & FD_CLOEXEC))
        goto done;

    fres = fork();
    if (fres < 0) {
        fres = 0;
        goto done;
    }
    if (fres == 0) {
        for (int n = 1; n < 32; n++)
            signal(n, SIG_DFL);
        sigset_t empty;
        sigemptyset(&empty);
        pthread_sigmask(SIG_SETMASK, &empty, nullptr);
        for (int n = 0; n < opts->num_fds; n++) {
            if (src_fds[n] == opts->fds[n].fd) {
                int flags = fcntl(opts->fds[n].fd, F_GETFD);
                if (flags == -1 || fcntl(opts->fds[n].fd, F_SETFD, flags & ~FD_CLOEXEC) == -1)
                    goto child_failed;
            } else if (dup2(src_fds[n], opts->fds[n].fd) < 0) {
                goto child_failed;
            }
        }
        as_execvpe(path, opts->exe, opts->args, opts->env ? opts->env : environ);
    child_failed:
        char failed = 1;
        (void)!write(p[1], &failed, 1);
        _exit(1);
    }

    close(p[1]);
    p[1] = -1;
    {
        char r;
        ssize_t res;
        do {
            res = read(p[0], &r, 1);
        } while (res < 0 && errno == EINTR);
        if (res != 0) {
            // A byte or an error: the child did not start.
            waitpid(fres, nullptr, 0);
            fres = 0;
        }
    }

done:
    pthread_sigmask(SIG_SETMASK, &oldmask, nullptr);
    if (p[0] >= 0)
        close(p[0]);
    if (p[1] >= 0)
        close(p[1]);
    return fres;
}

// Starts the process in its own session and does not wait for it.
static bool spawn_detached(const char *path, qv_subprocess_opts *opts, int src_fds[])
{
    sigset_t sigmask, oldmask;
    sigfillset(&sigmask);
    pthread_sigmask(SIG_BLOCK, &sigmask, &oldmask);
    pid_t fres = fork();
    if (fres == 0) {
        setsid();
        _exit(spawn_process(path, opts, src_fds) ? 0 : 1);
    }
    pthread_sigmask(SIG_SETMASK, &oldmask, nullptr);
    if (fres < 0)
        return false;
    int status = 0;
    while (waitpid(fres, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static void ignore_sigpipe(void)
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_IGN;
    sa.sa_flags = SA_RESTART;
    sigfillset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

void qv_subprocess2(qv_subprocess_opts *opts, qv_subprocess_result *res)
{
    int status = -1;
    int comm_pipe[QV_SUBPROCESS_MAX_FDS][2];
    int src_fds[QV_SUBPROCESS_MAX_FDS];
    int devnull = -1;
    pid_t pid = 0;
    bool spawned = false;
    bool killed_by_us = false;
    int cancel_fd = -1;
    const char *path = getenv("PATH");
    if (!path)
        path = "";

    *res = qv_subprocess_result{};
    qv_assert(opts->num_fds <= QV_SUBPROCESS_MAX_FDS);
    for (int n = 0; n < opts->num_fds; n++)
        comm_pipe[n][0] = comm_pipe[n][1] = -1;

    if (opts->cancel) {
        cancel_fd = qv_cancel_get_fd(opts->cancel);
        if (cancel_fd < 0)
            goto done;
    }

    for (int n = 0; n < opts->num_fds; n++) {
        qv_assert(!(opts->fds[n].on_read && opts->fds[n].on_write));
        if (opts->fds[n].on_read && qv_make_cloexec_pipe(comm_pipe[n]) < 0)
            goto done;
        if (opts->fds[n].on_write || opts->fds[n].write_buf) {
            qv_assert(opts->fds[n].on_write && opts->fds[n].write_buf);
            if (qv_make_cloexec_pipe(comm_pipe[n]) < 0)
                goto done;
            // The child reads: swap the ends. Writes take only what the pipe
            // has room for, so that the child's output is served meanwhile.
            int tmp = comm_pipe[n][0];
            comm_pipe[n][0] = comm_pipe[n][1];
            comm_pipe[n][1] = tmp;
            fcntl(comm_pipe[n][0], F_SETFL, fcntl(comm_pipe[n][0], F_GETFL) | O_NONBLOCK);
            ignore_sigpipe();
        }
    }

    devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull < 0)
        goto done;

    for (int n = 0; n < opts->num_fds; n++) {
        if (opts->fds[n].src_fd >= 0) {
            src_fds[n] = opts->fds[n].src_fd;
        } else if (comm_pipe[n][1] >= 0) {
            src_fds[n] = comm_pipe[n][1];
        } else {
            src_fds[n] = devnull;
        }
    }

    if (opts->detach) {
        spawned = spawn_detached(path, opts, src_fds);
    } else {
        pid = spawn_process(path, opts, src_fds);
        spawned = pid != 0;
    }

    for (int n = 0; n < opts->num_fds; n++) {
        if (comm_pipe[n][1] >= 0)
            close(comm_pipe[n][1]);
        comm_pipe[n][1] = -1;
    }
    close(devnull);
    devnull = -1;

    while (spawned) {
        struct pollfd fds[QV_SUBPROCESS_MAX_FDS + 1];
        int map_fds[QV_SUBPROCESS_MAX_FDS + 1];
        int num_fds = 0;
        for (int n = 0; n < opts->num_fds; n++) {
            if (comm_pipe[n][0] >= 0) {
                map_fds[num_fds] = n;
                fds[num_fds++] = {comm_pipe[n][0], (short)(opts->fds[n].on_read ? POLLIN : POLLOUT), 0};
            }
        }
        if (!num_fds)
            break;
        if (cancel_fd >= 0) {
            map_fds[num_fds] = -1;
            fds[num_fds++] = {cancel_fd, POLLIN, 0};
        }
        if (poll(fds, num_fds, -1) < 0 && errno != EINTR)
            break;
        bool stop = false;
        for (int idx = 0; idx < num_fds && !stop; idx++) {
            if (!fds[idx].revents)
                continue;
            int n = map_fds[idx];
            if (n < 0) {
                if (pid)
                    kill(pid, SIGKILL);
                killed_by_us = true;
                stop = true;
                break;
            }
            qv_subprocess_fd *fd = &opts->fds[n];
            if (fd->on_read) {
                char buf[4096];
                ssize_t r = read(comm_pipe[n][0], buf, sizeof(buf));
                if (r < 0 && errno == EINTR)
                    continue;
                fd->on_read(fd->on_read_ctx, buf, r > 0 ? r : 0);
                if (r <= 0) {
                    close(comm_pipe[n][0]);
                    comm_pipe[n][0] = -1;
                }
            } else {
                if (!fd->write_buf->len)
                    fd->on_write(fd->on_write_ctx);
                if (!fd->write_buf->len) {
                    close(comm_pipe[n][0]);
                    comm_pipe[n][0] = -1;
                    continue;
                }
                ssize_t r = write(comm_pipe[n][0], fd->write_buf->start, fd->write_buf->len);
                if (r < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (r < 0) {
                    close(comm_pipe[n][0]);
                    comm_pipe[n][0] = -1;
                    continue;
                }
                *fd->write_buf = bstr_cut(*fd->write_buf, (int)r);
            }
        }
        if (stop)
            break;
    }

    if (pid) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

done:
    for (int n = 0; n < opts->num_fds; n++) {
        for (int i = 0; i < 2; i++) {
            if (comm_pipe[n][i] >= 0)
                close(comm_pipe[n][i]);
        }
    }
    if (devnull >= 0)
        close(devnull);

    if (!spawned || (pid && WIFEXITED(status) && WEXITSTATUS(status) == 127)) {
        res->error = QV_SUBPROCESS_EINIT;
    } else if (pid && WIFEXITED(status)) {
        res->error = QV_SUBPROCESS_OK;
        res->exit_status = WEXITSTATUS(status);
    } else if (opts->detach) {
        res->error = QV_SUBPROCESS_OK;
    } else if (killed_by_us) {
        res->error = QV_SUBPROCESS_EKILLED_BY_US;
    } else {
        res->error = QV_SUBPROCESS_EGENERIC;
    }
}

void qv_subprocess(struct qv_log *log, qv_subprocess_opts *opts, qv_subprocess_result *res)
{
    qv_msg(log, QV_MSGL_V, "Starting subprocess: [%s", opts->args[0]);
    for (int n = 1; opts->args[n]; n++)
        qv_msg(log, QV_MSGL_V, ", %s", opts->args[n]);
    qv_msg(log, QV_MSGL_V, "]\n");
    qv_subprocess2(opts, res);
    if (res->error < 0) {
        int lev = res->error == QV_SUBPROCESS_EKILLED_BY_US ? QV_MSGL_V : QV_MSGL_ERR;
        qv_msg(log, lev, "Subprocess failed: %s\n", qv_subprocess_err_str(res->error));
    }
}
