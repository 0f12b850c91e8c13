// The "gpu" render backend: draws each frame with the shader-based video
// renderer into the framebuffer the application passes with the render
// call, through the render-interface GPU context of its graphics API.
#include <string.h>

#include "common/global.h"
#include "common/msg.h"
#include "filters/hwdec_devices.h"
#include "options/m_config_core.h"
#include "qov/client.h"
#include "ta/ta.h"
#include "video/out/gpu/video.h"
#include "video/out/render_backend.h"
#include "video/out/render_gpu.h"
#include "video/out/vo.h"

namespace {

struct priv {
    libqov_gpu_context *context;
    gl_video *renderer;
};

priv *priv_of(render_backend *ctx)
{
    return static_cast<priv *>(ctx->priv);
}

// An int parameter, 0 when absent.
int int_param(qov_render_param *params, qov_render_param_type type)
{
    int *v = GET_QOV_RENDER_PARAM(params, type, int, nullptr);
    return v ? *v : 0;
}

// Hands the window-system handles of the parameter list to the GPU
// abstraction; sized records are copied into the backend's state.
void add_native_resources(render_backend *ctx, qov_render_param *params)
{
    ra *ra = priv_of(ctx)->context->ra_ctx->ra;
    for (int n = 0; params && params[n].type; n++) {
        void *data = params[n].data;
        switch (params[n].type) {
        case QOV_RENDER_PARAM_X11_DISPLAY: ra_add_native_resource(ra, "x11", data); break;
        case QOV_RENDER_PARAM_WL_DISPLAY: ra_add_native_resource(ra, "wl", data); break;
        case QOV_RENDER_PARAM_DRM_DRAW_SURFACE_SIZE:
            ra_add_native_resource(ra, "drm_draw_surface_size", ta_memdup(ctx->priv, data, 8));
            break;
        case QOV_RENDER_PARAM_DRM_DISPLAY_V2:
            ra_add_native_resource(ra, "drm_params_v2", ta_memdup(ctx->priv, data, 32));
            break;
        default: break;
        }
    }
}

int init(render_backend *ctx, qov_render_param *params)
{
    auto *p = ta_xnew(nullptr, struct priv);
    ctx->priv = p;
    auto *api = GET_QOV_RENDER_PARAM(params, QOV_RENDER_PARAM_API_TYPE, char, nullptr);
    if (!api)
        return QOV_ERROR_INVALID_PARAMETER;
    if (strcmp(api, libqov_gpu_context_gl.api_name) != 0)
        return QOV_ERROR_NOT_IMPLEMENTED;
    p->context = ta_xnew(p, libqov_gpu_context);
    *p->context = libqov_gpu_context{.global = ctx->global, .log = ctx->log, .fns = &libqov_gpu_context_gl};
    int err = p->context->fns->init(p->context, params);
    if (err < 0)
        return err;
    add_native_resources(ctx, params);
    p->renderer = gl_video_init(p->context->ra_ctx->ra, ctx->log, ctx->global);
    ctx->hwdec_devs = hwdec_devices_create();
    gl_video_init_hwdecs(p->renderer, p->context->ra_ctx, ctx->hwdec_devs, true);
    ctx->driver_caps = VO_CAPS_ROTATE_90 | VO_CAPS_VFLIP;
    ctx->software_renderer = p->context->software_rasteriser;
    return 0;
}

bool check_format(render_backend *ctx, int imgfmt)
{
    return gl_video_check_format(priv_of(ctx)->renderer, imgfmt);
}

int set_parameter(render_backend *ctx, qov_render_param param)
{
    gl_video *renderer = priv_of(ctx)->renderer;
    switch (param.type) {
    case QOV_RENDER_PARAM_AMBIENT_LIGHT:
        if (!param.data)
            return QOV_ERROR_INVALID_PARAMETER;
        QV_WARN(ctx->log, "QOV_RENDER_PARAM_AMBIENT_LIGHT is deprecated and might be removed in the future "
                          "(replacement: gamma-auto.lua)\n");
        gl_video_set_ambient_lux(renderer, *static_cast<int *>(param.data));
        return 0;
    case QOV_RENDER_PARAM_ICC_PROFILE: {
        auto *ba = static_cast<qov_byte_array *>(param.data);
        bstr icc = {};
        if (ba && ba->data) {
            icc.start = static_cast<unsigned char *>(ta_memdup(nullptr, ba->data, ba->size));
            icc.len = ba->size;
        }
        gl_video_set_icc_profile(renderer, icc);
        return 0;
    }
    default: return QOV_ERROR_NOT_IMPLEMENTED;
    }
}

void reconfig(render_backend *ctx, const qv_image_params *params)
{
    gl_video_config(priv_of(ctx)->renderer, params);
}

void reset(render_backend *ctx)
{
    gl_video_reset(priv_of(ctx)->renderer);
}

// The VO's screenshot and performance requests carry the renderer's records.
void screenshot(render_backend *ctx, vo_frame *frame, voctrl_screenshot *args)
{
    gl_video_screenshot(priv_of(ctx)->renderer, frame, reinterpret_cast<screenshot_request *>(args));
}

void perfdata(render_backend *ctx, voctrl_performance_data *out)
{
    gl_video_perfdata(priv_of(ctx)->renderer, reinterpret_cast<perf_data *>(out));
}

qv_image *get_image(render_backend *ctx, int imgfmt, int w, int h, int stride_align, int flags)
{
    return gl_video_get_image(priv_of(ctx)->renderer, imgfmt, w, h, stride_align, flags);
}

void update_external(render_backend *ctx, vo *vo)
{
    gl_video *renderer = priv_of(ctx)->renderer;
    gl_video_set_osd_source(renderer, vo ? vo->osd : nullptr);
    if (vo)
        gl_video_configure_queue(renderer, vo);
}

void resize(render_backend *ctx, qv_rect *src, qv_rect *dst, osd_res *osd)
{
    gl_video_resize(priv_of(ctx)->renderer, src, dst, osd);
}

int get_target_size(render_backend *ctx, qov_render_param *params, int *out_w, int *out_h)
{
    libqov_gpu_context *context = priv_of(ctx)->context;
    ra_tex *tex = nullptr;
    int err = context->fns->wrap_fbo(context, params, &tex);
    if (err < 0)
        return err;
    *out_w = tex->params.w;
    *out_h = tex->params.h;
    return 0;
}

int render(render_backend *ctx, qov_render_param *params, vo_frame *frame)
{
    priv *p = priv_of(ctx);
    ra_tex *tex = nullptr;
    int err = p->context->fns->wrap_fbo(p->context, params, &tex);
    if (err < 0)
        return err;
    gl_video_set_fb_depth(p->renderer, int_param(params, QOV_RENDER_PARAM_DEPTH));
    ra_fbo target = {.tex = tex, .flip = int_param(params, QOV_RENDER_PARAM_FLIP_Y) != 0};
    gl_video_render_frame(p->renderer, frame, &target, RENDER_FRAME_DEF);
    p->context->fns->done_frame(p->context, frame->display_synced);
    return 0;
}

void destroy(render_backend *ctx)
{
    priv *p = priv_of(ctx);
    if (!p)
        return;
    if (p->renderer)
        gl_video_uninit(p->renderer);
    if (ctx->hwdec_devs)
        hwdec_devices_destroy(ctx->hwdec_devs);
    ctx->hwdec_devs = nullptr;
    if (p->context)
        p->context->fns->destroy(p->context);
    ta_free(p);
    ctx->priv = nullptr;
}

} // namespace

const render_backend_fns render_backend_gpu = {
    .init = init,
    .check_format = check_format,
    .set_parameter = set_parameter,
    .reconfig = reconfig,
    .reset = reset,
    .screenshot = screenshot,
    .perfdata = perfdata,
    .get_image = get_image,
    .update_external = update_external,
    .resize = resize,
    .get_target_size = get_target_size,
    .render = render,
    .destroy = destroy,
};
