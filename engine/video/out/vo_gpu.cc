// "gpu": the shader-based renderer drawing into a window through a GPU
// context and its swapchain. The context comes from the "gpu-context" and
// "gpu-api" lists; without one that initialises the output does not open.
#include <limits.h>

#include "common/common.h"
#include "common/msg.h"
#include "filters/hwdec_devices.h"
#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "ta/ta.h"
#include "video/out/gpu/context.h"
#include "video/out/gpu/video.h"
#include "video/out/vo_drivers.h"
#include "video/out/vo_internal.h"

namespace {

// What renderer_control answers for requests it leaves to the context.
constexpr int kNotHandled = INT_MIN;

struct priv {
    qv_log *log;
    ra_ctx *ctx;
    gl_video *renderer;
    int events; // bits the context reported while answering another request
};

priv *priv_of(vo *v)
{
    return static_cast<priv *>(v->priv);
}

void resize(vo *v)
{
    priv *p = priv_of(v);
    QV_VERBOSE(v->log, "Resize: %dx%d\n", v->dwidth, v->dheight);
    qv_rect src, dst;
    osd_res osd;
    vo_get_src_dst_rects(v, &src, &dst, &osd);
    gl_video_resize(p->renderer, &src, &dst, &osd);
    ra_swapchain *sw = p->ctx->swapchain;
    int depth = sw->fns->color_depth ? sw->fns->color_depth(sw) : 0;
    if (depth)
        QV_VERBOSE(v->log, "Reported display depth: %d\n", depth);
    gl_video_set_fb_depth(p->renderer, depth);
    v->want_redraw = true;
}

// Asks the context for the display's profile when the renderer wants it.
void update_icc_profile(vo *v)
{
    priv *p = priv_of(v);
    if (!gl_video_icc_auto_enabled(p->renderer))
        return;
    QV_VERBOSE(v->log, "Querying ICC profile...\n");
    bstr icc = {};
    int events = 0;
    int r = p->ctx->fns->control ? p->ctx->fns->control(p->ctx, &events, VO_CTRL_GET_ICC_PROFILE, &icc)
                                 : VO_RES_NOT_IMPLEMENTED;
    p->events |= events;
    if (r == VO_RES_NOT_AVAILABLE)
        return;
    if (r == VO_RES_NOT_IMPLEMENTED)
        QV_ERR(v->log, "icc-profile-auto not implemented on this platform.\n");
    else if (r == VO_RES_FALSE)
        QV_WARN(v->log, "Could not retrieve an ICC profile.\n");
    gl_video_set_icc_profile(p->renderer, icc);
}

void load_hwdec_api(void *ctx, hwdec_imgfmt_request *params)
{
    vo_control(static_cast<vo *>(ctx), VO_CTRL_LOAD_HWDEC_API, params);
}

bool want_alpha(qov_global *global)
{
    auto *opts = static_cast<gl_video_opts *>(qv_get_config_group(nullptr, global, &gl_video_conf));
    bool alpha = opts->background == BACKGROUND_NONE ||
                 (opts->background == BACKGROUND_COLOR && opts->background_color.a != 255);
    ta_free(opts);
    return alpha;
}

// Other threads' wake-ups read the context under the output's lock; a
// context replaced here is destroyed.
void set_context(vo *v, ra_ctx *ctx)
{
    priv *p = priv_of(v);
    pthread_mutex_lock(&v->in->lock);
    ra_ctx *old = p->ctx;
    p->ctx = ctx;
    pthread_mutex_unlock(&v->in->lock);
    ra_ctx_destroy(&old);
}

void uninit(vo *v)
{
    priv *p = priv_of(v);
    if (p->renderer)
        gl_video_uninit(p->renderer);
    p->renderer = nullptr;
    pthread_mutex_lock(&v->params_mutex);
    v->target_params = nullptr;
    pthread_mutex_unlock(&v->params_mutex);
    if (v->hwdec_devs) {
        hwdec_devices_set_loader(v->hwdec_devs, nullptr, nullptr);
        hwdec_devices_destroy(v->hwdec_devs);
        v->hwdec_devs = nullptr;
    }
    set_context(v, nullptr);
}

int preinit(vo *v)
{
    priv *p = priv_of(v);
    p->log = v->log;
    auto *opts = static_cast<ra_ctx_opts *>(qv_get_config_group(nullptr, v->global, &ra_ctx_conf));
    ra_ctx_opts ctx_opts = *opts;
    ctx_opts.want_alpha = want_alpha(v->global);
    set_context(v, ra_ctx_create(v, ctx_opts));
    ta_free(opts);
    if (!p->ctx) {
        uninit(v);
        return -1;
    }
    qv_assert(p->ctx->ra);
    qv_assert(p->ctx->swapchain);
    p->renderer = gl_video_init(p->ctx->ra, v->log, v->global);
    gl_video_set_osd_source(p->renderer, v->osd);
    gl_video_configure_queue(p->renderer, v);
    update_icc_profile(v);
    v->hwdec_devs = hwdec_devices_create();
    hwdec_devices_set_loader(v->hwdec_devs, load_hwdec_api, v);
    // Interops load on demand, for the first frame of a hardware format.
    gl_video_init_hwdecs(p->renderer, p->ctx, v->hwdec_devs, false);
    return 0;
}

bool query_format(vo *v, int format)
{
    return gl_video_check_format(priv_of(v)->renderer, format);
}

qv_image *get_image(vo *v, int imgfmt, int w, int h, int stride_align, int flags)
{
    return gl_video_get_image(priv_of(v)->renderer, imgfmt, w, h, stride_align, flags);
}

int reconfig(vo *v, const qv_image_params *params)
{
    priv *p = priv_of(v);
    if (!p->ctx->fns->reconfig(p->ctx))
        return -1;
    resize(v);
    gl_video_config(p->renderer, params);
    return 0;
}

// The request's answer when the renderer handles it, else kNotHandled.
int renderer_control(vo *v, int request, void *data)
{
    priv *p = priv_of(v);
    switch (request) {
    case VO_CTRL_RESET: gl_video_reset(p->renderer); return VO_RES_TRUE;
    case VO_CTRL_PAUSE:
        if (gl_video_showing_interpolated_frame(p->renderer))
            v->want_redraw = true;
        return VO_RES_TRUE;
    case VO_CTRL_VIDEO_RECT_CHANGED: resize(v); return VO_RES_TRUE;
    case VO_CTRL_LOAD_HWDEC_API:
        gl_video_load_hwdecs_for_img_fmt(p->renderer, v->hwdec_devs, static_cast<hwdec_imgfmt_request *>(data));
        return VO_RES_TRUE;
    case VO_CTRL_PERFORMANCE_DATA:
        gl_video_perfdata(p->renderer, static_cast<perf_data *>(data));
        return VO_RES_TRUE;
    case VO_CTRL_SCREENSHOT: {
        vo_frame *frame = vo_get_current_vo_frame(v);
        if (frame)
            gl_video_screenshot(p->renderer, frame, static_cast<screenshot_request *>(data));
        ta_free(frame);
        return VO_RES_TRUE;
    }
    case VO_CTRL_UPDATE_RENDER_OPTS:
        gl_video_configure_queue(p->renderer, v);
        update_icc_profile(v);
        if (p->ctx->fns->update_render_opts)
            p->ctx->fns->update_render_opts(p->ctx);
        v->want_redraw = true;
        return VO_RES_TRUE;
    case VO_CTRL_CONTEXT_RECONFIG:
        p->ctx->fns->reconfig(p->ctx);
        resize(v);
        return VO_RES_TRUE;
    default: return kNotHandled;
    }
}

void ambient_lighting_changed(vo *v)
{
    priv *p = priv_of(v);
    int lux = 0, events = 0;
    int r = p->ctx->fns->control ? p->ctx->fns->control(p->ctx, &events, VO_CTRL_GET_AMBIENT_LUX, &lux)
                                 : VO_RES_NOT_IMPLEMENTED;
    p->events |= events;
    if (r == VO_RES_TRUE)
        gl_video_set_ambient_lux(p->renderer, lux);
    else if (gl_video_gamma_auto_enabled(p->renderer))
        QV_ERR(v->log, "gamma_auto option provided, but querying for ambient lighting is not supported on this "
                       "platform\n");
    v->want_redraw = true;
}

int control(vo *v, int request, void *data)
{
    priv *p = priv_of(v);
    int r = renderer_control(v, request, data);
    if (r != kNotHandled)
        return r;
    int events = 0;
    r = p->ctx->fns->control ? p->ctx->fns->control(p->ctx, &events, request, data) : VO_RES_NOT_IMPLEMENTED;
    if (events & VO_EVT_ICC_PROFILE_CHANGED) {
        update_icc_profile(v);
        v->want_redraw = true;
    }
    if (events & VO_EVT_AMBIENT_LIGHTING_CHANGED)
        ambient_lighting_changed(v);
    events |= p->events;
    p->events = 0;
    if (events & VO_EVT_RESIZE)
        resize(v);
    if (events & VO_EVT_EXPOSE)
        v->want_redraw = true;
    vo_event(v, events);
    return r;
}

bool draw_frame(vo *v, vo_frame *frame)
{
    priv *p = priv_of(v);
    ra_swapchain *sw = p->ctx->swapchain;
    ra_fbo fbo;
    if (!sw->fns->start_frame(sw, &fbo))
        return false;
    gl_video_render_frame(p->renderer, frame, &fbo, RENDER_FRAME_DEF);
    if (!sw->fns->submit_frame(sw, frame)) {
        QV_ERR(v->log, "Failed presenting frame!\n");
        return false;
    }
    pthread_mutex_lock(&v->params_mutex);
    v->target_params = gl_video_get_target_params_ptr(p->renderer);
    pthread_mutex_unlock(&v->params_mutex);
    return true;
}

void flip_page(vo *v)
{
    ra_swapchain *sw = priv_of(v)->ctx->swapchain;
    sw->fns->swap_buffers(sw);
}

void get_vsync(vo *v, vo_vsync_info *info)
{
    ra_swapchain *sw = priv_of(v)->ctx->swapchain;
    if (sw->fns->get_vsync)
        sw->fns->get_vsync(sw, info);
}

// Called with the output's lock held.
void wakeup(vo *v)
{
    ra_ctx *ctx = priv_of(v)->ctx;
    if (ctx && ctx->fns->wakeup)
        ctx->fns->wakeup(ctx);
}

void wait_events(vo *v, int64_t until_ns)
{
    ra_ctx *ctx = priv_of(v)->ctx;
    if (ctx && ctx->fns->wait_events)
        ctx->fns->wait_events(ctx, until_ns);
    else
        vo_wait_default(v, until_ns);
}

} // namespace

const vo_driver video_out_gpu = {
    .caps = VO_CAPS_ROTATE_90 | VO_CAPS_VFLIP,
    .name = "gpu",
    .description = "Shader-based GPU Renderer",
    .preinit = preinit,
    .query_format = query_format,
    .reconfig = reconfig,
    .control = control,
    .get_image = get_image,
    .draw_frame = draw_frame,
    .flip_page = flip_page,
    .get_vsync = get_vsync,
    .wakeup = wakeup,
    .wait_events = wait_events,
    .uninit = uninit,
    .priv_size = sizeof(priv),
};
