// The OpenGL swapchain glue (see context.h).
#include "video/out/opengl/context.h"

#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "ta/ta.h"
#include "video/out/vo.h"
#include "video/out/opengl/ra_gl.h"

namespace {

struct priv {
    GL *gl;
    struct qv_log *log;
    struct ra_gl_ctx_params params;
    struct opengl_opts *opts;
    struct ra_swapchain_fns fns;
    GLuint main_fb;
    struct ra_tex *wrapped_fb;
    int frames_rendered;
    unsigned int prev_sgi_sync_count;
    int last_pattern;
    int matches, mismatches;
    GLsync *vsync_fences;
    int num_vsync_fences;
    int swapchain_depth;
};

const struct ra_swapchain_fns ra_gl_swapchain_fns = {
    .color_depth = ra_gl_ctx_color_depth,
    .target_csp = ra_gl_ctx_target_csp,
    .start_frame = ra_gl_ctx_start_frame,
    .submit_frame = ra_gl_ctx_submit_frame,
    .swap_buffers = ra_gl_ctx_swap_buffers,
    .get_vsync = ra_gl_ctx_get_vsync,
};

struct priv *priv_of(struct ra_swapchain *sw)
{
    return static_cast<struct priv *>(sw->priv);
}

// Deletes the oldest fence, first waiting up to `timeout_ns` for it.
void drop_oldest_fence(struct priv *p, GLuint64 timeout_ns)
{
    GL *gl = p->gl;
    if (timeout_ns)
        gl->ClientWaitSync(p->vsync_fences[0], GL_SYNC_FLUSH_COMMANDS_BIT, timeout_ns);
    gl->DeleteSync(p->vsync_fences[0]);
    memmove(&p->vsync_fences[0], &p->vsync_fences[1], (p->num_vsync_fences - 1) * sizeof(GLsync));
    p->num_vsync_fences--;
}

// Without a platform swap nothing waits for the fences: the ones already
// signalled go, and the list never grows past the swapchain depth, so a
// render-interface context does not gain a fence per frame for its life.
void drain_unswapped_fences(struct priv *p)
{
    GL *gl = p->gl;
    while (p->num_vsync_fences > 0) {
        GLenum st = gl->ClientWaitSync(p->vsync_fences[0], 0, 0);
        if (st != GL_ALREADY_SIGNALED && st != GL_CONDITION_SATISFIED &&
            p->num_vsync_fences < p->swapchain_depth)
            break;
        drop_oldest_fence(p, 0);
    }
}

void check_pattern(struct priv *p, int step)
{
    int expected = p->opts->vsync_pattern[p->last_pattern];
    if (step == expected) {
        p->last_pattern = !p->last_pattern;
        p->matches++;
    } else {
        p->mismatches++;
        QV_WARN(p->log, "wrong pattern, expected %d got %d (hit: %d, miss: %d)\n", expected, step, p->matches,
                p->mismatches);
    }
}

void check_vsync(struct priv *p)
{
    GL *gl = p->gl;
    if (!(p->opts->waitvsync || p->opts->vsync_pattern[0]) || !gl->GetVideoSync)
        return;
    unsigned int c = 0, w = 0;
    gl->GetVideoSync(&c);
    if (p->opts->waitvsync)
        gl->WaitVideoSync(2, (c + 1) % 2, &w);
    int step = static_cast<int>(c - p->prev_sgi_sync_count);
    p->prev_sgi_sync_count = c;
    QV_DBG(p->log, "Flip counts: %u->%u, step=%d\n", c, w, step);
    if (p->opts->vsync_pattern[0])
        check_pattern(p, step);
}

}  // namespace

bool ra_gl_ctx_init(struct ra_ctx *ctx, GL *gl, struct ra_gl_ctx_params params)
{
    auto *sw = ta_xnew(nullptr, struct ra_swapchain);
    auto *p = ta_xnew(sw, struct priv);
    sw->ctx = ctx;
    sw->priv = p;
    p->gl = gl;
    p->log = ctx->log;
    p->params = params;
    p->opts = static_cast<struct opengl_opts *>(qv_get_config_group(p, ctx->global, &opengl_conf));
    auto *vo_opts = static_cast<struct qv_vo_opts *>(qv_get_config_group(p, ctx->global, &vo_sub_opts));
    p->swapchain_depth = vo_opts->swapchain_depth;
    p->fns = ra_gl_swapchain_fns;
    sw->fns = &p->fns;
    ctx->swapchain = sw;
    if (!gl->version && !gl->es)
        return false;
    if (gl->qvgl_caps & QVGL_CAP_SW) {
        QV_WARN(p->log, "Suspected software renderer or indirect context.\n");
        if (ctx->opts.probing && !ctx->opts.allow_sw)
            return false;
    }
    gl->debug_context = ctx->opts.debug;
    if (gl->SwapInterval)
        gl->SwapInterval(p->opts->swapinterval);
    else
        QV_VERBOSE(p->log, "GL_*_swap_control extension missing.\n");
    ctx->ra = ra_create_gl(gl, ctx->log);
    return ctx->ra != nullptr;
}

