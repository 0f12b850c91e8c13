// The renderer's options matched against what the GPU offers: the format of
// intermediate textures, features switched off for want of GPU support, and
// dumb mode, a direct path without intermediate textures. Only the
// renderer's working copy of the options changes.
#include <math.h>
#include <string.h>

#include "video/out/gpu/video_private.h"

// Whether a 16 x 16 texture of fmt can be created.
static bool test_fbo_format(struct gl_video *p, const struct ra_format *fmt)
{
    QV_VERBOSE(p->log, "Testing FBO format %s\n", fmt->name);
    struct ra_tex *tex = nullptr;
    bool ok = ra_tex_resize(p->ra, p->log, &tex, 16, 16, fmt);
    ra_tex_free(p->ra, &tex);
    return ok;
}

static const struct ra_format *choose_fbo_format(struct gl_video *p)
{
    static const char *const candidates[] = {"rgba16f", "rgba16hf", "rgba16", "rgb10_a2", "rgba8"};
    const char *user = p->opts.fbo_format && strcmp(p->opts.fbo_format, "auto") != 0 ? p->opts.fbo_format
                                                                                       : nullptr;
    int count = user ? 1 : (int)QV_ARRAY_SIZE(candidates);
    for (int n = 0; n < count; n++) {
        const char *name = user ? user : candidates[n];
        const struct ra_format *fmt = ra_find_named_format(p->ra, name);
        bool usable = fmt && fmt->renderable && fmt->linear_filter;
        if (usable && test_fbo_format(p, fmt)) {
            QV_VERBOSE(p->log, "Using FBO format %s.\n", fmt->name);
            return fmt;
        }
        if (!user)
            continue;
        if (!fmt)
            QV_WARN(p->log, "FBO format '%s' not found!\n", name);
        QV_WARN(p->log,
                "User-specified FBO format '%s' failed to initialize! (exists=%d, renderable=%d, "
                "linear_filter=%d, fbo_test_result=%d)\n",
                name, !!fmt, fmt && fmt->renderable, fmt && fmt->linear_filter, 0);
    }
    return nullptr;
}

static bool scaler_is_plain(int function)
{
    return function == FILTER_INHERIT || function == FILTER_BILINEAR;
}

// Whether the options ask for anything beyond the direct path.
static bool wants_processing(const struct gl_video_opts *o)
{
    bool scalers = !scaler_is_plain(o->scaler[SCALER_SCALE].kernel.function) ||
                   !scaler_is_plain(o->scaler[SCALER_DSCALE].kernel.function) ||
                   !scaler_is_plain(o->scaler[SCALER_CSCALE].kernel.function);
    return o->correct_downscaling || o->linear_downscaling || o->linear_upscaling || o->sigmoid_upscaling ||
           o->interpolation || o->blend_subs != BLEND_SUBS_NO || o->deband || o->unsharp != 0 || scalers ||
           (o->user_shaders && o->user_shaders[0]);
}

