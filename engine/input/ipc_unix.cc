// The IPC listener on a Unix socket and the connection threads.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "input/ipc.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "options/path.h"
#include "osdep/io.h"
#include "osdep/threads.h"
#include "player/client.h"
#include "ta/ta.h"

struct qv_ipc_ctx {
    struct qv_log *log = nullptr;
    struct qv_client_api *client_api = nullptr;
    char *path = nullptr;
    pthread_t thread = {};
    int death_pipe[2] = {-1, -1};
};

namespace {

struct client_arg {
    struct qv_log *log;
    qov_handle *client;
    char *client_name;
    int fd;
    bool close_client_fd;
    bool quit_on_close;
    bool writable;
};

// Sends all of text; false on a failure that ends the connection.
bool ipc_write_str(client_arg *arg, const char *buf)
{
    size_t count = strlen(buf);
    while (count > 0) {
        ssize_t rc = send(arg->fd, buf, count, MSG_NOSIGNAL);
        if (rc <= 0) {
            if (rc == 0)
                return false;
            if (errno == EBADF || errno == ENOTSOCK) {
                arg->writable = false;
                return true;
            }
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        count -= rc;
        buf += rc;
    }
    return true;
}

// Consumes every complete line of buf; false when a write failed.
bool handle_lines(client_arg *arg, bstr *buf, char **storage)
{
    while (bstrchr(*buf, '\n') >= 0) {
        char *reply = qv_ipc_consume_next_command(arg->client, nullptr, buf);
        bool ok = !reply || !arg->writable || ipc_write_str(arg, reply);
        ta_free(reply);
        if (!ok) {
            QV_ERR(arg->log, "Write error (%s)\n", strerror(errno));
            return false;
        }
    }
    // Keep the unconsumed rest at the start of the storage.
    memmove(*storage, buf->start, buf->len);
    buf->start = (unsigned char *)*storage;
    return true;
}

const char too_long_reply[] = "{\"request_id\":0,\"error\":\"invalid parameter\"}\n";

// A line longer than the limit is dropped up to its newline and answered
// once; memory stays bounded.
bool drop_overlong(client_arg *arg, bstr *buf, bool *skipping)
{
    if (!*skipping && buf->len <= QV_IPC_MAX_LINE)
        return true;
    int nl = bstrchr(*buf, '\n');
    if (!*skipping) {
        QV_ERR(arg->log, "Request line too long, discarded.\n");
        *skipping = true;
    }
    if (nl < 0) {
        buf->len = 0;
        return true;
    }
    *buf = bstr_cut(*buf, nl + 1);
    *skipping = false;
    return !arg->writable || ipc_write_str(arg, too_long_reply);
}

bool drain_events(client_arg *arg)
{
    while (qov_event *event = qov_wait_event(arg->client, 0)) {
        if (event->event_id == QOV_EVENT_NONE)
            return true;
        if (event->event_id == QOV_EVENT_SHUTDOWN)
            return false;
        if (!arg->writable)
            continue;
        char *line = qv_json_encode_event(event);
        if (!line) {
            QV_ERR(arg->log, "Encoding error\n");
            // A request is still answered; any other event ends the connection.
            line = qv_json_encode_unsupported_reply(event);
            if (!line)
                return false;
        }
        bool ok = ipc_write_str(arg, line);
        ta_free(line);
        if (!ok) {
            QV_ERR(arg->log, "Write error (%s)\n", strerror(errno));
            return false;
        }
    }
    return true;
}

void client_loop(client_arg *arg, int pipe_fd)
{
    char *storage = nullptr;
    size_t capacity = 0;
    bstr buf = {};
    bool skipping = false;
    struct pollfd fds[2] = {{pipe_fd, POLLIN, 0}, {arg->fd, POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        int rc = poll(fds, 2, 0);
        if (rc == 0)
            rc = poll(fds, 2, -1);
        if (rc < 0) {
            QV_ERR(arg->log, "Poll error\n");
            continue;
        }
        if (fds[0].revents & POLLIN) {
            qv_flush_wakeup_pipe(pipe_fd);
            if (!drain_events(arg))
                break;
        }
        if (!fds[1].revents)
            continue;
        bool end = false;
        for (;;) {
            char chunk[128];
            ssize_t n = read(arg->fd, chunk, sizeof(chunk));
            if (n == 0) {
                QV_VERBOSE(arg->log, "Client disconnected\n");
                end = true;
                break;
            }
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                if (errno == EINTR)
                    continue;
                QV_ERR(arg->log, "Read error (%s)\n", strerror(errno));
                end = true;
                break;
            }
            // The storage grows by doubling and only a chunk with a newline
            // is looked through for lines, so a long line costs linear time.
            if (buf.len + n + 1 > capacity) {
                capacity = QV_MAX(capacity * 2, buf.len + n + 1);
                storage = (char *)ta_xrealloc_size(nullptr, storage, capacity);
            }
            memcpy(storage + buf.len, chunk, n);
            buf = (bstr){(unsigned char *)storage, buf.len + n};
            bool has_line = memchr(chunk, '\n', n) != nullptr;
            if (!drop_overlong(arg, &buf, &skipping) || (has_line && !handle_lines(arg, &buf, &storage))) {
                end = true;
                break;
            }
        }
        if (end)
            break;
    }
    if (buf.len)
        QV_WARN(arg->log, "Ignoring unterminated command on disconnect.\n");
    ta_free(storage);
}

void *client_thread(void *p)
{
    client_arg *arg = (client_arg *)p;
    signal(SIGPIPE, SIG_IGN);
    char *tname = ta_xasprintf(nullptr, "ipc/%s", arg->client_name);
    qv_thread_set_name(tname);
    ta_free(tname);
    int pipe_fd = qov_get_wakeup_pipe(arg->client);
    if (pipe_fd < 0) {
        QV_ERR(arg->log, "Could not get wakeup pipe\n");
    } else {
        QV_VERBOSE(arg->log, "Client connected\n");
        fcntl(arg->fd, F_SETFL, fcntl(arg->fd, F_GETFL) | O_NONBLOCK);
        client_loop(arg, pipe_fd);
    }
    if (arg->close_client_fd)
        close(arg->fd);
    if (arg->quit_on_close)
        qov_terminate_destroy(arg->client);
    else
        qov_destroy(arg->client);
    ta_free(arg);
    return nullptr;
}

bool start_client(struct qv_client_api *api, qov_handle *client, const char *name, int fd, bool close_fd,
                  bool quit_on_close)
{
    // A handle the caller passed in stays the caller's when this fails.
    bool created = !client;
    if (created)
        client = qv_new_client(api, name);
    if (!client) {
        if (close_fd)
            close(fd);
        return false;
    }
    client_arg *arg = ta_xnew(nullptr, client_arg);
    *arg = (client_arg){
        .log = qv_client_get_log(client),
        .client = client,
        .client_name = ta_xstrdup(arg, qov_client_name(client)),
        .fd = fd,
        .close_client_fd = close_fd,
        .quit_on_close = quit_on_close,
        .writable = true,
    };
    pthread_t t;
    if (pthread_create(&t, nullptr, client_thread, arg)) {
        if (created)
            qov_destroy(client);
        if (close_fd)
            close(fd);
        ta_free(arg);
        return false;
    }
    pthread_detach(t);
    return true;
}

// Only a connection from the player's own user is served.
bool peer_is_own_user(struct qv_log *log, int fd)
{
    struct ucred cred;
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid())
        return true;
    QV_ERR(log, "Refusing IPC client of another user.\n");
    return false;
}

// Binds the listening socket; -1 after logging the failure.
int bind_listener(qv_ipc_ctx *ctx)
{
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    size_t path_len = strlen(ctx->path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || path_len >= 103) {
        QV_ERR(ctx->log, "Could not create IPC socket\n");
        if (fd >= 0)
            close(fd);
        return -1;
    }
    fchmod(fd, 0600);
    bool abstract = ctx->path[0] == '@';
    memcpy(addr.sun_path, ctx->path, path_len);
    socklen_t addr_len = offsetof(struct sockaddr_un, sun_path) + path_len;
    if (abstract) {
        addr.sun_path[0] = '\0';
    } else {
        // Only a socket left behind is replaced; any other file stays.
        struct stat st;
        if (lstat(ctx->path, &st) == 0 && S_ISSOCK(st.st_mode))
            unlink(ctx->path);
        addr_len += 1;
    }
    if (bind(fd, (struct sockaddr *)&addr, addr_len) < 0) {
        QV_ERR(ctx->log, "Could not bind IPC socket\n");
        close(fd);
        return -1;
    }
    if (!abstract)
        chmod(ctx->path, 0600);
    if (listen(fd, 10) < 0) {
        QV_ERR(ctx->log, "Could not listen on IPC socket\n");
        close(fd);
        return -1;
    }
    QV_VERBOSE(ctx->log, "Listening to IPC socket.\n");
    return fd;
}

void *ipc_thread(void *p)
{
    qv_ipc_ctx *ctx = (qv_ipc_ctx *)p;
    qv_thread_set_name("ipc/socket");
    QV_VERBOSE(ctx->log, "Starting IPC master\n");
    int fd = bind_listener(ctx);
    if (fd < 0)
        return nullptr;
    int client_num = 0;
    struct pollfd fds[2] = {{ctx->death_pipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        if (poll(fds, 2, -1) < 0) {
            QV_ERR(ctx->log, "Poll error\n");
            continue;
        }
        if (fds[0].revents & POLLIN)
            break;
        if (!(fds[1].revents & POLLIN))
            continue;
        int client_fd = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client_fd < 0) {
            QV_ERR(ctx->log, "Could not accept IPC client\n");
            break;
        }
        if (!peer_is_own_user(ctx->log, client_fd)) {
            close(client_fd);
            continue;
        }
        char *name = ta_xasprintf(nullptr, "ipc-%d", client_num++);
        start_client(ctx->client_api, nullptr, name, client_fd, true, false);
        ta_free(name);
    }
    close(fd);
    return nullptr;
}

// "fd://N": N decimal, hexadecimal with 0x or octal with a leading 0, below
// 2^31 and nothing after it; -1 otherwise.
int parse_client_fd(const char *text)
{
    bstr s = bstr0(text);
    if (!bstr_eatstart(&s, bstr0("fd://")) || !s.len)
        return -1;
    bstr rest;
    long long v = bstrtoll(s, &rest, 0);
    if (rest.len || v < 0 || v >= (1LL << 31))
        return -1;
    return (int)v;
}

}  // namespace

