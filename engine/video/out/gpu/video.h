// The shader-based video renderer: turns frames into chains of shader passes
// on a GPU abstraction and draws them, with the OSD, into a target.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#include "options/m_option.h"
#include "sub/osd.h"
#include "video/csputils.h"
#include "video/out/gpu/context.h"
#include "video/out/gpu/scaler.h"
#include "video/out/gpu/utils.h"

struct gl_video;
struct qov_global;
struct qv_image;
struct qv_image_params;
struct vo;
struct vo_frame;

enum { SCALER_SCALE, SCALER_DSCALE, SCALER_CSCALE, SCALER_TSCALE, SCALER_COUNT };

enum { BLEND_SUBS_NO = 0, BLEND_SUBS_YES, BLEND_SUBS_VIDEO };
enum { BACKGROUND_NONE = 0, BACKGROUND_COLOR, BACKGROUND_TILES };
enum { DITHER_NONE = 0, DITHER_FRUIT, DITHER_ORDERED, DITHER_ERROR_DIFFUSION };
enum {
    GAMUT_AUTO = 0,
    GAMUT_CLIP,
    GAMUT_PERCEPTUAL,
    GAMUT_RELATIVE,
    GAMUT_SATURATION,
    GAMUT_ABSOLUTE,
    GAMUT_DESATURATE,
    GAMUT_DARKEN,
    GAMUT_WARN,
    GAMUT_LINEAR,
};
enum {
    TONE_MAP_AUTO = 0,
    TONE_MAP_CLIP,
    TONE_MAP_MOBIUS,
    TONE_MAP_REINHARD,
    TONE_MAP_HABLE,
    TONE_MAP_GAMMA,
    TONE_MAP_LINEAR,
    TONE_MAP_SPLINE,
    TONE_MAP_BT_2390,
    TONE_MAP_BT_2446A,
    TONE_MAP_ST2094_40,
    TONE_MAP_ST2094_10,
};

struct gl_video_opts {
    int dumb_mode;
    struct scaler_opts scaler[SCALER_COUNT];  // functions are filter ids
    float gamma;
    bool gamma_auto;
    int target_prim;
    int target_trc;
    int target_peak;
    int hdr_reference_white;
    int sdr_adjust_gamma;
    int treat_srgb_as_power22;
    int target_contrast;
    int target_gamut;
    int tone_map_curve;
    float tone_map_param;
    bool inverse_tone_mapping;
    float tone_map_max_boost;
    bool tone_map_visualize;
    int gamut_mode;
    int hdr_compute_peak;
    float hdr_peak_percentile;
    float hdr_peak_decay_rate;
    float hdr_scene_threshold_low;
    float hdr_scene_threshold_high;
    float hdr_contrast_recovery;
    float hdr_contrast_smoothness;
    bool pbo;
    bool scaler_resizes_only;
    bool correct_downscaling;
    bool linear_downscaling;
    bool linear_upscaling;
    bool sigmoid_upscaling;
    float sigmoid_center;
    float sigmoid_slope;
    char *fbo_format;
    int dither_depth;
    int dither_algo;
    int dither_size;
    bool temporal_dither;
    int temporal_dither_period;
    char *error_diffusion;
    int background;
    bool use_rectangle;
    struct m_color background_color;
    struct m_color background_tile_color[2];
    int background_tile_size;
    bool interpolation;
    float interpolation_threshold;
    int blend_subs;
    char **user_shaders;
    char **user_shader_opts;
    bool deband;
    int deband_iterations;
    float deband_threshold;
    float deband_range;
    float deband_grain;
    float unsharp;
    int tex_pad_x, tex_pad_y;
    struct qvgl_lcms_opts *icc_opts;
    bool shader_cache;
    char *shader_cache_dir;
    char *hwdec_interop;
};

// The colour-management options; parsed and validated, without effect here.
struct qvgl_lcms_opts {
    bool use_embed;
    char *profile;
    bool profile_auto;
    bool cache;
    char *cache_dir;
    int intent;
    int contrast;
    char *size_str;
    bool icc_use_luma;
};

extern const struct m_sub_options gl_video_conf;

// Render flags of gl_video_render_frame.
enum {
    RENDER_FRAME_SUBS = 1 << 0,
    RENDER_FRAME_OSD = 1 << 1,
    RENDER_FRAME_VF_SUBS = 1 << 2,
    RENDER_SCREEN_COLOR = 1 << 3,
    RENDER_FRAME_DEF = RENDER_FRAME_SUBS | RENDER_FRAME_OSD | RENDER_SCREEN_COLOR,
};

struct gl_video *gl_video_init(struct ra *ra, struct qv_log *log, struct qov_global *g);
void gl_video_uninit(struct gl_video *p);
void gl_video_set_osd_source(struct gl_video *p, struct osd_state *osd);
bool gl_video_check_format(struct gl_video *p, int imgfmt);
void gl_video_config(struct gl_video *p, const struct qv_image_params *params);
void gl_video_render_frame(struct gl_video *p, struct vo_frame *frame, const struct ra_fbo *fbo, int flags);
void gl_video_resize(struct gl_video *p, const struct qv_rect *src, const struct qv_rect *dst,
                     const struct osd_res *osd);
void gl_video_set_fb_depth(struct gl_video *p, int fb_depth);
void gl_video_set_osd_pts(struct gl_video *p, double pts);
bool gl_video_check_osd_change(struct gl_video *p, const struct osd_res *osd, double pts);
void gl_video_set_clear_color(struct gl_video *p, struct m_color color);
void gl_video_set_icc_profile(struct gl_video *p, struct bstr icc_data);
bool gl_video_icc_auto_enabled(struct gl_video *p);
bool gl_video_gamma_auto_enabled(struct gl_video *p);
void gl_video_set_ambient_lux(struct gl_video *p, double lux);
bool gl_video_showing_interpolated_frame(struct gl_video *p);
struct qv_image_params *gl_video_get_target_params_ptr(struct gl_video *p);
void gl_video_reset(struct gl_video *p);
void gl_video_configure_queue(struct gl_video *p, struct vo *vo);
// The queue depth gl_video_configure_queue hands to the video output.
int gl_video_queue_size(struct gl_video *p);

// What a screenshot asks for; `res` receives the picture or null.
struct screenshot_request {
    bool scaled;
    bool subs;
    bool osd;
    bool high_bit_depth;
    struct qv_image *res;
    // Unscaled screenshots keep the video's colour space (gpu-next only).
    bool native_csp;
};
void gl_video_screenshot(struct gl_video *p, struct vo_frame *frame, struct screenshot_request *args);

struct qv_frame_perf {
    int count;
    struct qv_pass_perf perf[64];
    char desc[64][128];
};
struct perf_data {
    struct qv_frame_perf fresh, redraw;
};
void gl_video_perfdata(struct gl_video *p, struct perf_data *out);

// Loads the interops the "gpu-hwdec-interop" option selects (once), and
// on demand those for one image format.
struct hwdec_imgfmt_request;
struct qv_hwdec_devices;
void gl_video_init_hwdecs(struct gl_video *p, struct ra_ctx *ra_ctx, struct qv_hwdec_devices *devs,
                          bool load_all_by_default);
void gl_video_load_hwdecs_for_img_fmt(struct gl_video *p, struct qv_hwdec_devices *devs,
                                      struct hwdec_imgfmt_request *params);

struct qv_image *gl_video_get_image(struct gl_video *p, int imgfmt, int w, int h, int stride_align, int flags);
void gl_video_dr_free_buffer(void *opaque, uint8_t *data);