void ra_gl_ctx_uninit(struct ra_ctx *ctx)
{
    if (ctx->swapchain) {
        struct priv *p = priv_of(ctx->swapchain);
        if (ctx->ra)
            ra_tex_free(ctx->ra, &p->wrapped_fb);
        while (p->num_vsync_fences > 0)
            drop_oldest_fence(p, 0);
        ta_free(ctx->swapchain);
        ctx->swapchain = nullptr;
    }
    if (ctx->ra) {
        ra_gl_set_debug(ctx->ra, false);
        ra_free(&ctx->ra);
    }
}

void ra_gl_ctx_resize(struct ra_swapchain *sw, int w, int h, int fbo)
{
    struct priv *p = priv_of(sw);
    if (p->main_fb == static_cast<GLuint>(fbo) && p->wrapped_fb && p->wrapped_fb->params.w == w &&
        p->wrapped_fb->params.h == h)
        return;
    if (p->wrapped_fb)
        ra_tex_free(sw->ctx->ra, &p->wrapped_fb);
    p->main_fb = fbo;
    p->wrapped_fb = ra_create_wrapped_fb(sw->ctx->ra, fbo, w, h);
}

int ra_gl_ctx_get_glesmode(struct ra_ctx *ctx)
{
    auto *opts = static_cast<struct opengl_opts *>(qv_get_config_group(nullptr, ctx->global, &opengl_conf));
    int mode = opts->gles_mode;
    ta_free(opts);
    return mode;
}

int ra_gl_ctx_color_depth(struct ra_swapchain *sw)
{
    struct priv *p = priv_of(sw);
    GL *gl = p->gl;
    if (!p->wrapped_fb || (gl->es && gl->es < 300) || !(gl->qvgl_caps & QVGL_CAP_FB))
        return 0;
    gl->BindFramebuffer(GL_FRAMEBUFFER, p->main_fb);
    GLenum obj = p->main_fb ? GL_COLOR_ATTACHMENT0 : gl->es ? GL_BACK : GL_BACK_LEFT;
    GLint depth_g = 0;
    gl->GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, obj, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE, &depth_g);
    gl->BindFramebuffer(GL_FRAMEBUFFER, 0);
    return depth_g > 0 ? depth_g : 0;
}

struct qv_color_space ra_gl_ctx_target_csp(struct ra_swapchain *sw)
{
    struct priv *p = priv_of(sw);
    return p->params.preferred_csp ? p->params.preferred_csp(sw->ctx) : qv_color_space{};
}

bool ra_gl_ctx_start_frame(struct ra_swapchain *sw, struct ra_fbo *out)
{
    struct priv *p = priv_of(sw);
    bool visible = p->params.check_visible ? p->params.check_visible(sw->ctx) : true;
    if (!out || !visible)
        return visible;
    *out = ra_fbo{.tex = p->wrapped_fb, .flip = !p->gl->flipped, .color_space = {}};
    return true;
}

bool ra_gl_ctx_submit_frame(struct ra_swapchain *sw, const struct vo_frame *frame)
{
    struct priv *p = priv_of(sw);
    GL *gl = p->gl;
    if (p->opts->use_glfinish)
        gl->Finish();
    if (gl->FenceSync) {
        if (!p->params.swap_buffers)
            drain_unswapped_fences(p);
        GLsync fence = gl->FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        if (fence)
            QV_TARRAY_APPEND(p, p->vsync_fences, p->num_vsync_fences, fence);
    }
    switch (p->opts->early_flush) {
    case 1: gl->Flush(); break;
    case 2:
        if (!frame->display_synced)
            gl->Flush();
        break;
    }
    return true;
}

void ra_gl_ctx_swap_buffers(struct ra_swapchain *sw)
{
    struct priv *p = priv_of(sw);
    p->params.swap_buffers(sw->ctx);
    p->frames_rendered++;
    if (p->frames_rendered > 5 && !sw->ctx->opts.debug)
        ra_gl_set_debug(sw->ctx->ra, false);
    check_vsync(p);
    while (p->num_vsync_fences >= p->swapchain_depth)
        drop_oldest_fence(p, 1000000000);
}

void ra_gl_ctx_get_vsync(struct ra_swapchain *sw, struct vo_vsync_info *info)
{
    struct priv *p = priv_of(sw);
    if (p->params.get_vsync)
        p->params.get_vsync(sw->ctx, info);
}

// The number of fences in flight, for tests.
int ra_gl_ctx_num_fences(struct ra_swapchain *sw)
{
    return priv_of(sw)->num_vsync_fences;
}
