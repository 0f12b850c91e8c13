// The render context's life and its small exported calls: creation over the
// first backend that accepts the parameters, registration as the player's
// render context, the update callback, swap reports, frame info, and freeing
// (which closes an attached video output first).
#include <math.h>
#include <string.h>

#include "common/global.h"
#include "common/msg.h"
#include "common/stats.h"
#include "misc/dispatch.h"
#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "osdep/threads.h"
#include "player/client.h"
#include "ta/ta.h"
#include "video/out/dr_helper.h"
#include "video/out/render_backend.h"
#include "video/out/render_context.h"

const render_backend_fns *const render_backends[] = {&render_backend_gpu, &render_backend_sw, nullptr};

void *get_qov_render_param(qov_render_param *params, qov_render_param_type type, void *def)
{
    for (int n = 0; params && params[n].type; n++) {
        if (params[n].type == type)
            return params[n].data;
    }
    return def;
}

namespace {

void init_errorcheck_mutex(pthread_mutex_t *m)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    qv_assert(pthread_mutex_init(m, &attr) == 0);
    pthread_mutexattr_destroy(&attr);
}

void dispatch_wakeup(void *p)
{
    qv_render_context_notify_update((qov_render_context *)p);
}

qv_image *dr_get_image(void *p, int imgfmt, int w, int h, int stride_align, int flags)
{
    render_backend *r = ((qov_render_context *)p)->renderer;
    return r->fns->get_image(r, imgfmt, w, h, stride_align, flags);
}

// Tries the backends in order; 0 or the error that ends creation.
int init_backend(qov_render_context *ctx, qov_render_param *params)
{
    for (int n = 0; render_backends[n]; n++) {
        render_backend *r = ta_xnew(ctx, render_backend);
        *r = render_backend{.global = ctx->global, .log = ctx->log, .fns = render_backends[n]};
        int err = r->fns->init(r, params);
        if (err >= 0) {
            ctx->renderer = r;
            return 0;
        }
        r->fns->destroy(r);
        ta_free(r);
        if (err != QOV_ERROR_NOT_IMPLEMENTED)
            return err;
    }
    return QOV_ERROR_NOT_IMPLEMENTED;
}

qov_render_context *alloc_context(qov_handle *handle)
{
    qov_render_context *ctx = ta_xnew(nullptr, qov_render_context);
    init_errorcheck_mutex(&ctx->control_lock);
    init_errorcheck_mutex(&ctx->update_lock);
    init_errorcheck_mutex(&ctx->lock);
    qv_cond_init(&ctx->update_cond);
    qv_cond_init(&ctx->video_wait);
    ctx->global = qv_client_get_global(handle);
    ctx->client_api = ctx->global->client_api;
    ctx->log = qv_log_new(ctx, ctx->global->log, "libqov_render");
    ctx->stats = stats_ctx_create(ctx, ctx->global, "libqov_render");
    ctx->vo_opts_cache = m_config_cache_alloc(ctx, ctx->global, &vo_sub_opts);
    ctx->vo_opts = (qv_vo_opts *)ctx->vo_opts_cache->opts;
    ctx->dispatch = qv_dispatch_create(ctx);
    qv_dispatch_set_wakeup_fn(ctx->dispatch, dispatch_wakeup, ctx);
    return ctx;
}

} // namespace

void qv_render_context_notify_update(qov_render_context *ctx)
{
    pthread_mutex_lock(&ctx->update_lock);
    if (ctx->update_cb)
        ctx->update_cb(ctx->update_cb_ctx);
    pthread_cond_broadcast(&ctx->update_cond);
    pthread_mutex_unlock(&ctx->update_lock);
}

int qov_render_context_create(qov_render_context **res, qov_handle *handle, qov_render_param *params)
{
    qov_render_context *ctx = alloc_context(handle);
    int *advanced = GET_QOV_RENDER_PARAM(params, QOV_RENDER_PARAM_ADVANCED_CONTROL, int, nullptr);
    ctx->advanced_control = advanced && *advanced;
    int err = init_backend(ctx, params);
    if (err < 0) {
        qov_render_context_free(ctx);
        return err;
    }
    ctx->hwdec_devs = ctx->renderer->hwdec_devs;
    for (int n = 0; n < VO_NUM_IMGFMTS; n++)
        ctx->imgfmt_supported[n] = ctx->renderer->fns->check_format(ctx->renderer, IMGFMT_START + n);
    if (ctx->advanced_control && ctx->renderer->fns->get_image)
        ctx->dr = dr_helper_create(ctx->dispatch, dr_get_image, ctx);
    if (!qv_set_main_render_context(ctx->client_api, ctx, true)) {
        QV_ERR(ctx->log, "There is already a qov_render_context set.\n");
        ctx->client_api = nullptr; // not ours to unregister
        qov_render_context_free(ctx);
        return QOV_ERROR_GENERIC;
    }
    *res = ctx;
    return 0;
}