// The options of dumb mode: what the direct path still honours is kept,
// the rest is off and every scaler is bilinear.
static struct gl_video_opts dumb_mode_options(const struct gl_video_opts *o)
{
    struct gl_video_opts d = {};
    d.gamma = o->gamma;
    d.gamma_auto = o->gamma_auto;
    d.target_prim = o->target_prim;
    d.target_trc = o->target_trc;
    d.target_peak = o->target_peak;
    d.tone_map_curve = o->tone_map_curve;
    d.tone_map_param = o->tone_map_param;
    d.inverse_tone_mapping = o->inverse_tone_mapping;
    d.tone_map_max_boost = o->tone_map_max_boost;
    d.tone_map_visualize = o->tone_map_visualize;
    d.gamut_mode = o->gamut_mode;
    d.hdr_compute_peak = o->hdr_compute_peak;
    d.hdr_peak_percentile = o->hdr_peak_percentile;
    d.hdr_peak_decay_rate = o->hdr_peak_decay_rate;
    d.hdr_scene_threshold_low = o->hdr_scene_threshold_low;
    d.hdr_scene_threshold_high = o->hdr_scene_threshold_high;
    d.hdr_contrast_recovery = o->hdr_contrast_recovery;
    d.hdr_contrast_smoothness = o->hdr_contrast_smoothness;
    d.pbo = o->pbo;
    d.dither_depth = o->dither_depth;
    d.dither_algo = o->dither_algo;
    d.dither_size = o->dither_size;
    d.temporal_dither = o->temporal_dither;
    d.temporal_dither_period = o->temporal_dither_period;
    d.error_diffusion = o->error_diffusion;
    d.fbo_format = o->fbo_format;
    d.background = o->background;
    d.use_rectangle = o->use_rectangle;
    d.background_color = o->background_color;
    d.background_tile_color[0] = o->background_tile_color[0];
    d.background_tile_color[1] = o->background_tile_color[1];
    d.background_tile_size = o->background_tile_size;
    d.tex_pad_x = o->tex_pad_x;
    d.tex_pad_y = o->tex_pad_y;
    d.icc_opts = o->icc_opts;
    d.hwdec_interop = o->hwdec_interop;
    for (int n = 0; n < SCALER_COUNT; n++) {
        struct scaler_opts *s = &d.scaler[n];
        s->kernel.function = FILTER_BILINEAR;
        s->kernel.params[0] = s->kernel.params[1] = NAN;
        s->window.function = WINDOW_PRESET;
        s->window.params[0] = s->window.params[1] = NAN;
    }
    return d;
}

// Fallbacks of what needs gl_FragCoord, compute shaders or storage buffers.
static void check_shader_features(struct gl_video *p, bool *have_compute)
{
    struct gl_video_opts *o = &p->opts;
    if (!(p->ra->caps & RA_CAP_FRAGCOORD)) {
        if (o->dither_depth >= 0 && o->dither_algo != DITHER_NONE) {
            o->dither_algo = DITHER_NONE;
            QV_WARN(p->log, "Disabling dithering (no gl_FragCoord).\n");
        }
        if (o->background == BACKGROUND_TILES) {
            o->background = BACKGROUND_COLOR;
            QV_VERBOSE(p->log, "Disabling alpha checkerboard (no gl_FragCoord).\n");
        }
    }
    // Decided afresh each time from what the GPU offers: an unusable format
    // switches compute off for this configuration only.
    *have_compute = p->ra->caps & RA_CAP_COMPUTE;
    if (*have_compute && !p->fbo_format) {
        QV_WARN(p->log, "Force-disabling compute shaders as an FBO format was not available! See your FBO "
                        "format configuration!\n");
        *have_compute = false;
    } else if (*have_compute && !p->fbo_format->storable) {
        QV_WARN(p->log, "Force-disabling compute shaders as the chosen FBO format is not storable! See your "
                        "FBO format configuration!\n");
        *have_compute = false;
    }
    p->have_compute = *have_compute;
    if (!*have_compute && o->dither_algo == DITHER_ERROR_DIFFUSION) {
        QV_WARN(p->log, "Disabling error diffusion dithering because compute shader was not supported. "
                        "Fallback to dither=fruit instead.\n");
        o->dither_algo = DITHER_FRUIT;
    }
    bool have_ssbo = p->ra->caps & RA_CAP_BUF_RW;
    if ((!*have_compute || !have_ssbo) && o->hdr_compute_peak >= 0) {
        int level = o->hdr_compute_peak > 0 ? QV_MSGL_WARN : QV_MSGL_V;
        qv_msg(p->log, level,
               "Disabling HDR peak computation (one or more of the following is not supported: compute "
               "shaders=%d, SSBO=%d).\n",
               *have_compute, have_ssbo);
        o->hdr_compute_peak = -1;
    }
}

