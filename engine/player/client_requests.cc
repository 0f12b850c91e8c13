// What a client handle asks of the player: initialisation, options,
// properties and commands, synchronously under the core lock or queued to
// the core thread and answered by reply events.
#include <math.h>
#include <string.h>

#include "common/global.h"
#include "common/msg.h"
#include "input/cmd.h"
#include "misc/dispatch.h"
#include "misc/node.h"
#include "misc/thread_tools.h"
#include "options/m_config_frontend.h"
#include "options/m_property.h"
#include "options/parse_configfile.h"
#include "player/client_internal.h"
#include "player/command.h"
#include "player/core.h"
#include "ta/ta.h"

int qov_initialize(qov_handle *ctx)
{
    QVContext *qvctx = ctx->qvctx;
    qv_dispatch_lock(qvctx->dispatch);
    int r = qvctx->initialized ? -1 : qv_initialize(qvctx, nullptr);
    qv_dispatch_unlock(qvctx->dispatch);
    qv_wakeup_core(qvctx);
    return r == 0 ? 0 : QOV_ERROR_INVALID_PARAMETER;
}

int qov_set_option(qov_handle *ctx, const char *name, qov_format format, void *data)
{
    const m_option *type = qv_client_format_type(format);
    if (!type || format == QOV_FORMAT_OSD_STRING)
        return QOV_ERROR_OPTION_FORMAT;
    qov_node tmp;
    qov_node *node = (qov_node *)data;
    if (format != QOV_FORMAT_NODE) {
        tmp.format = format;
        memcpy(&tmp.u, data, type->type->size);
        node = &tmp;
    }
    QVContext *qvctx = ctx->qvctx;
    qv_dispatch_lock(qvctx->dispatch);
    int err = m_config_set_option_node(qvctx->option_config, bstr0(name), node, 0);
    qv_dispatch_unlock(qvctx->dispatch);
    return qv_client_option_error(err);
}

int qov_set_option_string(qov_handle *ctx, const char *name, const char *data)
{
    return qov_set_option(ctx, name, QOV_FORMAT_STRING, &data);
}

int qov_load_config_file(qov_handle *ctx, const char *filename)
{
    QVContext *qvctx = ctx->qvctx;
    qv_dispatch_lock(qvctx->dispatch);
    bool ok = m_config_parse_config_file(qvctx->option_config, qvctx->global, filename, nullptr, 0);
    qv_dispatch_unlock(qvctx->dispatch);
    return ok ? 0 : QOV_ERROR_INVALID_PARAMETER;
}

// A synchronous command: waits for its completion.
struct sync_command {
    qv_waiter waiter;
    qov_node *result;
};

static void sync_command_done(qv_cmd_ctx *cmd)
{
    sync_command *sc = (sync_command *)cmd->on_completion_priv;
    if (sc->result && cmd->success) {
        *sc->result = cmd->result;
        cmd->result = (qov_node){};
    }
    qv_waiter_wakeup(&sc->waiter, cmd->success ? 0 : (uintptr_t)1);
}

static int run_client_command(qov_handle *ctx, qv_cmd *cmd, qov_node *res)
{
    if (!cmd)
        return QOV_ERROR_INVALID_PARAMETER;
    QVContext *qvctx = ctx->qvctx;
    if (!qvctx->initialized) {
        qv_cmd_free(cmd);
        return QOV_ERROR_UNINITIALIZED;
    }
    cmd->sender = ctx->name;
    qv_dispatch_lock(qvctx->dispatch);
    if (cmd->flags & QV_ASYNC_CMD) {
        run_command(qvctx, cmd, nullptr, nullptr, nullptr);
        qv_dispatch_unlock(qvctx->dispatch);
        return 0;
    }
    qv_abort_entry *abort = nullptr;
    if (cmd->def->can_abort) {
        abort = ta_xnew(nullptr, qv_abort_entry);
        abort->client = ctx;
    }
    sync_command sc = {.waiter = QV_WAITER_INITIALIZER, .result = res};
    run_command(qvctx, cmd, abort, sync_command_done, &sc);
    qv_dispatch_unlock(qvctx->dispatch);
    return qv_waiter_wait(&sc.waiter) ? QOV_ERROR_COMMAND : 0;
}

int qov_command(qov_handle *ctx, const char **args)
{
    return run_client_command(ctx, qv_input_parse_cmd_strv(ctx->log, args), nullptr);
}

