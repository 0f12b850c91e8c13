// Hooks: clients hold the player at named points until they continue; the
// handlers of one hook run one at a time in priority order.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "player/client.h"
#include "player/command.h"
#include "player/core.h"
#include "ta/ta.h"

struct qv_hook_handler {
    char *client = {};
    int64_t client_id = {};
    char *type = {};
    uint64_t user_id = {};
    int priority = {};
    int64_t seq = {};
    bool active = {};
};

static int compare_hook(const void *pa, const void *pb)
{
    const qv_hook_handler *a = *(qv_hook_handler *const *)pa, *b = *(qv_hook_handler *const *)pb;
    if (a->priority != b->priority)
        return a->priority < b->priority ? -1 : 1;
    return a->seq < b->seq ? -1 : (a->seq > b->seq);
}

void qv_hook_add(QVContext *qvctx, const char *client, int64_t client_id, const char *name, uint64_t user_id,
                 int pri)
{
    command_ctx *cmd = qvctx->command_ctx;
    qv_hook_handler *h = ta_xnew(cmd, qv_hook_handler);
    *h = (qv_hook_handler){
        .client = ta_xstrdup(h, client),
        .client_id = client_id,
        .type = ta_xstrdup(h, name),
        .user_id = user_id,
        .priority = pri,
        .seq = ++cmd->hook_seq,
    };
    QV_TARRAY_APPEND(cmd, cmd->hooks, cmd->num_hooks, h);
    qsort(cmd->hooks, cmd->num_hooks, sizeof(cmd->hooks[0]), compare_hook);
}

static void remove_hook(command_ctx *cmd, int index)
{
    ta_free(cmd->hooks[index]);
    memmove(&cmd->hooks[index], &cmd->hooks[index + 1], (cmd->num_hooks - index - 1) * sizeof(cmd->hooks[0]));
    cmd->num_hooks--;
}

// Activates the next handler of the hook from index on.
static void run_next_hook_handler(QVContext *qvctx, const char *type, int index)
{
    command_ctx *cmd = qvctx->command_ctx;
    while (index < cmd->num_hooks) {
        qv_hook_handler *h = cmd->hooks[index];
        if (strcmp(h->type, type) != 0) {
            index++;
            continue;
        }
        QV_VERBOSE(qvctx->log, "Running hook: %s/%s\n", h->client, type);
        h->active = true;
        qov_event_hook *ev = ta_xnew(nullptr, qov_event_hook);
        ev->name = ta_xstrdup(ev, type);
        ev->id = (uint64_t)h->seq;
        char name[32];
        snprintf(name, sizeof(name), "@%lld", (long long)h->client_id);
        if (qv_client_send_event(qvctx, name, h->user_id, QOV_EVENT_HOOK, ev) >= 0)
            return;
        bool exists = qv_client_id_exists(qvctx, h->client_id);
        qv_msg(qvctx->log, exists ? QV_MSGL_WARN : QV_MSGL_V, "Failed sending hook command %s/%s. Removing hook.\n",
               h->client, type);
        remove_hook(cmd, index);
        qv_wakeup_core(qvctx);
    }
    qv_wakeup_core(qvctx);
}

void qv_hook_start(QVContext *qvctx, char *type)
{
    run_next_hook_handler(qvctx, type, 0);
}

int qv_hook_continue(QVContext *qvctx, int64_t client_id, uint64_t id)
{
    command_ctx *cmd = qvctx->command_ctx;
    for (int n = 0; n < cmd->num_hooks; n++) {
        qv_hook_handler *h = cmd->hooks[n];
        if (h->client_id == client_id && (uint64_t)h->seq == id) {
            if (!h->active)
                break;
            h->active = false;
            char *type = ta_xstrdup(nullptr, h->type);
            run_next_hook_handler(qvctx, type, n + 1);
            ta_free(type);
            return 0;
        }
    }
    QV_ERR(qvctx->log, "invalid hook API usage\n");
    return QOV_ERROR_INVALID_PARAMETER;
}

bool qv_hook_test_completion(QVContext *qvctx, char *type)
{
    command_ctx *cmd = qvctx->command_ctx;
    for (int n = 0; n < cmd->num_hooks; n++) {
        qv_hook_handler *h = cmd->hooks[n];
        if (strcmp(h->type, type) != 0 || !h->active)
            continue;
        if (qv_client_id_exists(qvctx, h->client_id))
            return false;
        QV_WARN(qvctx->log, "client removed during hook handling\n");
        int64_t client_id = h->client_id;
        uint64_t seq = (uint64_t)h->seq;
        qv_hook_continue(qvctx, client_id, seq);
        for (int i = 0; i < cmd->num_hooks; i++) {
            if (cmd->hooks[i]->client_id == client_id && (uint64_t)cmd->hooks[i]->seq == seq) {
                remove_hook(cmd, i);
                break;
            }
        }
        return false;
    }
    return true;
}

void qv_hooks_free(QVContext *qvctx)
{
    command_ctx *cmd = qvctx->command_ctx;
    while (cmd && cmd->num_hooks)
        remove_hook(cmd, cmd->num_hooks - 1);
}