void qov_render_context_set_update_callback(qov_render_context *ctx, qov_render_update_fn cb, void *cb_ctx)
{
    pthread_mutex_lock(&ctx->update_lock);
    ctx->update_cb = cb;
    ctx->update_cb_ctx = cb_ctx;
    if (cb)
        cb(cb_ctx);
    pthread_mutex_unlock(&ctx->update_lock);
}

void qv_render_context_set_control_callback(qov_render_context *ctx, qv_render_control_fn cb, void *cb_ctx)
{
    pthread_mutex_lock(&ctx->control_lock);
    ctx->control_cb = cb;
    ctx->control_cb_ctx = cb_ctx;
    pthread_mutex_unlock(&ctx->control_lock);
}

bool qv_render_context_acquire(qov_render_context *ctx)
{
    bool expected = false;
    return ctx->in_use.compare_exchange_strong(expected, true);
}

uint64_t qov_render_context_update(qov_render_context *ctx)
{
    qv_dispatch_queue_process(ctx->dispatch, 0);
    pthread_mutex_lock(&ctx->lock);
    uint64_t res = ctx->next_frame ? QOV_RENDER_UPDATE_FRAME : 0;
    pthread_mutex_unlock(&ctx->lock);
    return res;
}

void qov_render_context_report_swap(qov_render_context *ctx)
{
    stats_event(ctx->stats, "glcb-reportflip");
    pthread_mutex_lock(&ctx->lock);
    ctx->flip_count += 1;
    pthread_cond_broadcast(&ctx->video_wait);
    pthread_mutex_unlock(&ctx->lock);
}

int qov_render_context_set_parameter(qov_render_context *ctx, qov_render_param param)
{
    return ctx->renderer->fns->set_parameter(ctx->renderer, param);
}

int qov_render_context_get_info(qov_render_context *ctx, qov_render_param param)
{
    if (param.type != QOV_RENDER_PARAM_NEXT_FRAME_INFO)
        return QOV_ERROR_NOT_IMPLEMENTED;
    qov_render_frame_info *info = (qov_render_frame_info *)param.data;
    if (!info)
        return QOV_ERROR_INVALID_PARAMETER;
    *info = qov_render_frame_info{};
    pthread_mutex_lock(&ctx->lock);
    vo_frame *f = ctx->next_frame;
    if (f) {
        info->flags = QOV_RENDER_FRAME_INFO_PRESENT | (f->redraw ? QOV_RENDER_FRAME_INFO_REDRAW : 0) |
                      (f->repeat ? QOV_RENDER_FRAME_INFO_REPEAT : 0) |
                      (f->display_synced && !f->redraw ? QOV_RENDER_FRAME_INFO_BLOCK_VSYNC : 0);
        info->target_time = f->pts;
    }
    pthread_mutex_unlock(&ctx->lock);
    return 0;
}

void qov_render_context_free(qov_render_context *ctx)
{
    if (!ctx)
        return;
    if (ctx->client_api)
        qv_set_main_render_context(ctx->client_api, ctx, false);
    if (ctx->in_use) {
        kill_video_async(ctx->client_api);
        // Keep the closing VO's render-thread work flowing; its uninit
        // interrupts the wait.
        while (ctx->in_use)
            qv_dispatch_queue_process(ctx->dispatch, INFINITY);
    }
    // No render call of another thread is still inside.
    pthread_mutex_lock(&ctx->lock);
    pthread_mutex_unlock(&ctx->lock);
    qv_assert(!ctx->in_use);
    qv_assert(!ctx->vo);
    if (ctx->dr)
        dr_helper_acquire_thread(ctx->dr);
    qv_dispatch_queue_process(ctx->dispatch, 0);
    pthread_cond_broadcast(&ctx->video_wait);
    ta_free(ctx->cur_frame);
    ctx->cur_frame = nullptr;
    if (ctx->renderer) {
        ctx->renderer->fns->destroy(ctx->renderer);
        ta_free(ctx->renderer);
    }
    ta_free(ctx->dr); // runs releases still waiting
    pthread_mutex_destroy(&ctx->control_lock);
    pthread_mutex_destroy(&ctx->update_lock);
    pthread_mutex_destroy(&ctx->lock);
    pthread_cond_destroy(&ctx->update_cond);
    pthread_cond_destroy(&ctx->video_wait);
    ta_free(ctx);
}
