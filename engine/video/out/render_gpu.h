// The render-interface GPU context of the "gpu" render backend: it wraps the
// application's graphics context (OpenGL, "opengl") as a GPU abstraction and
// the framebuffer passed with each render call as a render target.
#pragma once

#include "qov/render.h"

struct qov_global;
struct qv_log;
struct ra_ctx;
struct ra_tex;
struct libqov_gpu_context_fns;

struct libqov_gpu_context {
    struct qov_global *global = nullptr;
    struct qv_log *log = nullptr;
    const struct libqov_gpu_context_fns *fns = nullptr;
    struct ra_ctx *ra_ctx = nullptr;
    // The graphics API runs on a software rasteriser.
    bool software_rasteriser = false;
    void *priv = nullptr;
};

struct libqov_gpu_context_fns {
    const char *api_name = nullptr;
    // 0 or a client error code.
    int (*init)(struct libqov_gpu_context *ctx, qov_render_param *params) = nullptr;
    // The framebuffer of this render call as a texture; 0 or a client error.
    int (*wrap_fbo)(struct libqov_gpu_context *ctx, qov_render_param *params, struct ra_tex **out) = nullptr;
    void (*done_frame)(struct libqov_gpu_context *ctx, bool display_synced) = nullptr;
    void (*destroy)(struct libqov_gpu_context *ctx) = nullptr;
};

extern const struct libqov_gpu_context_fns libqov_gpu_context_gl;
