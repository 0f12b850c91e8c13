// The renderer's state, shared by the files that build its passes.
#pragma once
extern "C" {
#include <libavutil/lfg.h>
}

#include "misc/bstr.h"
#include "video/csputils_opts.h"
#include "video/image_params.h"
#include "video/out/gpu/hwdec.h"
#include "video/out/gpu/osd.h"
#include "video/out/gpu/scaler.h"
#include "video/out/gpu/shader_cache.h"
#include "video/out/gpu/user_shaders.h"
#include "video/out/gpu/video.h"
#include "video/out/gpu/video_shaders_color.h"

struct m_config_cache;

enum plane_type {
    PLANE_NONE = 0,
    PLANE_RGB,
    PLANE_LUMA,
    PLANE_CHROMA,
    PLANE_ALPHA,
    PLANE_XYZ,
};

// One image a pass reads.
struct pass_image {
    enum plane_type type = {};
    int components = {};
    float multiplier = {};
    struct ra_tex *tex = {};
    int w = {};
    int h = {};
    struct gl_transform transform = {};
    int padding = {};
};

struct plane_texture {
    struct ra_tex *tex = {};
    int w = {};
    int h = {};
    bool flipped = {};
};

struct video_image {
    struct plane_texture planes[4] = {};
    struct qv_image *mpi = {};
    uint64_t id = {};
    bool hwdec_mapped = {};
};

struct surface {
    struct ra_tex *tex = {};
    uint64_t id = {};
    double pts = {};
};

struct pass_stats {
    struct bstr desc = {};
    struct qv_pass_perf perf = {};
};

struct dr_buffer {
    struct ra_buf *buf = {};
    struct qv_image *mpi = {};
};

// A pass hooked into named images of the pipeline (a built-in filter or
// a user shader pass).
struct tex_hook {
    const char *save_tex = {};
    const char *hook_tex[SHADER_MAX_HOOKS] = {};
    const char *bind_tex[SHADER_MAX_BINDS] = {};
    int components = {};
    bool align_offset = {};
    void *priv = {};
    // Appends the pass body; may set the output size transform.
    void (*hook)(struct gl_video *p, struct pass_image img, struct gl_transform *trans, void *priv) = {};
    bool (*cond)(struct gl_video *p, struct pass_image img, void *priv) = {};
};

// An image of the current frame bindable by name.
struct saved_img {
    const char *name = {};
    struct pass_image img = {};
};

// A shader file read once for the renderer's life.
struct cached_file {
    char *path = {};
    struct bstr body = {};
};

#define SURFACES_MAX 10
#define PASS_INFO_MAX 64

struct gl_video {
    struct ra *ra = {};
    struct qov_global *global = {};
    struct qv_log *log = {};
    struct gl_video_opts opts = {};
    struct m_config_cache *opts_cache = {};
    struct gl_lcms *cms = {};

    int fb_depth = {};
    struct m_color clear_color = {};
    bool force_clear_color = {};

    struct gl_shader_cache *sc = {};

    struct osd_state *osd_state = {};
    struct qvgl_osd *osd = {};
    double osd_pts = {};

    bool use_lut_3d = {};
    struct ra_tex *dither_texture = {};
    float *fruit_matrix = {};  // the cached fruit thresholds, fruit_matrix_side squared
    int fruit_matrix_side = {};

    struct qv_image_params real_image_params = {};
    struct qv_image_params image_params = {};
    struct qv_image_params target_params = {};
    struct ra_imgfmt_desc ra_format = {};
    int plane_count = {};

    bool is_gray = {};
    bool has_alpha = {};
    char color_swizzle[5] = {};
    bool use_integer_conversion = {};

    struct video_image image = {};

    struct dr_buffer *dr_buffers = {};
    int num_dr_buffers = {};
    bool using_dr_path = {};

    bool dumb_mode = {};
    bool forced_dumb_mode = {};
    // Compute shaders offered by the GPU and usable with the chosen
    // intermediate format; the `ra` keeps reporting what the GPU offers.
    bool have_compute = {};

