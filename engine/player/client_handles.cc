// Client handles: the player's registry, creating, naming and destroying
// handles, the core thread, and the player's end when the last strong
// handle goes or a handle asks to terminate.
#include <errno.h>
#include <stdio.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/common.h"
#include "misc/qv_assert.h"
#include "common/global.h"
#include "common/msg.h"
#include "input/input.h"
#include "misc/dispatch.h"
#include "misc/thread_tools.h"
#include "options/m_config_profiles.h"
#include "options/options.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "player/client_internal.h"
#include "player/command.h"
#include "player/core.h"
#include "ta/ta.h"

void qv_clients_init(QVContext *qvctx)
{
    qv_client_api *api = ta_xnew(nullptr, qv_client_api);
    api->qvctx = qvctx;
    qv_mutex_init(&api->lock);
    qvctx->clients = api;
}

void qv_clients_destroy(QVContext *qvctx)
{
    qv_client_api *api = qvctx->clients;
    if (!api)
        return;
    qv_assert(api->num_clients == 0);
    if (api->render_context) {
        QV_FATAL(qvctx->log, "Broken API use: qov_render_context_free() not called.\n");
        abort();
    }
    pthread_mutex_destroy(&api->lock);
    ta_free(api);
    qvctx->clients = nullptr;
}

bool qv_clients_all_initialized(QVContext *qvctx)
{
    bool all = true;
    pthread_mutex_lock(&qvctx->clients->lock);
    for (int n = 0; n < qvctx->clients->num_clients; n++)
        all &= __atomic_load_n(&qvctx->clients->clients[n]->has_waited, __ATOMIC_ACQUIRE);
    pthread_mutex_unlock(&qvctx->clients->lock);
    return all;
}

// Finds a handle by name, or by "@" and its decimal id (registry lock held).
qov_handle *find_client(qv_client_api *api, const char *name)
{
    if (name[0] == '@') {
        char *end;
        errno = 0;
        long long id = strtoll(name + 1, &end, 10);
        if (errno || end == name + 1 || end[0])
            return nullptr;
        for (int n = 0; n < api->num_clients; n++) {
            if (api->clients[n]->id == id)
                return api->clients[n];
        }
        return nullptr;
    }
    for (int n = 0; n < api->num_clients; n++) {
        if (strcmp(api->clients[n]->name, name) == 0)
            return api->clients[n];
    }
    return nullptr;
}

bool qv_client_id_exists(QVContext *qvctx, int64_t id)
{
    bool r = false;
    pthread_mutex_lock(&qvctx->clients->lock);
    for (int n = 0; n < qvctx->clients->num_clients; n++)
        r |= qvctx->clients->clients[n]->id == id;
    pthread_mutex_unlock(&qvctx->clients->lock);
    return r;
}

bool qv_is_shutting_down(QVContext *qvctx)
{
    pthread_mutex_lock(&qvctx->clients->lock);
    bool r = qvctx->clients->shutting_down;
    pthread_mutex_unlock(&qvctx->clients->lock);
    return r;
}

// The first free name of the candidates name, name2 ... name999 (each cut to
// 60 bytes, other bytes than ASCII letters and digits replaced by "_").
static bool make_unique_name(qv_client_api *api, const char *name, char out[QV_CLIENT_NAME_LEN])
{
    for (int i = 1; i < 1000; i++) {
        int len = 0;
        for (; name[len] && len < 60; len++) {
            char c = name[len];
            bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            out[len] = alnum ? c : '_';
        }
        out[len] = '\0';
        if (i > 1)
            snprintf(out + len, QV_CLIENT_NAME_LEN - len, "%d", i);
        if (!find_client(api, out))
            return true;
    }
    return false;
}

static qov_handle *new_client_locked(qv_client_api *api, const char *name)
{
    QVContext *qvctx = api->qvctx;
    char nname[QV_CLIENT_NAME_LEN];
    if (!name[0] || api->shutting_down || !make_unique_name(api, name, nname))
        return nullptr;
    qov_handle *client = ta_xnew(nullptr, qov_handle);
    memcpy(client->name, nname, sizeof(nname));
    client->log = qv_log_new(client, qvctx->log, client->name);
    client->qvctx = qvctx;
    client->clients = api;
    client->id = ++api->last_client_id;
    client->wakeup_pipe[0] = client->wakeup_pipe[1] = -1;
    client->events = ta_xnew_array(client, qov_event, QV_MAX_EVENTS);
    client->event_mask = (UINT64_C(1) << 26) - 1;
    qv_mutex_init(&client->lock);
    qv_mutex_init(&client->read_lock);
    qv_mutex_init(&client->wakeup_lock);
    qv_cond_init(&client->wakeup);
    QV_TARRAY_APPEND(api, api->clients, api->num_clients, client);
    api->client_list_version++;
    if (api->num_clients == 1 && !qvctx->command_line_mode)
        client->has_waited = true;
    pthread_mutex_lock(&client->lock);
    client->event_mask &= ~(UINT64_C(1) << QOV_EVENT_TICK);
    pthread_mutex_unlock(&client->lock);
    return client;
}

