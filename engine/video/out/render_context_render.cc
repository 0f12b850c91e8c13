// One render call: follow the target size and the VO's reconfigurations,
// take the frame from the mailbox (or redraw the last one), hand a
// qualifying hardware frame to the caller or draw through the backend, and
// by default block until the VO thread has presented the frame.
#include "common/msg.h"
#include "common/stats.h"
#include "options/m_config_core.h"
#include "ta/ta.h"
#include "video/out/aspect.h"
#include "video/out/render_backend.h"
#include "video/out/render_context.h"

namespace {

// Follows a new target size or a pending resize (lock held); false with
// the backend's error in *err.
bool update_target_size(qov_render_context *ctx, qov_render_param *params, int *err)
{
    render_backend *r = ctx->renderer;
    int vp_w = 0, vp_h = 0;
    *err = r->fns->get_target_size(r, params, &vp_w, &vp_h);
    if (*err < 0)
        return false;
    if (ctx->vo && (vp_w != ctx->vp_w || vp_h != ctx->vp_h || ctx->need_resize)) {
        ctx->vp_w = vp_w;
        ctx->vp_h = vp_h;
        m_config_cache_update(ctx->vo_opts_cache);
        qv_rect src, dst;
        osd_res osd;
        qv_get_src_dst_rects(ctx->log, ctx->vo_opts, ctx->vo->driver->caps, &ctx->img_params, vp_w,
                             vp_h < 0 ? -vp_h : vp_h, 1.0, &src, &dst, &osd);
        r->fns->resize(r, &src, &dst, &osd);
        ctx->osd_res = osd;
    }
    ctx->need_resize = false;
    return true;
}

// Applies what the VO changed since the last call (lock held).
void apply_pending_changes(qov_render_context *ctx)
{
    render_backend *r = ctx->renderer;
    if (ctx->need_reconfig)
        r->fns->reconfig(r, &ctx->img_params);
    ctx->need_reconfig = false;
    if (ctx->need_update_external) {
        r->fns->update_external(r, ctx->vo);
        ctx->osd = ctx->vo ? ctx->vo->osd : nullptr;
    }
    ctx->need_update_external = false;
    if (ctx->need_reset) {
        r->fns->reset(r);
        if (ctx->cur_frame)
            ctx->cur_frame->still = true;
    }
    ctx->need_reset = false;
}

// Takes the mailbox frame, or a redraw of the last one (lock held); the
// present count to wait for in *wait_for.
vo_frame *take_frame(qov_render_context *ctx, int64_t *wait_for)
{
    *wait_for = ctx->present_count;
    vo_frame *frame = ctx->next_frame;
    if (frame) {
        ctx->next_frame = nullptr;
        if (!frame->redraw && frame->current)
            *wait_for += 1;
        pthread_cond_broadcast(&ctx->video_wait);
        ta_free(ctx->cur_frame);
        ctx->cur_frame = vo_frame_ref(frame);
        return frame;
    }
    frame = vo_frame_ref(ctx->cur_frame);
    if (frame)
        frame->redraw = true;
    else
        frame = ta_xnew(nullptr, vo_frame);
    stats_event(ctx->stats, "glcb-noframe");
    return frame;
}

} // namespace

int qov_render_context_render(qov_render_context *ctx, qov_render_param *params)
{
    pthread_mutex_lock(&ctx->lock);
    int *skip = GET_QOV_RENDER_PARAM(params, QOV_RENDER_PARAM_SKIP_RENDERING, int, nullptr);
    bool do_render = !(skip && *skip);
    if (do_render) {
        int err;
        if (!update_target_size(ctx, params, &err)) {
            pthread_mutex_unlock(&ctx->lock);
            return err;
        }
    }
    apply_pending_changes(ctx);
    int64_t wait_for;
    vo_frame *frame = take_frame(ctx, &wait_for);
    qv_direct_frame_target target = {.software_renderer = ctx->renderer->software_renderer, .w = ctx->vp_w,
                                     .h = ctx->vp_h < 0 ? -ctx->vp_h : ctx->vp_h, .osd = ctx->osd,
                                     .osd_res = ctx->osd_res};
    pthread_mutex_unlock(&ctx->lock);
    stats_event(ctx->stats, "glcb-render");

    int res = 0;
    if (do_render) {
        qov_ostrel_frame *direct =
            GET_QOV_RENDER_PARAM(params, QOV_RENDER_PARAM_DIRECT_FRAME, qov_ostrel_frame, nullptr);
        if (!(direct && qv_render_direct_frame(frame, target, direct)))
            res = ctx->renderer->fns->render(ctx->renderer, params, frame);
    }
    ta_free(frame);

    int *block = GET_QOV_RENDER_PARAM(params, QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, int, nullptr);
    if (!block || *block) {
        pthread_mutex_lock(&ctx->lock);
        while (wait_for > ctx->present_count)
            pthread_cond_wait(&ctx->video_wait, &ctx->lock);
        pthread_mutex_unlock(&ctx->lock);
    }
    return res;
}