    struct ra_renderpass_input *vao = {};
    int vao_len = {};
    float *tmp_vertex = {};
    int tmp_vertex_len = {};

    const struct ra_format *fbo_format = {};
    struct ra_tex *merge_tex[4] = {};
    struct ra_tex *scale_tex[4] = {};
    struct ra_tex *integer_tex[4] = {};
    struct ra_tex *chroma_tex[4] = {};
    struct ra_tex *indirect_tex = {};
    struct ra_tex *blend_subs_tex = {};
    struct ra_tex *error_diffusion_tex[2] = {};
    struct ra_tex *screen_tex = {};
    struct ra_tex *output_tex = {};

    struct surface surfaces[SURFACES_MAX] = {};
    int surface_idx = {};
    int surface_now = {};
    int frames_drawn = {};
    bool is_interpolated = {};
    bool output_tex_valid = {};

    struct scaler scaler[SCALER_COUNT] = {};
    struct qv_csp_equalizer_state *video_eq = {};

    struct qv_rect src_rect = {};
    struct qv_rect dst_rect = {};
    struct osd_res osd_rect = {};

    // Per-pass scratch.
    struct compute_setup pass_compute = {};
    struct pass_image *pass_imgs = {};
    int num_pass_imgs = {};
    int texture_w = {};
    int texture_h = {};
    struct gl_transform texture_offset = {};
    int components = {};
    bool use_linear = {};
    float user_gamma = {};

    struct pass_stats pass_fresh[PASS_INFO_MAX] = {};
    struct pass_stats pass_redraw[PASS_INFO_MAX] = {};
    struct pass_stats *pass = {};
    int pass_idx = {};
    struct timer_pool *upload_timer = {};
    struct timer_pool *blit_timer = {};
    struct timer_pool *osd_timer = {};

    int frames_uploaded = {};
    int frames_rendered = {};
    AVLFG lfg = {};

    struct tex_hook *tex_hooks = {};
    int num_tex_hooks = {};
    struct saved_img *saved_imgs = {};
    int num_saved_imgs = {};
    struct ra_tex **hook_textures = {};
    int num_hook_textures = {};
    int idx_hook_textures = {};
    struct user_shader_tex *user_textures = {};
    int num_user_textures = {};
    struct cached_file *files = {};
    int num_files = {};
    struct ra_buf *hdr_peak_ssbo = {};

    struct ra_hwdec_ctx hwdec_ctx = {};
    struct ra_hwdec_mapper *hwdec_mapper = {};
    bool hwdec_active = {};

    bool dsi_warned = {};
    bool broken_frame = {};
    bool correct_downscaling_warned = {};
    bool target_override_warned = {};
};

// The options matched against the GPU: intermediate format, fallbacks and
// dumb mode (video_features.cc).
void check_gl_features(struct gl_video *p);

// Renderer core (video.cc).
void reinit_from_options(struct gl_video *p);
void reset_interpolation_queue(struct gl_video *p);
void unref_current_image(struct gl_video *p);
void dr_collect_fences(struct gl_video *p, bool force);

// Pass statistics.
void pass_info_reset(struct gl_video *p, bool is_redraw);
void pass_describe(struct gl_video *p, const char *textf, ...) __attribute__((format(printf, 2, 3)));
void pass_record(struct gl_video *p, const struct qv_pass_perf *perf);

// Hardware frames (video_hwdec.cc).
bool hwdec_handles_format(struct gl_video *p, int imgfmt);
// Creates the mapper for image_params' hardware format; image_params
// become the mapped textures' on success.
void hwdec_create_mapper(struct gl_video *p);
void hwdec_unmap_current(struct gl_video *p);
bool hwdec_map_current(struct gl_video *p);
void hwdec_uninit(struct gl_video *p);

