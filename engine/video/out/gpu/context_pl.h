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
    // The display's colour space, reported in place of the swapchain's
    // (libplacebo 4.208's swapchains report none); false: none known.
    bool (*target_csp)(struct gpu_ctx *ctx, struct pl_color_space *out) = nullptr;
    // Offered the colour space the output renders for; true: the context
    // shows the frames in it itself, and the swapchain gets no hint.
    bool (*set_color_space)(struct gpu_ctx *ctx, const struct pl_color_space *csp) = nullptr;
    // The colour depth in bits the display shows the swapchain's frames
    // with; -1: unknown.
    int (*color_depth)(struct gpu_ctx *ctx) = nullptr;
    // Follows the output's new parameters (window size in dwidth/dheight)
    // for contexts without an engine context; false: failed.
    bool (*reconfig)(struct gpu_ctx *ctx, struct vo *vo) = nullptr;
    // Releases what the context's maker owns, after the swapchain and before
    // the log.
    void (*uninit)(struct gpu_ctx *ctx) = nullptr;
    void *priv = nullptr;
};

// Makes contexts in place of the engine's context list (tests only): a
// non-null maker answers every gpu_ctx_create. Returns the previous one.
using gpu_ctx_maker = struct gpu_ctx *(*)(struct vo *vo, struct ra_ctx_opts *opts);
gpu_ctx_maker gpu_ctx_set_maker_for_test(gpu_ctx_maker maker);

// Creates the engine context of the options; no kind of it has a libplacebo
// binding here, so the result is null (unless a test maker is set).
struct gpu_ctx *gpu_ctx_create(struct vo *vo, struct ra_ctx_opts *opts);
// Releases swapchain, log and engine context; nulls the pointer.
void gpu_ctx_destroy(struct gpu_ctx **ctx);
bool gpu_ctx_resize(struct gpu_ctx *ctx, int w, int h);