void qv_client_set_in_process(qov_handle *ctx)
{
    pthread_mutex_lock(&ctx->lock);
    ctx->in_process = true;
    pthread_mutex_unlock(&ctx->lock);
}

const void *qv_client_identity(QVContext *qvctx, const char *name, bool *in_process)
{
    *in_process = false;
    if (!name)
        return nullptr;
    pthread_mutex_lock(&qvctx->clients->lock);
    qov_handle *ctx = find_client(qvctx->clients, name);
    if (ctx) {
        pthread_mutex_lock(&ctx->lock);
        *in_process = ctx->in_process;
        pthread_mutex_unlock(&ctx->lock);
    }
    pthread_mutex_unlock(&qvctx->clients->lock);
    return ctx;
}

qov_handle *qv_new_client(qv_client_api *api, const char *name)
{
    pthread_mutex_lock(&api->lock);
    qov_handle *client = new_client_locked(api, name ? name : "client");
    pthread_mutex_unlock(&api->lock);
    return client;
}

void qv_client_set_weak(qov_handle *ctx)
{
    pthread_mutex_lock(&ctx->lock);
    ctx->is_weak = true;
    pthread_mutex_unlock(&ctx->lock);
}

const char *qov_client_name(qov_handle *ctx)
{
    return ctx->name;
}

int64_t qov_client_id(qov_handle *ctx)
{
    return ctx->id;
}

qv_log *qv_client_get_log(qov_handle *ctx)
{
    return ctx->log;
}

qov_global *qv_client_get_global(qov_handle *ctx)
{
    return ctx->qvctx->global;
}

QVContext *qv_client_get_core(qov_handle *ctx)
{
    return ctx->qvctx;
}

static void abort_client_work(qov_handle *ctx)
{
    QVContext *qvctx = ctx->qvctx;
    pthread_mutex_lock(&qvctx->abort_lock);
    for (int n = 0; n < qvctx->num_abort_list; n++) {
        if (qvctx->abort_list[n]->client == ctx)
            qv_abort_trigger_locked(qvctx, qvctx->abort_list[n]);
    }
    pthread_mutex_unlock(&qvctx->abort_lock);
}

// Frees the handle's own resources (registry lock held).
static void free_client_locked(qov_handle *ctx)
{
    qv_client_api *api = ctx->clients;
    int index = -1;
    for (int n = 0; n < api->num_clients; n++) {
        if (api->clients[n] == ctx)
            index = n;
    }
    qv_assert(index >= 0);
    memmove(&api->clients[index], &api->clients[index + 1], (api->num_clients - index - 1) * sizeof(ctx));
    api->num_clients--;
    api->client_list_version++;
    for (uint64_t n = ctx->events_read; n < ctx->events_written; n++) {
        qov_event *ev = &ctx->events[n % QV_MAX_EVENTS];
        qv_client_free_event_data(ev->event_id, ev->data);
    }
    qv_client_free_cur_event(ctx);
    qv_msg_log_buffer_destroy(ctx->messages);
    pthread_cond_destroy(&ctx->wakeup);
    pthread_mutex_destroy(&ctx->wakeup_lock);
    pthread_mutex_destroy(&ctx->lock);
    pthread_mutex_destroy(&ctx->read_lock);
    if (ctx->wakeup_pipe[0] != -1) {
        close(ctx->wakeup_pipe[0]);
        close(ctx->wakeup_pipe[1]);
    }
    ta_free(ctx);
}

static bool has_strong_client(qv_client_api *api)
{
    for (int n = 0; n < api->num_clients; n++) {
        if (!api->clients[n]->is_weak)
            return true;
    }
    return false;
}

// Ends the core thread and frees the player (by the handle that took it on).
static void terminate_player(QVContext *qvctx)
{
    qv_client_api *api = qvctx->clients;
    qv_dispatch_lock(qvctx->dispatch);
    qvctx->stop_play = STOP_REASON_QUIT;
    qv_dispatch_unlock(qvctx->dispatch);
    pthread_mutex_lock(&api->lock);
    api->core_may_end = true;
    pthread_mutex_unlock(&api->lock);
    qv_wakeup_core(qvctx);
    pthread_join(qvctx->core_thread, nullptr);
    qv_destroy(qvctx);
}

