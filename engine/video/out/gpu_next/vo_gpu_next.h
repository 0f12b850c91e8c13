// The state of the "gpu-next" output, shared by its units: set-up and
// control (vo_gpu_next.cc), frames (frames.cc), drawing (draw.cc) and
// overlays and screenshots (overlays.cc).
#pragma once
#include <libplacebo/renderer.h>
#include <libplacebo/utils/frame_queue.h>
#include <pthread.h>

#include "options/m_config_core.h"
#include "sub/osd.h"
#include "video/csputils_opts.h"
#include "video/out/gpu/context_pl.h"
#include "video/out/gpu/hwdec.h"
#include "video/out/gpu/video.h"
#include "video/out/gpu_next/cache.h"
#include "video/out/gpu_next/lut.h"
#include "video/out/gpu_next/options.h"
#include "video/out/vo.h"

// Overlays of one OSD part index: the texture and its parts.
struct osd_entry {
    pl_tex tex = {};
    struct pl_overlay_part *parts = {};
    int num_parts = {};
};

// Overlay state of the output frame or of one video frame's subtitles.
struct gpu_next_osd {
    struct osd_entry entries[MAX_OSD_PARTS];
    struct pl_overlay overlays[MAX_OSD_PARTS];
};

// What the output attaches to each queued image (its priv).
struct gpu_next_frame {
    struct vo *vo = {};
    double pts = {};
    struct gpu_next_osd subs = {};
    uint64_t osd_sync = {};
    struct ra_hwdec *hwdec = {};
};

// A parsed user shader file (hook null: unreadable or unparsable).
struct user_hook {
    char *path;
    const struct pl_hook *hook;
};

constexpr int kPerfPasses = 64;

// One pass of the last frame: its shader's description and timings (the
// shader itself is libplacebo's and does not outlive the callback).
struct pass_record {
    char desc[128] = {};
    uint64_t samples[256] = {};
    int num_samples = {};
    uint64_t last = {}, peak = {}, average = {};
};

struct frame_perf {
    int count = {};
    struct pass_record passes[kPerfPasses] = {};
};

struct vo_gpu_next_state {
    struct qv_log *log;
    struct qov_global *global;
    struct gpu_ctx *context;
    struct ra_ctx *ra_ctx;
    pl_log pllog;
    pl_gpu gpu;
    pl_swapchain sw;

    struct ra_hwdec_ctx hwdec_ctx;
    struct ra_hwdec_mapper *hwdec_mapper;

    pthread_mutex_t dr_lock;
    pl_buf *dr_buffers;
    int num_dr_buffers;

    pl_renderer rr;
    pl_queue queue;
    pl_fmt osd_fmt[SUBBITMAP_COUNT];
    pl_tex *sub_tex;
    int num_sub_tex;

    struct qv_rect src, dst;
    struct osd_res osd_res;
    uint64_t osd_sync;
    struct gpu_next_osd osd_state;

    uint64_t last_id;
    double last_pts;
    // Presentation times of the frames the queue holds (this libplacebo
    // cannot be asked for its next frame); not ta-owned, freed when empty.
    double *queued_pts;
    int num_queued_pts;
    bool is_interpolated, want_reset, frame_pending;

    struct gpu_next_pars *pars;
    struct gpu_next_unavailable unavailable;
    struct m_config_cache *opts_cache;
    // The output's own options: a copy of the cache's, taken at each change.
    struct m_config_cache *next_opts_cache;
    struct gl_next_opts next_opts;
    struct qv_csp_equalizer_state *video_eq;
    int output_levels; // qv_csp_levels; 0: the target's own

    struct gpu_next_cache shader_cache;
    struct user_lut lut, image_lut, target_lut;
    struct user_hook *user_hooks;
    int num_user_hooks;
    const struct pl_hook **hooks; // the active ones, in option order
    int num_hooks;

    // The output's ICC profile: its bytes (with signature), the option text
    // of a manual one, and libplacebo's parse of it.
    struct pl_icc_params icc_params;
    struct pl_icc_profile icc_data;
    char *icc_path;
    pl_icc_object icc_profile;

