// External programs started by commands: "run" (detached, never fails) and
// "subprocess" (waited for on a worker, with its output captured or logged
// and the result returned as a map).
#include <string.h>

#include <string>

#include "common/msg.h"
#include "input/cmd.h"
#include "misc/node.h"
#include "osdep/subprocess.h"
#include "player/command.h"
#include "player/command_outputs.h"
#include "player/core.h"
#include "ta/ta.h"

namespace {

// One of the child's output streams read by the player.
struct output_pipe {
    bool capture;
    int64_t limit;
    std::string data;  // captured bytes
    qv_log *log;       // lines logged when not captured
    int level;
    std::string line;
};

void on_output(void *ctx, char *data, size_t size)
{
    output_pipe *p = (output_pipe *)ctx;
    if (p->capture) {
        // The chunk that crosses the limit is kept whole; later ones dropped.
        if ((int64_t)p->data.size() < p->limit)
            p->data.append(data, size);
        return;
    }
    p->line.append(data, size);
    size_t nl;
    while ((nl = p->line.find('\n')) != std::string::npos || (size == 0 && !p->line.empty())) {
        size_t end = nl == std::string::npos ? p->line.size() : nl;
        qv_msg(p->log, p->level, "%.*s\n", (int)end, p->line.c_str());
        p->line.erase(0, nl == std::string::npos ? end : end + 1);
    }
}

// The child's fd as the parent's src_fd (-1: the null device unless a
// callback is added).
qv_subprocess_fd child_fd(int fd, int src_fd)
{
    qv_subprocess_fd res = {};
    res.fd = fd;
    res.src_fd = src_fd;
    return res;
}

void on_stdin_written(void *ctx)
{
    bstr *buf = (bstr *)ctx;
    buf->len = 0;
}

void add_byte_array(qov_node *map, const char *key, const std::string &data)
{
    qov_node *n = node_map_add(map, key, QOV_FORMAT_BYTE_ARRAY);
    n->u.ba->data = ta_xmemdup(n->u.ba, data.data(), data.size());
    n->u.ba->size = data.size();
}

struct subprocess_args {
    char **args;
    bool playback_only;
    int64_t capture_size;
    bool capture_stdout, capture_stderr, detach;
    char **env;
    const char *stdin_data;
    bool passthrough_stdin;
};

subprocess_args read_args(qv_cmd_ctx *cmd)
{
    return subprocess_args{
        .args = cmd->args[0].v.o.str_list,
        .playback_only = cmd->args[1].v.o.bool_,
        .capture_size = cmd->args[2].v.o.int64,
        .capture_stdout = cmd->args[3].v.o.bool_,
        .capture_stderr = cmd->args[4].v.o.bool_,
        .detach = cmd->args[5].v.o.bool_,
        .env = cmd->args[6].v.o.str_list,
        .stdin_data = cmd->args[7].v.o.str,
        .passthrough_stdin = cmd->args[8].v.o.bool_,
    };
}

} // namespace

void cmd_run(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    char **args = ta_xnew_array(nullptr, char *, cmd->num_args + 1);
    for (int n = 0; n < cmd->num_args; n++)
        args[n] = cmd->args[n].v.o.str;
    args[cmd->num_args] = nullptr;
    qv_msg_flush_status_line(qvctx->log, true);
    qv_subprocess_opts opts = {};
    opts.exe = args[0];
    opts.args = args;
    opts.detach = true;
    for (int fd = 0; fd < 3; fd++)
        opts.fds[opts.num_fds++] = child_fd(fd, fd);
    qv_subprocess_result res;
    qv_subprocess(qvctx->log, &opts, &res);
    ta_free(args);
    cmd->success = true;
}

void cmd_subprocess(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    subprocess_args a = read_args(cmd);
    if (!a.args || !a.args[0]) {
        QV_ERR(qvctx->log, "program name missing\n");
        cmd->success = false;
        return;
    }
    bool has_stdin = a.stdin_data && a.stdin_data[0];
    if (has_stdin && a.passthrough_stdin) {
        QV_ERR(qvctx->log, "both stdin_data and passthrough_stdin set\n");
        cmd->success = false;
        return;
    }
    qv_log *log = qv_log_new(nullptr, qvctx->log, cmd->cmd->sender ? cmd->cmd->sender : "subprocess");
    if (cmd->abort) {
        pthread_mutex_lock(&qvctx->abort_lock);
        cmd->abort->coupled_to_playback = a.playback_only;
        qv_abort_recheck_locked(qvctx, cmd->abort);
        pthread_mutex_unlock(&qvctx->abort_lock);
    }

    output_pipe out = {.capture = a.capture_stdout, .limit = a.capture_size, .data = {}, .log = log,
                       .level = QV_MSGL_INFO, .line = {}};
    output_pipe err = {.capture = a.capture_stderr, .limit = a.capture_size, .data = {}, .log = log,
                       .level = QV_MSGL_ERR, .line = {}};
    bstr stdin_buf = bstr0(has_stdin ? a.stdin_data : "");
    qv_subprocess_opts opts = {};
    opts.exe = a.args[0];
    opts.args = a.args;
    opts.env = a.env && a.env[0] ? a.env : nullptr;
    opts.cancel = cmd->abort ? cmd->abort->cancel : nullptr;
    opts.detach = a.detach;
    qv_subprocess_fd in = child_fd(0, a.passthrough_stdin ? 0 : -1);
    if (has_stdin) {
        in.on_write = on_stdin_written;
        in.on_write_ctx = &stdin_buf;
        in.write_buf = &stdin_buf;
    }
    opts.fds[opts.num_fds++] = in;
    output_pipe *pipes[2] = {&out, &err};
    for (int n = 0; n < 2; n++) {
        int fd = n + 1;
        qv_subprocess_fd f = child_fd(fd, fd);
        if (!a.detach || pipes[n]->capture) {
            f = child_fd(fd, -1);
            f.on_read = on_output;
            f.on_read_ctx = pipes[n];
        }
        opts.fds[opts.num_fds++] = f;
    }

    qv_core_unlock(qvctx);
    qv_subprocess_result res = {};
    qv_subprocess2(&opts, &res);
    qv_core_lock(qvctx);

    qov_node *r = &cmd->result;
    node_init(r, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_int64(r, "status", res.error < 0 ? res.error : (int64_t)res.exit_status);
    node_map_add_flag(r, "killed_by_us", res.error == QV_SUBPROCESS_EKILLED_BY_US);
    node_map_add_string(r, "error_string", res.error < 0 ? qv_subprocess_err_str(res.error) : "");
    if (a.capture_stdout)
        add_byte_array(r, "stdout", out.data);
    if (a.capture_stderr)
        add_byte_array(r, "stderr", err.data);
    ta_free(log);
    cmd->success = true;
}