void qv_destroy_client(qov_handle *ctx, bool terminate)
{
    if (!ctx)
        return;
    QVContext *qvctx = ctx->qvctx;
    qv_client_api *api = ctx->clients;
    QV_DBG(ctx->log, "Destroying client handle...\n");
    if (terminate) {
        const char *cmd[] = {"quit", nullptr};
        qov_command(ctx, cmd);
    }
    pthread_mutex_lock(&ctx->lock);
    ctx->destroying = true;
    qv_client_drop_observations(ctx);
    pthread_mutex_unlock(&ctx->lock);
    abort_client_work(ctx);
    qov_wait_async_requests(ctx);
    // Text overlays and input sections the handle defined go with it (the
    // OSD and the input context have locks of their own).
    if (qvctx->osd)
        osd_set_external_remove_owner(qvctx->osd, ctx);
    qv_input_remove_sections_by_owner(qvctx->input, ctx->name);

    // Once the handle is gone from the registry and the registry lock is
    // released, the core thread may end and another thread may free the
    // player: the core is woken while the lock still keeps it from ending,
    // and after the unlock only the handle that took on termination touches
    // the player. In the command-line program handles never end it.
    pthread_mutex_lock(&api->lock);
    free_client_locked(ctx);
    bool take_on = !qvctx->command_line_mode && (terminate || !has_strong_client(api)) &&
                   !api->terminator_claimed;
    if (take_on)
        api->terminator_claimed = true;
    qv_wakeup_core(qvctx);
    pthread_mutex_unlock(&api->lock);
    if (take_on)
        terminate_player(qvctx);
}

void qov_destroy(qov_handle *ctx)
{
    qv_destroy_client(ctx, false);
}

void qov_terminate_destroy(qov_handle *ctx)
{
    qv_destroy_client(ctx, true);
}

static void *core_thread(void *p)
{
    QVContext *qvctx = (QVContext *)p;
    qv_thread_set_name("core");
    while (!qvctx->initialized && qvctx->stop_play != STOP_REASON_QUIT)
        qv_idle(qvctx);
    if (qvctx->initialized)
        qv_play_files(qvctx);
    qv_shutdown_clients(qvctx);
    return nullptr;
}

qov_handle *qov_create(void)
{
    QVContext *qvctx = qv_create();
    if (!qvctx)
        return nullptr;
    m_config_set_profile(qvctx->option_config, "libqov", 0);
    qov_handle *ctx = qv_new_client(qvctx->clients, "main");
    if (!ctx) {
        qv_destroy(qvctx);
        return nullptr;
    }
    ctx->in_process = true;
    if (pthread_create(&qvctx->core_thread, nullptr, core_thread, qvctx)) {
        ctx->clients->terminator_claimed = true;
        qv_destroy_client(ctx, true);
        qv_destroy(qvctx);
        return nullptr;
    }
    return ctx;
}

qov_handle *qov_create_client(qov_handle *ctx, const char *name)
{
    if (!ctx)
        return qov_create();
    qov_handle *nctx = qv_new_client(ctx->clients, name);
    if (nctx) {
        qv_client_set_in_process(nctx);
        qov_wait_event(nctx, 0);
    }
    return nctx;
}

qov_handle *qov_create_weak_client(qov_handle *ctx, const char *name)
{
    qov_handle *nctx = qov_create_client(ctx, name);
    if (nctx)
        qv_client_set_weak(nctx);
    return nctx;
}

// Time left of the grace period before abortable work of lingering handles
// is aborted.
static void shutdown_wait_step(QVContext *qvctx, double start)
{
    double left = 2.0 - (qv_time_sec() - start);
    if (left > 0) {
        qv_set_timeout(qvctx, left);
    } else {
        pthread_mutex_lock(&qvctx->abort_lock);
        qvctx->abort_all = true;
        for (int n = 0; n < qvctx->num_abort_list; n++)
            qv_abort_trigger_locked(qvctx, qvctx->abort_list[n]);
        pthread_mutex_unlock(&qvctx->abort_lock);
    }
}

void qv_shutdown_clients(QVContext *qvctx)
{
    qv_client_api *api = qvctx->clients;
    double start = qv_time_sec();
    pthread_mutex_lock(&api->lock);
    api->shutting_down = true;
    while (api->num_clients || qvctx->outstanding_async ||
           !(qvctx->command_line_mode || api->core_may_end)) {
        pthread_mutex_unlock(&api->lock);
        shutdown_wait_step(qvctx, start);
        pthread_mutex_lock(&api->lock);
        for (int n = 0; n < api->num_clients; n++) {
            qov_handle *ctx = api->clients[n];
            pthread_mutex_lock(&ctx->lock);
            qov_event ev = qv_make_event(QOV_EVENT_SHUTDOWN, 0, 0, nullptr);
            qv_client_send_event_locked(ctx, &ev);
            pthread_mutex_unlock(&ctx->lock);
        }
        pthread_mutex_unlock(&api->lock);
        qv_wait_events(qvctx);
        pthread_mutex_lock(&api->lock);
    }
    pthread_mutex_unlock(&api->lock);
}
