// The render context behind the exported render-interface functions and the
// "libqov" video output: a one-slot frame mailbox between the VO thread and
// the application's render thread, the update callback, and the backend.
#pragma once

#include <pthread.h>

#include <atomic>

#include "qov/render.h"
#include "sub/osd.h"
#include "video/image_params.h"
#include "video/out/vo.h"

struct qv_client_api;
struct qv_dispatch_queue;
struct dr_helper;
struct render_backend;
struct m_config_cache;
struct stats_ctx;

// The front end's control callback: may set event bits (passed to vo_event)
// and returns a control result.
typedef int (*qv_render_control_fn)(struct vo *vo, void *cb_ctx, int *events, uint32_t request, void *data);

struct qov_render_context {
    struct qv_log *log;
    struct qov_global *global;
    struct qv_client_api *client_api;
    struct stats_ctx *stats;

    std::atomic<bool> in_use;

    struct qv_dispatch_queue *dispatch;
    bool advanced_control;
    struct dr_helper *dr;

    pthread_mutex_t control_lock;
    qv_render_control_fn control_cb;
    void *control_cb_ctx;

    pthread_mutex_t update_lock;
    pthread_cond_t update_cond;
    qov_render_update_fn update_cb;
    void *update_cb_ctx;

    // Guards everything below.
    pthread_mutex_t lock;
    pthread_cond_t video_wait;
    struct vo_frame *next_frame;
    int64_t present_count;
    int64_t expected_flip_count;
    bool redrawing;
    int64_t flip_count;
    struct vo_frame *cur_frame;
    struct qv_image_params img_params;
    int vp_w, vp_h;
    // The OSD the backend draws over the video, and its size at the last resize.
    struct osd_state *osd;
    struct osd_res osd_res;
    bool imgfmt_supported[VO_NUM_IMGFMTS];
    bool need_reconfig, need_resize, need_reset, need_update_external;
    struct vo *vo;

    struct qv_hwdec_devices *hwdec_devs;
    struct render_backend *renderer;
    struct m_config_cache *vo_opts_cache;
    struct qv_vo_opts *vo_opts;
};

void qv_render_context_set_control_callback(qov_render_context *ctx, qv_render_control_fn cb, void *cb_ctx);
// Marks the context as used by a VO; false when it already is.
bool qv_render_context_acquire(qov_render_context *ctx);
// Runs the update callback and wakes waiters of update_cond.
void qv_render_context_notify_update(qov_render_context *ctx);

// What the direct hand-out needs to know of the render call besides the frame.
struct qv_direct_frame_target {
    // The backend draws on a software rasteriser (this platform hands out
    // frames of any size then, see render_direct_frame.cc).
    bool software_renderer = false;
    int w = 0, h = 0;                 // the target size
    struct osd_state *osd = nullptr;  // the OSD drawn over the video, if any
    struct osd_res osd_res = {};
};

// Direct hand-out of a qualifying hardware frame: true when the frame was
// handed to the caller (nothing must be drawn); fills *out as the caller's
// render parameter describes.
bool qv_render_direct_frame(struct vo_frame *frame, const qv_direct_frame_target &target, qov_ostrel_frame *out);

// The client registry's and the front end's pieces the render context relies
// on (the front end's in osdep/mac).
struct qov_render_context *qv_client_api_acquire_render_context(struct qv_client_api *client_api);
void kill_video_async(struct qv_client_api *client_api);
void cocoa_init_cocoa_cb(void);