// Scalers with a kernel need float textures for their weights and modern
// GLSL; without them they become bilinear.
static void check_scalers(struct gl_video *p, bool modern_glsl, bool have_float_tex)
{
    for (int n = 0; n < SCALER_COUNT; n++) {
        struct scaler_func_opts *k = &p->opts.scaler[n].kernel;
        if (!qv_find_filter_kernel(k->function) && !qv_find_filter_window(k->function))
            continue;
        const char *reason = !modern_glsl ? "(GLSL version too old)" : !have_float_tex ? "(float tex. missing)"
                                                                                      : nullptr;
        if (!reason)
            continue;
        QV_WARN(p->log, "Disabling scaler #%d %s %s.\n", n, scaler_kernel_name(k->function), reason);
        k->function = FILTER_BILINEAR;
        if (n == SCALER_TSCALE)
            p->opts.interpolation = false;
    }
}

// Frames are blended along one axis, time, which a polar kernel cannot do:
// such a choice becomes the linear blend.
static void check_tscale(struct gl_video *p)
{
    struct scaler_func_opts *k = &p->opts.scaler[SCALER_TSCALE].kernel;
    const struct filter_kernel *kernel = qv_find_filter_kernel(k->function);
    if (!kernel || !kernel->polar)
        return;
    QV_WARN(p->log, "tscale=%s is a polar filter and cannot blend frames. Fallback to tscale=linear instead.\n",
            scaler_kernel_name(k->function));
    k->function = FILTER_LINEAR;
}

// What old GLSL cannot run.
static void check_old_glsl(struct gl_video *p)
{
    struct gl_video_opts *o = &p->opts;
    if (o->linear_downscaling || o->linear_upscaling || o->sigmoid_upscaling) {
        o->linear_downscaling = o->linear_upscaling = o->sigmoid_upscaling = false;
        QV_WARN(p->log, "Disabling linear/sigmoid scaling (GLSL version too old).\n");
    }
    if (o->target_prim || o->target_trc || p->use_lut_3d) {
        o->target_prim = QV_CSP_PRIM_AUTO;
        o->target_trc = QV_CSP_TRC_AUTO;
        p->use_lut_3d = false;
        QV_WARN(p->log, "Disabling color management (GLSL version too old).\n");
    }
    if (o->deband) {
        o->deband = false;
        QV_WARN(p->log, "Disabling debanding (GLSL version too old).\n");
    }
}

void check_gl_features(struct gl_video *p)
{
    struct ra *ra = p->ra;
    bool have_float_tex = ra_find_float16_format(ra, 1) != nullptr;
    bool modern_glsl = ra->glsl_version >= 130;
    const struct ra_format *rg = ra_find_unorm_format(ra, 1, 2);
    bool have_rg = rg && !rg->luminance_alpha;
    p->fbo_format = choose_fbo_format(p);
    bool have_compute;
    check_shader_features(p, &have_compute);
    bool voluntary = p->opts.dumb_mode > 0 || (p->opts.dumb_mode == 0 && !wants_processing(&p->opts));
    voluntary = voluntary && !p->use_integer_conversion;
    p->forced_dumb_mode = p->opts.dumb_mode > 0 || !p->fbo_format || !have_rg;
    if (voluntary || p->forced_dumb_mode) {
        if (voluntary)
            QV_VERBOSE(p->log, "No advanced processing required. Enabling dumb mode.\n");
        else if (p->opts.dumb_mode <= 0)
            QV_WARN(p->log, "High bit depth FBOs unsupported. Enabling dumb mode.\n"
                            "Most extended features will be disabled.\n");
        p->dumb_mode = true;
        p->opts = dumb_mode_options(&p->opts);
        if (!p->fbo_format)
            p->use_lut_3d = false;
        return;
    }
    p->dumb_mode = false;
    check_tscale(p);
    check_scalers(p, modern_glsl, have_float_tex);
    if (!modern_glsl)
        check_old_glsl(p);
}
