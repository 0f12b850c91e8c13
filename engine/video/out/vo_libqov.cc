// "libqov": the video output that hands frames to the embedding
// application's render thread through the player's render context. The VO
// thread puts each frame into the context's mailbox, wakes the application,
// and in flip_page waits (at most 200 ms) until the application took and
// rendered it.
#include "common/global.h"
#include "common/msg.h"
#include "misc/dispatch.h"
#include "misc/qv_assert.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/out/dr_helper.h"
#include "video/out/render_backend.h"
#include "video/out/render_context.h"
#include "video/out/vo_drivers.h"

namespace {

constexpr int64_t kFlipTimeoutNs = 200000000;

struct priv {
    qov_render_context *ctx;
};

qov_render_context *context_of(vo *v)
{
    return ((priv *)v->priv)->ctx;
}

// Passes a request to the front end's control callback.
int forward_control(vo *v, int request, void *data)
{
    qov_render_context *ctx = context_of(v);
    int events = 0;
    int r = VO_RES_NOT_IMPLEMENTED;
    pthread_mutex_lock(&ctx->control_lock);
    if (ctx->control_cb)
        r = ctx->control_cb(v, ctx->control_cb_ctx, &events, (uint32_t)request, data);
    pthread_mutex_unlock(&ctx->control_lock);
    vo_event(v, events);
    return r;
}

int preinit(vo *v)
{
    cocoa_init_cocoa_cb();
    qov_render_context *ctx =
        v->global->client_api ? qv_client_api_acquire_render_context(v->global->client_api) : nullptr;
    if (!ctx) {
        if (!v->probing)
            QV_FATAL(v->log, "No render context set.\n");
        return -1;
    }
    ((priv *)v->priv)->ctx = ctx;
    pthread_mutex_lock(&ctx->lock);
    ctx->vo = v;
    ctx->need_resize = true;
    ctx->need_update_external = true;
    pthread_mutex_unlock(&ctx->lock);
    v->hwdec_devs = ctx->hwdec_devs;
    forward_control(v, VO_CTRL_PREINIT, nullptr);
    return 0;
}

bool query_format(vo *v, int format)
{
    qov_render_context *ctx = context_of(v);
    pthread_mutex_lock(&ctx->lock);
    bool ok = format >= IMGFMT_START && format < IMGFMT_START + VO_NUM_IMGFMTS &&
              ctx->imgfmt_supported[format - IMGFMT_START];
    pthread_mutex_unlock(&ctx->lock);
    return ok;
}

int reconfig(vo *v, const qv_image_params *params)
{
    qov_render_context *ctx = context_of(v);
    pthread_mutex_lock(&ctx->lock);
    pthread_cond_broadcast(&ctx->video_wait);
    ta_free(ctx->cur_frame);
    ctx->cur_frame = nullptr;
    ctx->img_params = *params;
    ctx->need_reconfig = true;
    ctx->need_resize = true;
    pthread_mutex_unlock(&ctx->lock);
    forward_control(v, VO_CTRL_RECONFIG, nullptr);
    return 0;
}

// Runs on the render thread with advanced control; the VO thread waits.
struct render_thread_request {
    qov_render_context *ctx;
    int request;
    void *data;
    int result;
};

void run_on_render_thread(void *p)
{
    render_thread_request *a = (render_thread_request *)p;
    qov_render_context *ctx = a->ctx;
    render_backend *r = ctx->renderer;
    a->result = VO_RES_NOT_IMPLEMENTED;
    if (a->request == VO_CTRL_SCREENSHOT) {
        pthread_mutex_lock(&ctx->lock);
        vo_frame *frame = vo_frame_ref(ctx->cur_frame);
        pthread_mutex_unlock(&ctx->lock);
        if (frame && r->fns->screenshot)
            r->fns->screenshot(r, frame, (voctrl_screenshot *)a->data);
        ta_free(frame);
    } else if (a->request == VO_CTRL_PERFORMANCE_DATA && r->fns->perfdata) {
        r->fns->perfdata(r, (voctrl_performance_data *)a->data);
        a->result = VO_RES_TRUE;
    }
}

int control(vo *v, int request, void *data)
{
    qov_render_context *ctx = context_of(v);
    switch (request) {
    case VO_CTRL_RESET:
        pthread_mutex_lock(&ctx->lock);
        pthread_cond_broadcast(&ctx->video_wait);
        ctx->need_reset = true;
        pthread_mutex_unlock(&ctx->lock);
        v->want_redraw = true;
        return VO_RES_TRUE;
    case VO_CTRL_PAUSE:
        v->want_redraw = true;
        return VO_RES_TRUE;
    case VO_CTRL_VIDEO_RECT_CHANGED:
    case VO_CTRL_UPDATE_RENDER_OPTS:
        pthread_mutex_lock(&ctx->lock);
        if (request == VO_CTRL_VIDEO_RECT_CHANGED)
            ctx->need_resize = true;
        else
            ctx->need_update_external = true;
        pthread_mutex_unlock(&ctx->lock);
        v->want_redraw = true;
        return VO_RES_TRUE;
    case VO_CTRL_SCREENSHOT:
    case VO_CTRL_PERFORMANCE_DATA:
        if (ctx->advanced_control) {
            render_thread_request a = {ctx, request, data, VO_RES_NOT_IMPLEMENTED};
            qv_dispatch_run(ctx->dispatch, run_on_render_thread, &a);
            return a.result;
        }
        break;
    }
    return forward_control(v, request, data);
}

qv_image *get_image_ts(vo *v, int imgfmt, int w, int h, int stride_align, int flags)
{
    qov_render_context *ctx = context_of(v);
    return ctx->dr ? dr_helper_get_image(ctx->dr, imgfmt, w, h, stride_align, flags) : nullptr;
}

bool draw_frame(vo *v, vo_frame *frame)
{
    qov_render_context *ctx = context_of(v);
    pthread_mutex_lock(&ctx->lock);
    qv_assert(!ctx->next_frame);
    ctx->next_frame = vo_frame_ref(frame);
    ctx->expected_flip_count = ctx->flip_count + 1;
    ctx->redrawing = frame->redraw || !frame->current;
    pthread_mutex_unlock(&ctx->lock);
    qv_render_context_notify_update(ctx);
    return true;
}

// Waits for the render thread to take the frame and, once the application
// reports swaps, for the swap; a frame not taken in time counts as dropped.
void flip_page(vo *v)
{
    qov_render_context *ctx = context_of(v);
    int64_t deadline = qv_time_ns() + kFlipTimeoutNs;
    pthread_mutex_lock(&ctx->lock);
    bool timed_out = false;
    while (ctx->next_frame && !timed_out)
        timed_out = qv_cond_timedwait_until(&ctx->video_wait, &ctx->lock, deadline) && ctx->next_frame;
    if (timed_out) {
        QV_VERBOSE(v->log, "qov_render_context_render() not being called or stuck.\n");
    } else {
        ctx->present_count += 1;
        pthread_cond_broadcast(&ctx->video_wait);
        while (!ctx->redrawing && ctx->flip_count && ctx->flip_count < ctx->expected_flip_count) {
            if (qv_cond_timedwait_until(&ctx->video_wait, &ctx->lock, deadline)) {
                QV_VERBOSE(v->log, "qov_render_report_swap() not being called.\n");
                break;
            }
        }
    }
    bool dropped = ctx->next_frame;
    if (dropped) {
        ta_free(ctx->cur_frame);
        ctx->cur_frame = ctx->next_frame;
        ctx->next_frame = nullptr;
        ctx->present_count += 2;
        pthread_cond_broadcast(&ctx->video_wait);
    }
    pthread_mutex_unlock(&ctx->lock);
    if (dropped)
        vo_increment_drop_count(v, 1);
}

void uninit(vo *v)
{
    qov_render_context *ctx = context_of(v);
    forward_control(v, VO_CTRL_UNINIT, nullptr);
    pthread_mutex_lock(&ctx->lock);
    pthread_cond_broadcast(&ctx->video_wait);
    ta_free(ctx->cur_frame);
    ctx->cur_frame = nullptr;
    ctx->img_params = qv_image_params{};
    ctx->need_reconfig = ctx->need_resize = ctx->need_reset = ctx->need_update_external = true;
    ctx->vo = nullptr;
    qv_assert(ctx->in_use);
    ctx->in_use = false;
    pthread_mutex_unlock(&ctx->lock);
    qv_dispatch_interrupt(ctx->dispatch);
}

} // namespace

const vo_driver video_out_libqov = {
    .caps = VO_CAPS_ROTATE_90 | VO_CAPS_VFLIP,
    .name = "libqov",
    .description = "render API for libqov",
    .preinit = preinit,
    .query_format = query_format,
    .reconfig = reconfig,
    .control = control,
    .get_image_ts = get_image_ts,
    .draw_frame = draw_frame,
    .flip_page = flip_page,
    .uninit = uninit,
    .priv_size = sizeof(priv),
};