bool qv_ipc_start_anon_client(struct qv_client_api *client_api, qov_handle *h, int *out_fd)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair))
        return false;
    if (!start_client(client_api, h, qov_client_name(h), pair[0], true, false)) {
        close(pair[1]);
        return false;
    }
    *out_fd = pair[1];
    return true;
}

struct qv_ipc_ctx *qv_init_ipc(struct qv_client_api *client_api, struct qov_global *global)
{
    QVOpts *opts = (QVOpts *)qv_get_config_group(nullptr, global, &qv_opt_root);
    qv_ipc_ctx *ctx = ta_xnew(nullptr, qv_ipc_ctx);
    ctx->death_pipe[0] = ctx->death_pipe[1] = -1;
    ctx->log = qv_log_new(ctx, global->log, "ipc");
    ctx->client_api = client_api;
    ctx->path = qv_get_user_path(ctx, global, opts->ipc_path);
    if (opts->ipc_client && opts->ipc_client[0]) {
        int fd = parse_client_fd(opts->ipc_client);
        if (fd < 0)
            QV_ERR(ctx->log, "Invalid IPC client argument: '%s'\n", opts->ipc_client);
        else
            start_client(client_api, nullptr, "ipc", fd, false, true);
    }
    ta_free(opts);
    if (!ctx->path || !ctx->path[0] || qv_make_wakeup_pipe(ctx->death_pipe) < 0 ||
        pthread_create(&ctx->thread, nullptr, ipc_thread, ctx)) {
        for (int n = 0; n < 2; n++) {
            if (ctx->death_pipe[n] >= 0)
                close(ctx->death_pipe[n]);
        }
        ta_free(ctx);
        return nullptr;
    }
    return ctx;
}

void qv_uninit_ipc(struct qv_ipc_ctx *ctx)
{
    if (!ctx)
        return;
    (void)write(ctx->death_pipe[1], "", 1);
    pthread_join(ctx->thread, nullptr);
    close(ctx->death_pipe[0]);
    close(ctx->death_pipe[1]);
    ta_free(ctx);
}
