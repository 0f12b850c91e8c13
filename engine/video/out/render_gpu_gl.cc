// The OpenGL render-interface context: loads the application's OpenGL
// entry points through its lookup function, builds the OpenGL swapchain
// over them and wraps each render call's framebuffer as the frame target.
#include "common/msg.h"
#include "options/m_config_core.h"
#include "qov/client.h"
#include "ta/ta.h"
#include "video/out/gpu/context.h"
#include "video/out/opengl/context.h"
#include "video/out/opengl/ra_gl.h"
#include "video/out/render_backend.h"
#include "video/out/render_gpu.h"
#include "video/out/vo.h"

namespace {

struct priv {
    GL *gl;
    struct ra_ctx *ra_ctx;
};

priv *priv_of(libqov_gpu_context *ctx)
{
    return static_cast<priv *>(ctx->priv);
}

int gl_init(libqov_gpu_context *ctx, qov_render_param *params)
{
    auto *p = ta_xnew(ctx, struct priv);  // freed with the context
    ctx->priv = p;
    auto *init = GET_QOV_RENDER_PARAM(params, QOV_RENDER_PARAM_OPENGL_INIT_PARAMS, qov_opengl_init_params, nullptr);
    if (!init || !init->get_proc_address)
        return QOV_ERROR_INVALID_PARAMETER;
    p->gl = ta_xnew(p, GL);
    qvgl_load_functions2(p->gl, init->get_proc_address, init->get_proc_address_ctx, nullptr, ctx->log);
    ta_set_parent(p->gl->extensions, p->gl);
    if (!p->gl->version && !p->gl->es) {
        QV_FATAL(ctx->log, "OpenGL not initialized.\n");
        return QOV_ERROR_UNSUPPORTED;
    }
    // The application owns presentation: no swap interval is set here.
    p->gl->SwapInterval = nullptr;
    p->ra_ctx = ta_xnew(p, struct ra_ctx);
    *p->ra_ctx = ra_ctx{.global = ctx->global, .log = ctx->log, .opts = ra_ctx_opts{.allow_sw = true}};
    if (!ra_gl_ctx_init(p->ra_ctx, p->gl, ra_gl_ctx_params{}))
        return QOV_ERROR_UNSUPPORTED;
    // "gpu-debug": the client's context counts as a debugging one, and GL
    // debug messages go to the log.
    auto *opts = static_cast<ra_ctx_opts *>(qv_get_config_group(p, ctx->global, &ra_ctx_conf));
    p->ra_ctx->opts.debug = opts->debug;
    p->gl->debug_context = p->ra_ctx->opts.debug;
    ra_gl_set_debug(p->ra_ctx->ra, p->ra_ctx->opts.debug);
    ctx->ra_ctx = p->ra_ctx;
    ctx->software_rasteriser = p->gl->qvgl_caps & QVGL_CAP_SW;
    return 0;
}

int gl_wrap_fbo(libqov_gpu_context *ctx, qov_render_param *params, ra_tex **out)
{
    priv *p = priv_of(ctx);
    auto *fbo = GET_QOV_RENDER_PARAM(params, QOV_RENDER_PARAM_OPENGL_FBO, qov_opengl_fbo, nullptr);
    if (!fbo)
        return QOV_ERROR_INVALID_PARAMETER;
    if (fbo->fbo && !(p->gl->qvgl_caps & QVGL_CAP_FB)) {
        QV_FATAL(ctx->log, "Rendering to FBO requested, but no FBO extension found!\n");
        return QOV_ERROR_UNSUPPORTED;
    }
    ra_swapchain *sw = p->ra_ctx->swapchain;
    ra_gl_ctx_resize(sw, fbo->w, fbo->h, fbo->fbo);
    ra_fbo target;
    ra_gl_ctx_start_frame(sw, &target);
    *out = target.tex;
    return 0;
}

void gl_done_frame(libqov_gpu_context *ctx, bool display_synced)
{
    vo_frame frame = {};
    frame.display_synced = display_synced;
    ra_gl_ctx_submit_frame(priv_of(ctx)->ra_ctx->swapchain, &frame);
}

void gl_destroy(libqov_gpu_context *ctx)
{
    priv *p = priv_of(ctx);
    if (p && p->ra_ctx)
        ra_gl_ctx_uninit(p->ra_ctx);
}

} // namespace

const libqov_gpu_context_fns libqov_gpu_context_gl = {
    .api_name = QOV_RENDER_API_TYPE_OPENGL,
    .init = gl_init,
    .wrap_fbo = gl_wrap_fbo,
    .done_frame = gl_done_frame,
    .destroy = gl_destroy,
};
