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
struct m_obj_settings;
struct m_sub_options;
struct m_obj_list;
struct ra_ctx_fns;

// The option group "ra_ctx_conf" ("gpu-sw", "gpu-debug", "gpu-context",
// "gpu-api"); empty lists mean "auto".
struct ra_ctx_opts {
    bool allow_sw = {};
    bool want_alpha = {};
    bool debug = {};
    bool probing = {};
    struct m_obj_settings *context_list = {};
    struct m_obj_settings *context_type_list = {};
};

extern const struct m_sub_options ra_ctx_conf;
// The object lists of "gpu-context" and "gpu-api": the registered kinds.
extern const struct m_obj_list ra_ctx_obj_list;
extern const struct m_obj_list ra_ctx_type_obj_list;

struct ra_ctx {
    struct vo *vo = {};
    struct ra *ra = {};
    struct qov_global *global = {};
    struct qv_log *log = {};
    struct ra_ctx_opts opts = {};
    const struct ra_ctx_fns *fns = {};
    struct ra_swapchain *swapchain = {};
    void *priv = {};
};

// One kind of GPU context: its API ("type"), name and entry points.
struct ra_ctx_fns {
    const char *type = nullptr;
    const char *name = nullptr;
    const char *description = nullptr;
    // Follows the VO's new parameters (window size in dwidth/dheight).
    bool (*reconfig)(struct ra_ctx *ctx) = nullptr;
    // A VO control request; event bits are added to *events.
    int (*control)(struct ra_ctx *ctx, int *events, int request, void *data) = nullptr;
    void (*wakeup)(struct ra_ctx *ctx) = nullptr;
    void (*wait_events)(struct ra_ctx *ctx, int64_t until_ns) = nullptr;
    void (*update_render_opts)(struct ra_ctx *ctx) = nullptr;
    // Sets ctx->ra and ctx->swapchain on success.
    bool (*init)(struct ra_ctx *ctx) = nullptr;
    void (*uninit)(struct ra_ctx *ctx) = nullptr;
};

// The first context of the options' lists whose init succeeds, or null.
struct ra_ctx *ra_ctx_create(struct vo *vo, struct ra_ctx_opts opts);
// The named context with the configured options, else with none set.
struct ra_ctx *ra_ctx_create_by_name(struct vo *vo, const char *name);
void ra_ctx_destroy(struct ra_ctx **ctx);

// Adds a context kind after the built-in ones (tests); null removes it.
void ra_ctx_register_for_test(const struct ra_ctx_fns *fns);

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