// Render passes (video_passes.cc).
struct pass_image image_wrap(struct ra_tex *tex, enum plane_type type, int components);
int add_pass_image(struct gl_video *p, struct pass_image img);
// Runs the GPU abstraction's error check, labelled with `msg`.
void debug_marker(struct gl_video *p, const char *msg);
void finish_pass_fbo(struct gl_video *p, const struct ra_fbo *fbo, bool discard, const struct qv_rect *dst);
void finish_pass_tex(struct gl_video *p, struct ra_tex **dst_tex, int w, int h);
void request_compute_pass(struct gl_video *p, int block_w, int block_h, bool keep_existing);
void copy_image(struct gl_video *p, int *offset, struct pass_image img);
void fill_unused_components(struct gl_video *p, int components);
bool update_surface(struct gl_video *p, struct qv_image *mpi, uint64_t id, struct surface *surf, int flags);
void uninit_rendering(struct gl_video *p);
const char *plane_type_name(enum plane_type t);

// Source planes and colour conversion (video_planes.cc).
struct gl_transform plane_transform(int w, int h, int rotate, bool flip);
void pass_get_images(struct gl_video *p, struct video_image *vimg, struct pass_image img[4],
                     struct gl_transform off[4]);
void pass_convert_yuv(struct gl_video *p);

// Colour management (video_color.cc): maps the working colour from `src`
// into the target space the options and the output give.
void pass_colormanage(struct gl_video *p, struct qv_color_space src, enum qv_csp_light src_light,
                      const struct qv_color_space *fbo_csp, int flags, bool osd);

// Dithers the working colour to the target's depth (video_dither.cc).
void pass_dither(struct gl_video *p, const struct ra_fbo *fbo);

// Texture hooks (video_hooks.cc).
struct pass_image pass_hook(struct gl_video *p, const char *name, struct pass_image img,
                            struct gl_transform *trans);
void pass_opt_hook_point(struct gl_video *p, const char *name, struct gl_transform *trans);
void saved_img_store(struct gl_video *p, const char *name, struct pass_image img);
// Forgets the saved images and starts the hook texture pool over.
void hooks_frame_reset(struct gl_video *p);
void gl_video_setup_hooks(struct gl_video *p);
// Frees the hooks, user textures and the hook texture pool.
void reset_hooks(struct gl_video *p);
void uninit_hook_textures(struct gl_video *p);
// User shader passes (video_user_hooks.cc).
bool add_user_hook(void *priv, const struct user_shader_pass *pass);
bool add_user_tex(void *priv, struct user_shader_tex tex);
void user_hook(struct gl_video *p, struct pass_image img, struct gl_transform *trans, void *priv);
bool user_hook_cond(struct gl_video *p, struct pass_image img, void *priv);
// Built-in filters (video_shaders_deband.cc).
void deband_hook(struct gl_video *p, struct pass_image img, struct gl_transform *trans, void *priv);
void unsharp_hook(struct gl_video *p, struct pass_image img, struct gl_transform *trans, void *priv);

// Frame pipeline and output (video_pipeline.cc, video_output.cc).
bool pass_render_frame(struct gl_video *p, struct qv_image *mpi, uint64_t id, int flags);
void pass_draw_to_screen(struct gl_video *p, const struct ra_fbo *fbo, int flags);
void pass_draw_osd(struct gl_video *p, int osd_flags, int frame_flags, double pts, struct osd_res rect,
                   const struct ra_fbo *fbo, bool cms);
// Reads the picture of the pending pass's texture back as the working colour.
void pass_read_tex(struct gl_video *p, struct ra_tex *tex, int components);

// Sampling with a scaler (video_sample.cc): `img` resampled to w x h with
// `scaler` prepared for `conf` and `scale_factor`.
void pass_sample(struct gl_video *p, struct pass_image img, struct scaler *scaler, const struct scaler_opts *conf,
                 double scale_factor, int w, int h);
// The option name of a scaler's filter ("lanczos", "bilinear", ...).
const char *scaler_kernel_name(int function);