    struct frame_perf perf_fresh, perf_redraw;
    struct qv_image_params target_params;
};

static inline struct vo_gpu_next_state *gpu_next_state(struct vo *vo)
{
    return static_cast<struct vo_gpu_next_state *>(vo->priv);
}

static inline const struct gl_video_opts *gpu_next_opts(struct vo_gpu_next_state *p)
{
    return static_cast<const struct gl_video_opts *>(p->opts_cache->opts);
}

// Rebuilds the render parameters from the options and asks for a reset.
void update_render_options(struct vo *vo);
// Re-reads the options before drawing (rebuilding on a change).
void update_options(struct vo *vo);
void resize(struct vo *vo);

// user_shaders.cc: the active hooks of "glsl-shaders", each file parsed once.
void update_user_shaders(struct vo_gpu_next_state *p);
void free_user_shaders(struct vo_gpu_next_state *p);

// icc.cc: the profile of "icc-profile" and the ICC parameters.
void update_icc_options(struct vo_gpu_next_state *p);
// Asks the context for the display's profile; false: nothing was asked or
// the context had none to give.
bool update_auto_profile(struct vo *vo, int *events);
// With a profile: its colour space into `t` (its luminance from `t`).
bool icc_target_csp(struct vo_gpu_next_state *p, struct pl_color_space *t);
void free_icc(struct vo_gpu_next_state *p);

// hw_frames.cc: the mapper fits the image (kept, with its colour updated,
// or made anew); false after logging.
bool ensure_hwdec_mapper(struct vo_gpu_next_state *p, struct ra_hwdec *hwdec, struct qv_image *img);
// The frame's planes described for the mapper's output, their textures
// attached by the acquire callback and given back by the release callback.
void describe_hw_planes(struct vo_gpu_next_state *p, struct pl_frame *frame);
bool hwdec_acquire(pl_gpu gpu, struct pl_frame *frame);
void hwdec_release(pl_gpu gpu, struct pl_frame *frame);
// The frame's planes from the mapped image, in the queue slot's textures;
// false after logging.
bool map_hw_planes(struct vo_gpu_next_state *p, pl_gpu gpu, pl_tex *tex, struct ra_hwdec *hwdec,
                   struct qv_image *img, struct pl_frame *frame);

// frames.cc
bool query_format(struct vo *vo, int imgfmt);
// Pushes the frames of `frame` not queued yet (after a requested reset).
void push_frames(struct vo *vo, struct vo_frame *frame);
// The earliest presentation time the queue holds; false: it holds none.
bool queue_front_pts(struct vo_gpu_next_state *p, double *pts);
struct qv_image *get_image(struct vo *vo, int imgfmt, int w, int h, int stride_align, int flags);

// draw.cc
bool draw_frame(struct vo *vo, struct vo_frame *frame);
void flip_page(struct vo *vo);
// The crop of a frame w x h rotated by `rotation` showing `rc`, a rectangle
// in display orientation: rotated back, mirrored into the frame.
struct pl_rect2df frame_crop(const struct qv_rect &rc, pl_rotation rotation, float w, float h);
// Where subtitles blended into the image go: its crop's size ("video") or
// the target crop's, tw x th, with the image outside the crop as margins.
struct osd_res blended_osd_res(const struct pl_rect2df &crop, const struct qv_image *img, float tw, float th,
                               bool video);
// Sets the target's colour options; strict: only what the target lacks.
void apply_target_options(struct vo_gpu_next_state *p, struct pl_frame *target, bool strict, float min_luma);

// overlays.cc
void update_overlays(struct vo *vo, struct osd_res res, int flags, enum pl_overlay_coords coords,
                     struct gpu_next_osd *state, struct pl_frame *frame, struct qv_image *src);
void info_callback(void *priv, const struct pl_render_info *info);
void video_screenshot(struct vo *vo, struct screenshot_request *args);
// A target frame of one RGBA plane in `tex`, sRGB.
struct pl_frame rgba_target(pl_tex tex);
