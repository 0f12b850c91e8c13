// "dump-cache" and "ab-loop-dump-cache": the demuxer writes its cached
// packets of a range into a file while the command waits; the core loop
// polls the dump and completes the command when it ends. One dump runs at
// a time: a new one ends the running one first.
#include "common/common.h"
#include "common/msg.h"
#include "demux/demux.h"
#include "input/cmd.h"
#include "misc/thread_tools.h"
#include "options/options.h"
#include "options/path.h"
#include "player/command.h"
#include "player/command_outputs.h"
#include "player/core.h"
#include "ta/ta.h"

namespace {

void start_dump(qv_cmd_ctx *cmd, double start, double end, const char *filename)
{
    QVContext *qvctx = cmd->qvctx;
    qv_abort_cache_dumping(qvctx);
    if (!qvctx->demuxer) {
        qv_cmd_msg(cmd, QV_MSGL_ERR, "No demuxer open.");
        cmd->success = false;
        qv_cmd_ctx_complete(cmd);
        return;
    }
    char *file = qv_get_user_path(nullptr, qvctx->global, filename);
    qv_cmd_msg(cmd, QV_MSGL_INFO, "Cache dumping started.");
    bool running = demux_cache_dump_set(qvctx->demuxer, start, end, file);
    ta_free(file);
    if (!running) {
        qv_cmd_msg(cmd, QV_MSGL_INFO, "Cache dumping stopped.");
        qv_cmd_ctx_complete(cmd);
        return;
    }
    qvctx->cache_dump_cmd = cmd;
    cache_dump_poll(qvctx);
}

} // namespace

void cache_dump_poll(QVContext *qvctx)
{
    qv_cmd_ctx *cmd = qvctx->cache_dump_cmd;
    if (!cmd)
        return;
    int status = -1;  // the file's demuxer is gone: the dump ended with it
    if (qvctx->demuxer) {
        bool cancelled = cmd->abort && qv_cancel_test(cmd->abort->cancel);
        if (cancelled)
            demux_cache_dump_set(qvctx->demuxer, 0, 0, nullptr);
        status = demux_cache_dump_get_status(qvctx->demuxer);
        // A stopped dump never stays running: it ends here either way.
        if (status > 0 && !cancelled)
            return;
        status = status > 0 ? 0 : status;
    }
    if (status < 0) {
        qv_cmd_msg(cmd, QV_MSGL_ERR, "Cache dumping stopped due to error.");
        cmd->success = false;
    } else {
        qv_cmd_msg(cmd, QV_MSGL_INFO, "Cache dumping successfully ended.");
        cmd->success = true;
    }
    qvctx->cache_dump_cmd = nullptr;
    qv_cmd_ctx_complete(cmd);
}

void qv_abort_cache_dumping(QVContext *qvctx)
{
    qv_cmd_ctx *cmd = qvctx->cache_dump_cmd;
    if (!cmd)
        return;
    if (cmd->abort)
        qv_cancel_trigger(cmd->abort->cancel);
    if (qvctx->demuxer)
        demux_cache_dump_set(qvctx->demuxer, 0, 0, nullptr);
    cache_dump_poll(qvctx);
}

void cmd_dump_cache(qv_cmd_ctx *cmd)
{
    start_dump(cmd, cmd->args[0].v.o.double_, cmd->args[1].v.o.double_, cmd->args[2].v.o.str);
}

void cmd_dump_cache_ab(qv_cmd_ctx *cmd)
{
    const double *loop = cmd->qvctx->opts->ab_loop;
    start_dump(cmd, loop[0], loop[1], cmd->args[0].v.o.str);
}
