// The OpenGL swapchain: the GPU abstraction over an OpenGL context that the
// caller created and made current, one render target per frame, fences
// that keep at most swapchain-depth frames in flight.
#pragma once
#include "options/m_option.h"
#include "video/out/gpu/context.h"
#include "video/out/opengl/common.h"

struct opengl_opts {
    bool use_glfinish;
    bool waitvsync;
    int vsync_pattern[2];
    int swapinterval;
    int early_flush;
    int gles_mode;
};

extern const struct m_sub_options opengl_conf;

struct ra_gl_ctx_params {
    bool (*check_visible)(struct ra_ctx *ctx);
    void (*swap_buffers)(struct ra_ctx *ctx);
    struct qv_color_space (*preferred_csp)(struct ra_ctx *ctx);
    void (*get_vsync)(struct ra_ctx *ctx, struct vo_vsync_info *info);
    const struct ra_swapchain_fns *external_swapchain;
};

bool ra_gl_ctx_init(struct ra_ctx *ctx, GL *gl, struct ra_gl_ctx_params params);
void ra_gl_ctx_uninit(struct ra_ctx *ctx);
void ra_gl_ctx_resize(struct ra_swapchain *sw, int w, int h, int fbo);
int ra_gl_ctx_get_glesmode(struct ra_ctx *ctx);
int ra_gl_ctx_color_depth(struct ra_swapchain *sw);
struct qv_color_space ra_gl_ctx_target_csp(struct ra_swapchain *sw);
bool ra_gl_ctx_start_frame(struct ra_swapchain *sw, struct ra_fbo *out);
bool ra_gl_ctx_submit_frame(struct ra_swapchain *sw, const struct vo_frame *frame);
void ra_gl_ctx_swap_buffers(struct ra_swapchain *sw);
void ra_gl_ctx_get_vsync(struct ra_swapchain *sw, struct vo_vsync_info *info);
// The fences of submitted frames not yet waited for.
int ra_gl_ctx_num_fences(struct ra_swapchain *sw);