int qov_command_ret(qov_handle *ctx, const char **args, qov_node *result)
{
    return run_client_command(ctx, qv_input_parse_cmd_strv(ctx->log, args), result);
}

int qov_command_node(qov_handle *ctx, qov_node *args, qov_node *result)
{
    return run_client_command(ctx, qv_input_parse_cmd_node(ctx->log, args), result);
}

int qov_command_string(qov_handle *ctx, const char *args)
{
    return run_client_command(ctx, qv_input_parse_cmd_str(ctx->log, bstr0(args), ctx->name), nullptr);
}

struct async_command {
    QVContext *qvctx;
    qv_cmd *cmd;
    qov_handle *client;
    uint64_t reply_userdata;
};

static void async_command_done(qv_cmd_ctx *cmd)
{
    async_command *req = (async_command *)cmd->on_completion_priv;
    qov_event_command *data = ta_xnew(nullptr, qov_event_command);
    data->result = cmd->result;
    cmd->result = (qov_node){};
    pthread_mutex_lock(&req->client->lock);
    qv_client_send_reply(req->client, req->reply_userdata, QOV_EVENT_COMMAND_REPLY,
                         cmd->success ? 0 : QOV_ERROR_COMMAND, data);
    pthread_mutex_unlock(&req->client->lock);
    ta_free(req);
}

static void run_async_on_core(void *p)
{
    async_command *req = (async_command *)p;
    qv_cmd *cmd = req->cmd;
    req->cmd = nullptr;
    ta_set_parent(cmd, nullptr);
    qv_abort_entry *abort = nullptr;
    if (cmd->def->can_abort) {
        abort = ta_xnew(nullptr, qv_abort_entry);
        abort->client = req->client;
        abort->client_work_type = QOV_EVENT_COMMAND_REPLY;
        abort->client_work_id = req->reply_userdata;
    }
    run_command(req->qvctx, cmd, abort, async_command_done, req);
}

static int run_async_cmd(qov_handle *ctx, uint64_t ud, qv_cmd *cmd)
{
    if (!cmd)
        return QOV_ERROR_INVALID_PARAMETER;
    if (!ctx->qvctx->initialized) {
        qv_cmd_free(cmd);
        return QOV_ERROR_UNINITIALIZED;
    }
    cmd->sender = ctx->name;
    async_command *req = ta_xnew(nullptr, async_command);
    *req = (async_command){.qvctx = ctx->qvctx, .cmd = cmd, .client = ctx, .reply_userdata = ud};
    ta_set_parent(cmd, req);
    return qv_client_queue_request(ctx, run_async_on_core, req);
}

int qov_command_async(qov_handle *ctx, uint64_t ud, const char **args)
{
    return run_async_cmd(ctx, ud, qv_input_parse_cmd_strv(ctx->log, args));
}

int qov_command_node_async(qov_handle *ctx, uint64_t ud, qov_node *args)
{
    return run_async_cmd(ctx, ud, qv_input_parse_cmd_node(ctx->log, args));
}

void qov_abort_async_command(qov_handle *ctx, uint64_t reply_userdata)
{
    QVContext *qvctx = ctx->qvctx;
    pthread_mutex_lock(&qvctx->abort_lock);
    for (int n = 0; n < qvctx->num_abort_list; n++) {
        qv_abort_entry *abort = qvctx->abort_list[n];
        if (abort->client == ctx && abort->client_work_type == QOV_EVENT_COMMAND_REPLY &&
            abort->client_work_id == reply_userdata)
            qv_abort_trigger_locked(qvctx, abort);
    }
    pthread_mutex_unlock(&qvctx->abort_lock);
}

int qov_hook_add(qov_handle *ctx, uint64_t reply_userdata, const char *name, int priority)
{
    QVContext *qvctx = ctx->qvctx;
    qv_dispatch_lock(qvctx->dispatch);
    qv_hook_add(qvctx, ctx->name, ctx->id, name, reply_userdata, priority);
    qv_dispatch_unlock(qvctx->dispatch);
    return 0;
}

int qov_hook_continue(qov_handle *ctx, uint64_t id)
{
    QVContext *qvctx = ctx->qvctx;
    qv_dispatch_lock(qvctx->dispatch);
    int r = qv_hook_continue(qvctx, ctx->id, id);
    qv_dispatch_unlock(qvctx->dispatch);
    return r;
}
