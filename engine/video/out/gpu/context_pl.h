// The GPU context wrapper of the libplacebo output: an engine GPU context
// with the libplacebo log, GPU and swapchain bound to it.
#pragma once
#include <libplacebo/gpu.h>
#include <libplacebo/log.h>
#include <libplacebo/swapchain.h>

#include "video/out/gpu/context.h"

struct gpu_ctx {
    struct qv_log *log = nullptr;
    struct ra_ctx *ra_ctx = nullptr;
    pl_log pllog = nullptr;
    pl_gpu gpu = nullptr;
    pl_swapchain swapchain = nullptr;
};

// Creates the engine context of the options; no kind of it has a libplacebo
// binding here, so the result is always null.
struct gpu_ctx *gpu_ctx_create(struct vo *vo, struct ra_ctx_opts *opts);
// Releases swapchain, log and engine context; nulls the pointer.
void gpu_ctx_destroy(struct gpu_ctx **ctx);
bool gpu_ctx_resize(struct gpu_ctx *ctx, int w, int h);
