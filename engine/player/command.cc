// Running commands: the execution context of one command, inline, completed
// later or on a worker; abortable commands; command lists; messages.
#include "player/command.h"

#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <string.h>

#include "common/msg.h"
#include "misc/qv_assert.h"
#include "input/cmd.h"
#include "misc/thread_pool.h"
#include "options/options.h"
#include "player/client.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "ta/ta.h"

static void cmd_ctx_destroy(void *ptr)
{
    qv_cmd_ctx *ctx = (qv_cmd_ctx *)ptr;
    qov_free_node_contents(&ctx->result);
    qv_cmd_free(ctx->cmd);
}

void qv_cmd_ctx_complete(qv_cmd_ctx *cmd)
{
    cmd->completed = true;
    if (!cmd->success) {
        qov_free_node_contents(&cmd->result);
        cmd->result = (qov_node){};
    }
    if (cmd->on_completion)
        cmd->on_completion(cmd);
    if (cmd->abort)
        qv_abort_remove(cmd->qvctx, cmd->abort);
    ta_free(cmd);
}

static void run_on_worker(void *ctx)
{
    qv_cmd_ctx *cmd = (qv_cmd_ctx *)ctx;
    QVContext *qvctx = cmd->qvctx;
    qv_core_lock(qvctx);
    bool completes_later = cmd->cmd->def->exec_async;
    cmd->cmd->def->handler(cmd);
    if (!completes_later)
        qv_cmd_ctx_complete(cmd);
    qvctx->outstanding_async -= 1;
    if (!qvctx->outstanding_async && qv_is_shutting_down(qvctx))
        qv_wakeup_core(qvctx);
    qv_core_unlock(qvctx);
}

static void set_osd_flags(qv_cmd_ctx *ctx, int flags, int osd_on_seek)
{
    ctx->osd_mode = flags & QV_ON_OSD_FLAGS;
    bool auto_osd = ctx->osd_mode == QV_ON_OSD_AUTO;
    ctx->msg_osd = auto_osd || (flags & QV_ON_OSD_MSG);
    ctx->bar_osd = auto_osd || (flags & QV_ON_OSD_BAR);
    ctx->seek_msg_osd = auto_osd ? (osd_on_seek & 2) : ctx->msg_osd;
    ctx->seek_bar_osd = auto_osd ? (osd_on_seek & 1) : ctx->bar_osd;
}

// Replaces string arguments by their property expansion; false on failure.
static bool expand_args(QVContext *qvctx, qv_cmd *cmd)
{
    for (int n = 0; n < cmd->nargs; n++) {
        qv_cmd_arg *arg = &cmd->args[n];
        if (!arg->type || arg->type->type != &m_option_type_string)
            continue;
        // Every expansion, escape and "$>" begins with "$": a text without
        // one expands to itself and is kept as it is.
        if (arg->v.o.str && !strchr(arg->v.o.str, '$'))
            continue;
        char *s = qv_property_expand_string(qvctx, arg->v.o.str);
        if (!s)
            return false;
        ta_free(arg->v.o.str);
        arg->v.o.str = s;
    }
    return true;
}

void run_command(QVContext *qvctx, qv_cmd *cmd, qv_abort_entry *abort, void (*on_completion)(qv_cmd_ctx *cmd),
                 void *on_completion_priv)
{
    qv_cmd_ctx *ctx = ta_xnew(nullptr, qv_cmd_ctx);
    *ctx = (qv_cmd_ctx){
        .qvctx = qvctx,
        .cmd = cmd,
        .args = cmd->args,
        .num_args = cmd->nargs,
        .priv = cmd->def->priv,
        .abort = abort,
        .success = true,
        .completed = true,
        .on_completion = on_completion,
        .on_completion_priv = on_completion_priv,
    };
    ta_set_destructor(ctx, cmd_ctx_destroy);
    if (abort)
        ta_set_parent(abort, ctx);
    if (!ctx->abort && cmd->def->can_abort)
        ctx->abort = ta_xnew(ctx, qv_abort_entry);
    qv_assert(cmd->def->can_abort == !!ctx->abort);
    if (ctx->abort) {
        ctx->abort->coupled_to_playback |= cmd->def->abort_on_playback_end;
        qv_abort_add(qvctx, ctx->abort);
    }
    set_osd_flags(ctx, cmd->flags, qvctx->opts->osd_on_seek);
    bool noisy = cmd->def->is_noisy || (cmd->key_state & QV_CMD_KEY_MOUSE_MOVE);
    qv_cmd_dump(qvctx->log, noisy ? QV_MSGL_TRACE : QV_MSGL_DEBUG, "Run command:", cmd);

    if ((cmd->flags & QV_EXPAND_PROPERTIES) && !expand_args(qvctx, cmd)) {
        ctx->success = false;
        qv_cmd_ctx_complete(ctx);
        return;
    }
    if (cmd->def->spawn_thread) {
        qvctx->outstanding_async += 1;
        if (!qv_thread_pool_queue(qvctx->thread_pool, run_on_worker, ctx)) {
            qvctx->outstanding_async -= 1;
            ctx->success = false;
            qv_cmd_ctx_complete(ctx);
        }
        return;
    }
    // A handler that completes the command itself may have freed it.
    bool completes_later = cmd->def->exec_async;
    cmd->def->handler(ctx);
    if (!completes_later)
        qv_cmd_ctx_complete(ctx);
}

void qv_cmd_msg(qv_cmd_ctx *cmd, int msgl, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char *s = ta_vasprintf(nullptr, fmt, ap);
    va_end(ap);
    qv_msg(cmd->qvctx->log, msgl, "%s\n", s);
    // Messages that matter to the user also show on the OSD, when the
    // command's OSD mode lets them.
    if (msgl <= QV_MSGL_INFO && cmd->msg_osd)
        set_osd_msg(cmd->qvctx, 1, cmd->qvctx->opts->osd_duration, "%s", s);
    ta_free(s);
}

// The running list: the chain left to run and where completion lands.
struct list_state {
    qv_cmd_ctx *parent;
    qv_cmd *rest;
    bool current_valid;
    pthread_t current;
    bool completed_recursive;
};

static void continue_cmd_list(list_state *list);

static void on_cmd_list_sub_completion(qv_cmd_ctx *cmd)
{
    list_state *list = (list_state *)cmd->on_completion_priv;
    if (list->current_valid && pthread_equal(list->current, pthread_self()))
        list->completed_recursive = true;
    else
        continue_cmd_list(list);
}

static void continue_cmd_list(list_state *list)
{
    while (list->rest) {
        qv_cmd *sub = list->rest;
        list->rest = sub->queue_next;
        sub->queue_next = nullptr;
        ta_set_parent(sub, nullptr);
        if (sub->flags & QV_ASYNC_CMD) {
            run_command(list->parent->qvctx, sub, nullptr, nullptr, nullptr);
            continue;
        }
        list->completed_recursive = false;
        list->current_valid = true;
        list->current = pthread_self();
        run_command(list->parent->qvctx, sub, nullptr, on_cmd_list_sub_completion, list);
        list->current_valid = false;
        if (!list->completed_recursive)
            return;
    }
    qv_cmd_ctx_complete(list->parent);
}

void cmd_list(qv_cmd_ctx *cmd)
{
    list_state *list = ta_xnew(cmd, list_state);
    list->parent = cmd;
    list->rest = cmd->args[0].v.chain;
    cmd->args[0].v.chain = nullptr;
    // The chain's commands are owned by the list until each is started.
    for (qv_cmd *sub = list->rest; sub; sub = sub->queue_next)
        ta_set_parent(sub, list);
    continue_cmd_list(list);
}
