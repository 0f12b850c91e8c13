// The libplacebo GPU context wrapper (see context_pl.h).
#include "video/out/gpu/context_pl.h"

#include <atomic>

#include "common/msg.h"
#include "ta/ta.h"
#include "video/out/opengl/ra_gl.h"
#include "video/out/vo.h"

namespace {

std::atomic<gpu_ctx_maker> test_maker{nullptr};

} // namespace

gpu_ctx_maker gpu_ctx_set_maker_for_test(gpu_ctx_maker maker)
{
    return test_maker.exchange(maker);
}

struct gpu_ctx *gpu_ctx_create(struct vo *vo, struct ra_ctx_opts *opts)
{
    if (gpu_ctx_maker maker = test_maker.load())
        return maker(vo, opts);
    auto *ctx = ta_xnew(nullptr, struct gpu_ctx);
    ctx->log = vo->log;
    ctx->ra_ctx = ra_ctx_create(vo, *opts);
    if (ctx->ra_ctx && ra_is_gl(ctx->ra_ctx->ra)) {
        // The engine's OpenGL contexts are not handed to libplacebo.
        int level = ctx->ra_ctx->opts.probing ? QV_MSGL_V : QV_MSGL_ERR;
        qv_msg(ctx->log, level, "libplacebo was built without OpenGL support.\n");
    }
    gpu_ctx_destroy(&ctx);
    return nullptr;
}

void gpu_ctx_destroy(struct gpu_ctx **ctx)
{
    if (!*ctx)
        return;
    pl_swapchain_destroy(&(*ctx)->swapchain);
    if ((*ctx)->uninit)
        (*ctx)->uninit(*ctx);
    pl_log_destroy(&(*ctx)->pllog);
    ra_ctx_destroy(&(*ctx)->ra_ctx);
    ta_free(*ctx);
    *ctx = nullptr;
}

bool gpu_ctx_resize(struct gpu_ctx *ctx, int w, int h)
{
    return ctx->swapchain && pl_swapchain_resize(ctx->swapchain, &w, &h);
}
