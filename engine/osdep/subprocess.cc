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

namespace {

// The parent's side of one run: the pipes (the parent's end first), the
// descriptors the child gets, and how the child ended.
struct run_state {
    int comm_pipe[QV_SUBPROCESS_MAX_FDS][2];
    int src_fds[QV_SUBPROCESS_MAX_FDS];
    int devnull = -1;
    int cancel_fd = -1;
    pid_t pid = 0;
    bool spawned = false;
    bool killed_by_us = false;
    int status = -1;
};

}  // namespace

// The cancel descriptor and the pipes the options ask for; false when one of
// them cannot be had.
static bool open_pipes(qv_subprocess_opts *opts, run_state *st)
{
    if (opts->cancel) {
        st->cancel_fd = qv_cancel_get_fd(opts->cancel);
        if (st->cancel_fd < 0)
            return false;
    }
    for (int n = 0; n < opts->num_fds; n++) {
        int *pipe_fds = st->comm_pipe[n];
        qv_assert(!(opts->fds[n].on_read && opts->fds[n].on_write));
        if (opts->fds[n].on_read && qv_make_cloexec_pipe(pipe_fds) < 0)
            return false;
        if (opts->fds[n].on_write || opts->fds[n].write_buf) {
            qv_assert(opts->fds[n].on_write && opts->fds[n].write_buf);
            if (qv_make_cloexec_pipe(pipe_fds) < 0)
                return false;
            // The child reads: swap the ends. Writes take only what the pipe
            // has room for, so that the child's output is served meanwhile.
            int tmp = pipe_fds[0];
            pipe_fds[0] = pipe_fds[1];
            pipe_fds[1] = tmp;
            fcntl(pipe_fds[0], F_SETFL, fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
            ignore_sigpipe();
        }
    }
    return true;
}

// Each child descriptor's source: the parent's own descriptor, the child's
// end of a pipe, or /dev/null; false when /dev/null cannot be opened.
static bool choose_sources(qv_subprocess_opts *opts, run_state *st)
{
    st->devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (st->devnull < 0)
        return false;
    for (int n = 0; n < opts->num_fds; n++) {
        if (opts->fds[n].src_fd >= 0) {
            st->src_fds[n] = opts->fds[n].src_fd;
        } else if (st->comm_pipe[n][1] >= 0) {
            st->src_fds[n] = st->comm_pipe[n][1];
        } else {
            st->src_fds[n] = st->devnull;
        }
    }
    return true;
}

// Starts the child, then closes the descriptors that were only for it.
static void start_child(const char *path, qv_subprocess_opts *opts, run_state *st)
{
    if (opts->detach) {
        st->spawned = spawn_detached(path, opts, st->src_fds);
    } else {
        st->pid = spawn_process(path, opts, st->src_fds);
        st->spawned = st->pid != 0;
    }
    for (int n = 0; n < opts->num_fds; n++) {
        if (st->comm_pipe[n][1] >= 0)
            close(st->comm_pipe[n][1]);
        st->comm_pipe[n][1] = -1;
    }
    close(st->devnull);
    st->devnull = -1;
}

static void close_pipe(run_state *st, int n)
{
    close(st->comm_pipe[n][0]);
    st->comm_pipe[n][0] = -1;
}

// Moves what is ready on pipe n: the child's output to on_read (closing the
// pipe at its end), or the next piece of write_buf to the child.
static void serve_pipe(qv_subprocess_opts *opts, run_state *st, int n)
{
    qv_subprocess_fd *fd = &opts->fds[n];
    int parent_end = st->comm_pipe[n][0];
    if (fd->on_read) {
        char buf[4096];
        ssize_t r = read(parent_end, buf, sizeof(buf));
        if (r < 0 && errno == EINTR)
            return;
        fd->on_read(fd->on_read_ctx, buf, r > 0 ? r : 0);
        if (r <= 0)
            close_pipe(st, n);
        return;
    }
    if (!fd->write_buf->len)
        fd->on_write(fd->on_write_ctx);
    if (!fd->write_buf->len) {
        close_pipe(st, n);
        return;
    }
    ssize_t r = write(parent_end, fd->write_buf->start, fd->write_buf->len);
    if (r < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (r < 0) {
        close_pipe(st, n);
        return;
    }
    *fd->write_buf = bstr_cut(*fd->write_buf, (int)r);
}

// Serves the pipes until all are closed, or kills the child when the cancel
// token is triggered.
static void serve_pipes(qv_subprocess_opts *opts, run_state *st)
{
    for (;;) {
        struct pollfd fds[QV_SUBPROCESS_MAX_FDS + 1];
        int map_fds[QV_SUBPROCESS_MAX_FDS + 1];
        int num_fds = 0;
        for (int n = 0; n < opts->num_fds; n++) {
            if (st->comm_pipe[n][0] >= 0) {
                map_fds[num_fds] = n;
                fds[num_fds++] = {st->comm_pipe[n][0], (short)(opts->fds[n].on_read ? POLLIN : POLLOUT), 0};
            }
        }
        if (!num_fds)
            return;
        if (st->cancel_fd >= 0) {
            map_fds[num_fds] = -1;
            fds[num_fds++] = {st->cancel_fd, POLLIN, 0};
        }
        if (poll(fds, num_fds, -1) < 0 && errno != EINTR)
            return;
        for (int idx = 0; idx < num_fds; idx++) {
            if (!fds[idx].revents)
                continue;
            if (map_fds[idx] < 0) {
                if (st->pid)
                    kill(st->pid, SIGKILL);
                st->killed_by_us = true;
                return;
            }
            serve_pipe(opts, st, map_fds[idx]);
        }
    }
}

static void close_descriptors(qv_subprocess_opts *opts, run_state *st)
{
    for (int n = 0; n < opts->num_fds; n++) {
        for (int i = 0; i < 2; i++) {
            if (st->comm_pipe[n][i] >= 0)
                close(st->comm_pipe[n][i]);
        }
    }
    if (st->devnull >= 0)
        close(st->devnull);
}

static void fill_result(const qv_subprocess_opts *opts, const run_state *st, qv_subprocess_result *res)
{
    if (!st->spawned || (st->pid && WIFEXITED(st->status) && WEXITSTATUS(st->status) == 127)) {
        res->error = QV_SUBPROCESS_EINIT;
    } else if (st->pid && WIFEXITED(st->status)) {
        res->error = QV_SUBPROCESS_OK;
        res->exit_status = WEXITSTATUS(st->status);
    } else if (opts->detach) {
        res->error = QV_SUBPROCESS_OK;
    } else if (st->killed_by_us) {
        res->error = QV_SUBPROCESS_EKILLED_BY_US;
    } else {
        res->error = QV_SUBPROCESS_EGENERIC;
    }
}

void qv_subprocess2(qv_subprocess_opts *opts, qv_subprocess_result *res)
{
    const char *path = getenv("PATH");
    if (!path)
        path = "";

    *res = qv_subprocess_result{};
    qv_assert(opts->num_fds <= QV_SUBPROCESS_MAX_FDS);
    run_state st;
    for (int n = 0; n < opts->num_fds; n++)
        st.comm_pipe[n][0] = st.comm_pipe[n][1] = -1;

    if (open_pipes(opts, &st) && choose_sources(opts, &st)) {
        start_child(path, opts, &st);
        if (st.spawned)
            serve_pipes(opts, &st);
        if (st.pid) {
            while (waitpid(st.pid, &st.status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    close_descriptors(opts, &st);

    fill_result(opts, &st, res);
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
