// A GPU context: the binding of a GPU abstraction to a window system or to
// a host's graphics context, and the swapchain that hands out one render
// target per frame.
#pragma once
#include "video/csputils.h"
#include "video/out/gpu/ra.h"

struct vo;
struct vo_frame;
struct vo_vsync_info;
struct qov_global;

struct ra_ctx_opts {
    bool allow_sw = {};
    bool want_alpha = {};
    bool debug = {};
    bool probing = {};
};

struct ra_ctx {
    struct vo *vo = {};
    struct ra *ra = {};
    struct qov_global *global = {};
    struct qv_log *log = {};
    struct ra_ctx_opts opts = {};
    struct ra_swapchain *swapchain = {};
};

// A render target: `flip` when it is bottom-up.
struct ra_fbo {
    struct ra_tex *tex = {};
    bool flip = {};
    struct qv_color_space color_space = {};
};

struct ra_swapchain_fns;

struct ra_swapchain {
    struct ra_ctx *ctx;
    void *priv;
    const struct ra_swapchain_fns *fns;
};

struct ra_swapchain_fns {
    int (*color_depth)(struct ra_swapchain *sw);
    struct qv_color_space (*target_csp)(struct ra_swapchain *sw);
    bool (*start_frame)(struct ra_swapchain *sw, struct ra_fbo *out_fbo);
    bool (*submit_frame)(struct ra_swapchain *sw, const struct vo_frame *frame);
    void (*swap_buffers)(struct ra_swapchain *sw);
    void (*get_vsync)(struct ra_swapchain *sw, struct vo_vsync_info *info);
};
