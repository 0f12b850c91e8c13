// The test GPU context over a surfaceless EGL context (see ra_ctx_egl.h).
#include "video/out/gpu/test/ra_ctx_egl.h"

#include <mutex>

#include "misc/bstr.h"
#include "ta/ta.h"
#include "video/out/opengl/context.h"
#include "video/out/vo.h"

namespace gpu_test {

EglFboTarget::EglFboTarget(struct qv_log *log)
{
    if (!egl_.ok())
        return;
    qvgl_load_functions2(&gl_, gl_test::egl_get_proc, nullptr, nullptr, log);
    // Frames land in a framebuffer object, read back top row first.
    gl_.flipped = true;
    if (gl_.GenFramebuffers)
        gl_.GenFramebuffers(1, &fbo_);
}

EglFboTarget::~EglFboTarget()
{
    if (tex_)
        gl_.DeleteTextures(1, &tex_);
    if (fbo_)
        gl_.DeleteFramebuffers(1, &fbo_);
    ta_free(gl_.extensions);
}

void EglFboTarget::resize(int w, int h)
{
    if (tex_ && w == w_ && h == h_)
        return;
    if (tex_)
        gl_.DeleteTextures(1, &tex_);
    gl_.GenTextures(1, &tex_);
    gl_.BindTexture(GL_TEXTURE_2D, tex_);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl_.BindTexture(GL_TEXTURE_2D, 0);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex_, 0);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
    w_ = w;
    h_ = h;
}

std::string EglFboTarget::read_bgr0()
{
    std::string rgba((size_t)w_ * h_ * 4, '\0');
    gl_.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_.ReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        std::swap(rgba[i], rgba[i + 2]);
        rgba[i + 3] = 0;
    }
    return rgba;
}

namespace {

struct Shared {
    std::mutex lock;
    int w = 64, h = 48;
    bool resize_pending = false;
    bool visible = true;
    int icc_result = VO_RES_NOT_IMPLEMENTED;
    std::string icc;
    int icc_queries = 0;
    int events = 0;
    int lux_result = VO_RES_NOT_IMPLEMENTED;
    int lux = 0;
    bool want_alpha = false;
    EglTestFrame last;
};

Shared shared;

EglFboTarget *target_of(ra_ctx *ctx)
{
    return static_cast<EglFboTarget *>(ctx->priv);
}

bool check_visible(ra_ctx *)
{
    std::lock_guard<std::mutex> g(shared.lock);
    return shared.visible;
}

void swap_buffers(ra_ctx *ctx)
{
    std::string pic = target_of(ctx)->read_bgr0();
    std::lock_guard<std::mutex> g(shared.lock);
    shared.last.w = target_of(ctx)->width();
    shared.last.h = target_of(ctx)->height();
    shared.last.bgr0 = std::move(pic);
    shared.last.swaps++;
}

// The shared size as the window size; the framebuffer follows it.
bool reconfig(ra_ctx *ctx)
{
    int w, h;
    {
        std::lock_guard<std::mutex> g(shared.lock);
        w = shared.w;
        h = shared.h;
        shared.resize_pending = false;
    }
    EglFboTarget *t = target_of(ctx);
    t->resize(w, h);
    ra_gl_ctx_resize(ctx->swapchain, w, h, (int)t->fbo());
    ctx->vo->dwidth = w;
    ctx->vo->dheight = h;
    return true;
}

int control(ra_ctx *ctx, int *events, int request, void *data)
{
    std::unique_lock<std::mutex> g(shared.lock);
    if (request == VO_CTRL_CHECK_EVENTS) {
        *events |= shared.events;
        shared.events = 0;
        if (shared.resize_pending) {
            g.unlock();
            reconfig(ctx);
            *events |= VO_EVT_RESIZE;
        }
        return VO_RES_TRUE;
    }
    if (request == VO_CTRL_GET_AMBIENT_LUX) {
        if (shared.lux_result == VO_RES_TRUE)
            *static_cast<int *>(data) = shared.lux;
        return shared.lux_result;
    }
    if (request == VO_CTRL_GET_ICC_PROFILE) {
        shared.icc_queries++;
        if (shared.icc_result == VO_RES_TRUE)
            // Owned by the context unless the renderer takes it over.
            *static_cast<bstr *>(data) = bstrdup(ctx, bstr0(shared.icc.c_str()));
        return shared.icc_result;
    }
    return VO_RES_NOT_IMPLEMENTED;
}

void uninit(ra_ctx *ctx)
{
    ra_gl_ctx_uninit(ctx);
    delete target_of(ctx);
    ctx->priv = nullptr;
}

bool init(ra_ctx *ctx)
{
    {
        std::lock_guard<std::mutex> g(shared.lock);
        shared.want_alpha = ctx->opts.want_alpha;
    }
    auto *t = new EglFboTarget(ctx->log);
    ctx->priv = t;
    if (!t->ok()) {
        uninit(ctx);
        return false;
    }
    ra_gl_ctx_params params = {};
    params.check_visible = check_visible;
    params.swap_buffers = swap_buffers;
    if (!ra_gl_ctx_init(ctx, t->gl(), params) || !reconfig(ctx)) {
        uninit(ctx);
        return false;
    }
    return true;
}

} // namespace

const ra_ctx_fns ra_ctx_egl_test = {
    .type = "opengl",
    .name = "egltest",
    .description = "Surfaceless EGL into a framebuffer object (tests)",
    .reconfig = reconfig,
    .control = control,
    .init = init,
    .uninit = uninit,
};

EglTestKind::EglTestKind()
{
    std::lock_guard<std::mutex> g(shared.lock);
    shared.w = 64;
    shared.h = 48;
    shared.resize_pending = false;
    shared.visible = true;
    shared.icc_result = VO_RES_NOT_IMPLEMENTED;
    shared.icc.clear();
    shared.icc_queries = 0;
    shared.events = 0;
    shared.lux_result = VO_RES_NOT_IMPLEMENTED;
    shared.lux = 0;
    shared.want_alpha = false;
    shared.last = {};
    ra_ctx_register_for_test(&ra_ctx_egl_test);
}

EglTestKind::~EglTestKind()
{
    ra_ctx_register_for_test(nullptr);
}

void EglTestKind::set_size(int w, int h)
{
    std::lock_guard<std::mutex> g(shared.lock);
    shared.w = w;
    shared.h = h;
    shared.resize_pending = true;
}

void EglTestKind::set_visible(bool visible)
{
    std::lock_guard<std::mutex> g(shared.lock);
    shared.visible = visible;
}

void EglTestKind::set_icc_answer(int result, const std::string &profile)
{
    std::lock_guard<std::mutex> g(shared.lock);
    shared.icc_result = result;
    shared.icc = profile;
}

int EglTestKind::icc_queries()
{
    std::lock_guard<std::mutex> g(shared.lock);
    return shared.icc_queries;
}

void EglTestKind::raise_events(int events)
{
    std::lock_guard<std::mutex> g(shared.lock);
    shared.events |= events;
}

void EglTestKind::set_lux_answer(int result, int lux)
{
    std::lock_guard<std::mutex> g(shared.lock);
    shared.lux_result = result;
    shared.lux = lux;
}

bool EglTestKind::want_alpha()
{
    std::lock_guard<std::mutex> g(shared.lock);
    return shared.want_alpha;
}

int64_t EglTestKind::swaps()
{
    std::lock_guard<std::mutex> g(shared.lock);
    return shared.last.swaps;
}

EglTestFrame EglTestKind::last_frame()
{
    std::lock_guard<std::mutex> g(shared.lock);
    return shared.last;
}

} // namespace gpu_test
