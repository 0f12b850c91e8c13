// A GPU context for the gpu-next output in tests: libplacebo's OpenGL
// backend over a surfaceless EGL context made current on the output's
// thread, a libplacebo swapchain drawing into a framebuffer object, each
// presented frame read back, and a display colour space and colour depth
// the test sets; it takes the colour space offered to it when told to.
#pragma once
#include <libplacebo/opengl.h>

#include <mutex>
#include <string>

#include "ta/ta.h"
#include "video/out/gpu/context_pl.h"
#include "video/out/gpu/test/ra_ctx_egl.h"
#include "video/out/placebo/utils.h"
#include "video/out/vo.h"

namespace gpu_next_test {

// What the contexts share with the test, under the lock.
struct Shared {
    std::mutex lock;
    int w = 64, h = 48;
    bool has_display_csp = false;
    struct pl_color_space display_csp = {};
    int csp_queries = 0;
    int color_depth = -1; // -1: none reported
    bool take_csp = false;
    int csp_offers = 0;
    struct pl_color_space offered = {};
    std::string bgr0;
    int64_t swaps = 0;
};

inline Shared &shared()
{
    static Shared s;
    return s;
}

struct Context {
    gpu_test::EglFboTarget *target = nullptr;
    pl_opengl gl = nullptr;
};

inline void swap_buffers(void *priv)
{
    auto *c = static_cast<Context *>(priv);
    std::string px = c->target->read_bgr0();
    std::lock_guard<std::mutex> guard(shared().lock);
    shared().bgr0 = px;
    shared().swaps++;
}

inline bool target_csp(struct gpu_ctx *, struct pl_color_space *out)
{
    std::lock_guard<std::mutex> guard(shared().lock);
    shared().csp_queries++;
    *out = shared().display_csp;
    return shared().has_display_csp;
}

inline bool set_color_space(struct gpu_ctx *, const struct pl_color_space *csp)
{
    std::lock_guard<std::mutex> guard(shared().lock);
    shared().csp_offers++;
    shared().offered = *csp;
    return shared().take_csp;
}

inline int color_depth(struct gpu_ctx *)
{
    std::lock_guard<std::mutex> guard(shared().lock);
    return shared().color_depth;
}

inline bool reconfig(struct gpu_ctx *ctx, struct vo *vo)
{
    auto *c = static_cast<Context *>(ctx->priv);
    int w, h;
    {
        std::lock_guard<std::mutex> guard(shared().lock);
        w = shared().w;
        h = shared().h;
    }
    c->target->resize(w, h);
    vo->dwidth = w;
    vo->dheight = h;
    return pl_swapchain_resize(ctx->swapchain, &w, &h);
}

inline void uninit(struct gpu_ctx *ctx)
{
    auto *c = static_cast<Context *>(ctx->priv);
    pl_opengl_destroy(&c->gl);
    delete c->target;
    delete c;
}

inline struct gpu_ctx *make_context(struct vo *vo, struct ra_ctx_opts *)
{
    auto *ctx = ta_xnew(nullptr, struct gpu_ctx);
    ctx->log = vo->log;
    auto *c = new Context;
    c->target = new gpu_test::EglFboTarget(vo->log);
    ctx->priv = c;
    ctx->uninit = uninit;
    ctx->pllog = qvpl_log_create(ctx, vo->log);
    struct pl_opengl_params params = pl_opengl_default_params;
    params.allow_software = true;
    c->gl = c->target->ok() ? pl_opengl_create(ctx->pllog, &params) : nullptr;
    if (!c->gl) {
        gpu_ctx_destroy(&ctx);
        return nullptr;
    }
    ctx->gpu = c->gl->gpu;
    c->target->resize(shared().w, shared().h);
    struct pl_opengl_swapchain_params sp = {};
    sp.swap_buffers = swap_buffers;
    sp.framebuffer.id = (int)c->target->fbo();
    sp.framebuffer.flipped = true; // read back like a window: top row last in memory
    sp.priv = c;
    ctx->swapchain = pl_opengl_create_swapchain(c->gl, &sp);
    ctx->target_csp = target_csp;
    ctx->color_depth = color_depth;
    ctx->set_color_space = set_color_space;
    ctx->reconfig = reconfig;
    return ctx;
}

// Hands every gpu-next output the test context while it lives, with fresh
// shared state.
class ContextScope {
public:
    ContextScope()
    {
        std::lock_guard<std::mutex> guard(shared().lock);
        shared().w = 64;
        shared().h = 48;
        shared().has_display_csp = false;
        shared().csp_queries = 0;
        shared().color_depth = -1;
        shared().take_csp = false;
        shared().csp_offers = 0;
        shared().bgr0.clear();
        shared().swaps = 0;
        old_ = gpu_ctx_set_maker_for_test(make_context);
    }
    ~ContextScope() { gpu_ctx_set_maker_for_test(old_); }
    ContextScope(const ContextScope &) = delete;
    ContextScope &operator=(const ContextScope &) = delete;

    void set_display_csp(const struct pl_color_space &csp)
    {
        std::lock_guard<std::mutex> guard(shared().lock);
        shared().display_csp = csp;
        shared().has_display_csp = true;
    }
    // Whether the context takes the colour space it is offered.
    void take_color_space(bool take)
    {
        std::lock_guard<std::mutex> guard(shared().lock);
        shared().take_csp = take;
    }
    // The number of offers and the last colour space offered.
    int color_space_offers(struct pl_color_space *last)
    {
        std::lock_guard<std::mutex> guard(shared().lock);
        *last = shared().offered;
        return shared().csp_offers;
    }
    // The window size the context follows at its next reconfigure.
    void set_size(int w, int h)
    {
        std::lock_guard<std::mutex> guard(shared().lock);
        shared().w = w;
        shared().h = h;
    }
    void set_color_depth(int depth)
    {
        std::lock_guard<std::mutex> guard(shared().lock);
        shared().color_depth = depth;
    }
    int64_t swaps()
    {
        std::lock_guard<std::mutex> guard(shared().lock);
        return shared().swaps;
    }
    std::string last_frame()
    {
        std::lock_guard<std::mutex> guard(shared().lock);
        return shared().bgr0;
    }
    int csp_queries()
    {
        std::lock_guard<std::mutex> guard(shared().lock);
        return shared().csp_queries;
    }

private:
    gpu_ctx_maker old_ = nullptr;
};

} // namespace gpu_next_test
