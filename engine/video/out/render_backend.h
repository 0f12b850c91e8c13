// The render backends a render context draws through: one table of
// functions per backend ("gpu" for OpenGL targets, "sw" for memory), tried
// in order at creation until one accepts the parameters.
#pragma once

#include "qov/render.h"
#include "sub/osd.h"
#include "video/image_params.h"

struct qov_global;
struct qv_log;
struct qv_hwdec_devices;
struct qv_image;
struct vo;
struct vo_frame;
struct voctrl_performance_data;
struct voctrl_screenshot;
struct render_backend_fns;

struct render_backend {
    struct qov_global *global = nullptr;
    struct qv_log *log = nullptr;
    const struct render_backend_fns *fns = nullptr;
    int driver_caps = 0;
    // Draws on a software rasteriser (the direct hand-out serves more frames then).
    bool software_renderer = false;
    struct qv_hwdec_devices *hwdec_devs = nullptr;
    void *priv = nullptr;
};

struct render_backend_fns {
    // 0 or a client error code; QOV_ERROR_NOT_IMPLEMENTED: this backend does
    // not serve the requested API, the next one is tried.
    int (*init)(struct render_backend *ctx, qov_render_param *params) = nullptr;
    bool (*check_format)(struct render_backend *ctx, int imgfmt) = nullptr;
    int (*set_parameter)(struct render_backend *ctx, qov_render_param param) = nullptr;
    void (*reconfig)(struct render_backend *ctx, const struct qv_image_params *params) = nullptr;
    void (*reset)(struct render_backend *ctx) = nullptr;
    void (*screenshot)(struct render_backend *ctx, struct vo_frame *frame,
                       struct voctrl_screenshot *args) = nullptr;
    void (*perfdata)(struct render_backend *ctx, struct voctrl_performance_data *out) = nullptr;
    struct qv_image *(*get_image)(struct render_backend *ctx, int imgfmt, int w, int h, int stride_align,
                                  int flags) = nullptr;
    // The VO attached (non-null) or detached (null).
    void (*update_external)(struct render_backend *ctx, struct vo *vo) = nullptr;
    void (*resize)(struct render_backend *ctx, struct qv_rect *src, struct qv_rect *dst, struct osd_res *osd) = nullptr;
    int (*get_target_size)(struct render_backend *ctx, qov_render_param *params, int *out_w, int *out_h) = nullptr;
    int (*render)(struct render_backend *ctx, qov_render_param *params, struct vo_frame *frame) = nullptr;
    void (*destroy)(struct render_backend *ctx) = nullptr;
};

extern const struct render_backend_fns render_backend_gpu;
extern const struct render_backend_fns render_backend_sw;

// The backends in the order they are tried; null-terminated.
extern const struct render_backend_fns *const render_backends[];

// The data of the first parameter of that type, or def (also for a null list).
void *get_qov_render_param(qov_render_param *params, qov_render_param_type type, void *def);
// The same as a typed pointer.
#define GET_QOV_RENDER_PARAM(params, type, ctype, def) ((ctype *)get_qov_render_param(params, type, (void *)(def)))
