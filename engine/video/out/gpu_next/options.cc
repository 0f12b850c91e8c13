// The gpu-next output's option translation (see options.h).
#include "video/out/gpu_next/options.h"

#include <math.h>

#include <algorithm>

#include "video/out/gpu/filter_kernels.h"
#include "video/out/gpu/scaler.h"

namespace {

// Unavailable-feature indices of gpu_next_log_unavailable.
enum {
    UNAVAIL_BORDER,
    UNAVAIL_BLUR,
    UNAVAIL_CORNERS,
    UNAVAIL_ERROR_DIFFUSION,
    UNAVAIL_GAMUT,
    UNAVAIL_TONE_MAP,
    UNAVAIL_CONTRAST,
    UNAVAIL_PERCENTILE,
};

const struct pl_filter_config *fixed_scaler(int unit, int function)
{
    if (unit == SCALER_TSCALE) {
        return function == FILTER_LINEAR       ? &pl_filter_bilinear
               : function == FILTER_OVERSAMPLE ? &pl_filter_oversample
                                               : nullptr;
    }
    switch (function) {
    case FILTER_BILINEAR: return &pl_filter_bilinear;
    case FILTER_BICUBIC_FAST: return &pl_filter_bicubic;
    case FILTER_NEAREST: return &pl_filter_nearest;
    case FILTER_OVERSAMPLE: return &pl_filter_oversample;
    default: return nullptr;
    }
}

const char *kernel_name(int function)
{
    const struct filter_kernel *k = qv_find_filter_kernel(function);
    return k ? k->f.name : nullptr;
}

const struct pl_filter_function *window_function(int function)
{
    const struct filter_window *w = qv_find_filter_window(function);
    const struct pl_filter_function_preset *preset = w && w->name ? pl_find_filter_function_preset(w->name) : nullptr;
    return preset ? preset->function : nullptr;
}

void set_params(struct pl_filter_function *f, const float params[2])
{
    for (int i = 0; i < 2; i++) {
        if (!isnan(params[i]))
            f->params[i] = params[i];
    }
}

const struct pl_tone_map_function *tone_map_function(int curve)
{
    switch (curve) {
    case TONE_MAP_CLIP: return &pl_tone_map_clip;
    case TONE_MAP_MOBIUS: return &pl_tone_map_mobius;
    case TONE_MAP_REINHARD: return &pl_tone_map_reinhard;
    case TONE_MAP_HABLE: return &pl_tone_map_hable;
    case TONE_MAP_GAMMA: return &pl_tone_map_gamma;
    case TONE_MAP_LINEAR: return &pl_tone_map_linear;
    case TONE_MAP_BT_2390: return &pl_tone_map_bt2390;
    case TONE_MAP_BT_2446A: return &pl_tone_map_bt2446a;
    case TONE_MAP_AUTO:
    case TONE_MAP_SPLINE: return &pl_tone_map_spline;
    default: return nullptr; // the ST 2094 functions
    }
}

// -1: a gamut mapping this libplacebo lacks.
int gamut_mode(int mode)
{
    switch (mode) {
    case GAMUT_AUTO: return pl_color_map_default_params.gamut_mode;
    case GAMUT_CLIP: return PL_GAMUT_CLIP;
    case GAMUT_WARN: return PL_GAMUT_WARN;
    case GAMUT_DARKEN: return PL_GAMUT_DARKEN;
    case GAMUT_DESATURATE: return PL_GAMUT_DESATURATE;
    default: return -1;
    }
}

void map_background(const struct gl_video_opts *opts, struct pl_render_params *p)
{
    p->background_color[0] = opts->background_color.r / 255.0f;
    p->background_color[1] = opts->background_color.g / 255.0f;
    p->background_color[2] = opts->background_color.b / 255.0f;
    p->background_transparency = 1 - opts->background_color.a / 255.0f;
    p->skip_target_clearing = opts->background == BACKGROUND_NONE;
    p->blend_against_tiles = opts->background == BACKGROUND_TILES;
    p->tile_size = opts->background_tile_size * 2;
    for (int t = 0; t < 2; t++) {
        const struct m_color *c = &opts->background_tile_color[t];
        p->tile_colors[t][0] = c->r / 255.0f;
        p->tile_colors[t][1] = c->g / 255.0f;
        p->tile_colors[t][2] = c->b / 255.0f;
    }
}

void map_hdr(struct qv_log *log, struct gpu_next_unavailable *u, const struct gl_video_opts *opts,
             const struct gl_next_opts *next, struct gpu_next_pars *pars)
{
    struct pl_render_params *p = &pars->params;
    pars->peak_detect = pl_peak_detect_default_params;
    pars->peak_detect.smoothing_period = opts->hdr_peak_decay_rate;
    pars->peak_detect.scene_threshold_low = opts->hdr_scene_threshold_low;
    pars->peak_detect.scene_threshold_high = opts->hdr_scene_threshold_high;
    if (opts->hdr_peak_percentile > 0 && opts->hdr_peak_percentile < 100)
        gpu_next_log_unavailable(log, u, UNAVAIL_PERCENTILE, "hdr-peak-percentile");
    p->peak_detect_params = opts->hdr_compute_peak >= 0 ? &pars->peak_detect : nullptr;
    p->allow_delayed_peak_detect = next->delayed_peak;
    pars->color_map = pl_color_map_default_params;
    const struct pl_tone_map_function *fn = tone_map_function(opts->tone_map_curve);
    if (!fn) {
        gpu_next_log_unavailable(log, u, UNAVAIL_TONE_MAP, "ST 2094 tone mapping");
        fn = &pl_tone_map_spline;
    }
    pars->color_map.tone_mapping_function = fn;
    pars->color_map.tone_mapping_param = isnan(opts->tone_map_param) ? 0 : opts->tone_map_param;
    pars->color_map.inverse_tone_mapping = opts->inverse_tone_mapping;
    if (opts->hdr_contrast_recovery > 0)
        gpu_next_log_unavailable(log, u, UNAVAIL_CONTRAST, "hdr-contrast-recovery");
    int gamut = gamut_mode(opts->gamut_mode);
    if (gamut < 0) {
        gpu_next_log_unavailable(log, u, UNAVAIL_GAMUT, "this gamut-mapping-mode");
        gamut = PL_GAMUT_CLIP;
    }
    pars->color_map.gamut_mode = (enum pl_gamut_mode)gamut;
    p->color_map_params = &pars->color_map;
}

void map_dither(struct qv_log *log, struct gpu_next_unavailable *u, const struct gl_video_opts *opts,
                struct gpu_next_pars *pars)
{
    pars->dither = pl_dither_default_params;
    pars->dither.lut_size = opts->dither_size;
    pars->dither.temporal = opts->temporal_dither;
    switch (opts->dither_algo) {
    case DITHER_FRUIT: pars->dither.method = PL_DITHER_BLUE_NOISE; break;
    case DITHER_ORDERED: pars->dither.method = PL_DITHER_ORDERED_FIXED; break;
    case DITHER_ERROR_DIFFUSION:
        // Error diffusion needs a newer libplacebo: blue noise instead.
        QV_WARN(log, "Could not find error diffusion kernel '%s', falling back to fruit.\n",
                opts->error_diffusion ? opts->error_diffusion : "");
        gpu_next_log_unavailable(log, u, UNAVAIL_ERROR_DIFFUSION, "error-diffusion");
        pars->dither.method = PL_DITHER_BLUE_NOISE;
        break;
    default: break;
    }
    bool on = opts->dither_algo != DITHER_NONE && opts->dither_depth >= 0;
    pars->params.dither_params = on ? &pars->dither : nullptr;
}

} // namespace

void gpu_next_log_unavailable(struct qv_log *log, struct gpu_next_unavailable *u, int index, const char *what)
{
    uint64_t bit = 1ull << index;
    if (u->logged & bit)
        return;
    u->logged |= bit;
    QV_WARN(log, "%s is not available with this libplacebo version.\n", what);
}

bool gpu_next_want_alpha(const struct gl_video_opts *opts, const struct gl_next_opts *next)
{
    auto transparent = [&](int mode) {
        return mode == BACKGROUND_NONE || (mode == BACKGROUND_COLOR && opts->background_color.a != 255);
    };
    return transparent(opts->background) || transparent(next->border_background);
}

const struct pl_filter_config *map_scaler(struct qv_log *log, const struct gl_video_opts *opts, int unit,
                                          struct gpu_next_pars *pars)
{
    const struct scaler_opts *cfg = &opts->scaler[unit];
    if (cfg->kernel.function == FILTER_INHERIT)
        cfg = &opts->scaler[SCALER_SCALE];
    if (const struct pl_filter_config *fixed = fixed_scaler(unit, cfg->kernel.function))
        return fixed;
    const char *name = kernel_name(cfg->kernel.function);
    struct pl_filter_config *out = &pars->scalers[unit];
    struct pl_filter_function *kernel = &pars->kernels[unit], *window = &pars->windows[unit];
    const struct pl_filter_preset *preset = name ? pl_find_filter_preset(name) : nullptr;
    const struct pl_filter_function_preset *fpreset = name ? pl_find_filter_function_preset(name) : nullptr;
    if (preset) {
        *out = *preset->filter;
    } else if (fpreset) {
        *out = pl_filter_config{};
        out->kernel = fpreset->function;
    } else {
        QV_ERR(log, "Failed mapping filter function '%s', no libplacebo analog?\n", name ? name : "");
        return &pl_filter_bilinear;
    }
    if (const struct pl_filter_function *w = window_function(cfg->window.function))
        out->window = w;
    // Parameters live on copies of the functions.
    *kernel = *out->kernel;
    set_params(kernel, cfg->kernel.params);
    out->kernel = kernel;
    if (out->window) {
        *window = *out->window;
        set_params(window, cfg->window.params);
        out->window = window;
    }
    out->clamp = cfg->clamp;
    if (cfg->kernel.blur > 0)
        out->blur = cfg->kernel.blur;
    if (cfg->kernel.taper > 0)
        out->taper = cfg->kernel.taper;
    if (cfg->radius > 0) {
        if (kernel->resizable)
            kernel->radius = cfg->radius;
        else
            QV_WARN(log, "Filter radius specified but filter '%s' is not resizable, ignoring\n", name);
    }
    return out;
}

void gpu_next_map_options(struct qv_log *log, struct gpu_next_unavailable *u, const struct gl_video_opts *opts,
                          const struct gl_next_opts *next, struct gpu_next_pars *pars)
{
    *pars = gpu_next_pars{};
    struct pl_render_params *p = &pars->params;
    *p = pl_render_default_params;
    map_background(opts, p);
    if (next->border_background != BACKGROUND_COLOR)
        gpu_next_log_unavailable(log, u, UNAVAIL_BORDER, "border-background");
    if (next->corner_rounding > 0)
        gpu_next_log_unavailable(log, u, UNAVAIL_CORNERS, "corner-rounding");
    p->skip_anti_aliasing = !opts->correct_downscaling;
    p->disable_linear_scaling = !opts->linear_downscaling && !opts->linear_upscaling;
    p->disable_fbos = opts->dumb_mode == 1;
    p->upscaler = map_scaler(log, opts, SCALER_SCALE, pars);
    p->downscaler = map_scaler(log, opts, SCALER_DSCALE, pars);
    p->plane_upscaler = map_scaler(log, opts, SCALER_CSCALE, pars);
    p->frame_mixer = opts->interpolation ? map_scaler(log, opts, SCALER_TSCALE, pars) : nullptr;
    if (opts->scaler[SCALER_SCALE].antiring > 0)
        p->antiringing_strength = opts->scaler[SCALER_SCALE].antiring;
    pars->deband = pl_deband_default_params;
    pars->deband.iterations = opts->deband_iterations;
    pars->deband.threshold = opts->deband_threshold / 16.384f;
    pars->deband.radius = opts->deband_range;
    pars->deband.grain = opts->deband_grain / 8.192f;
    p->deband_params = opts->deband ? &pars->deband : nullptr;
    pars->sigmoid = pl_sigmoid_default_params;
    pars->sigmoid.center = opts->sigmoid_center;
    pars->sigmoid.slope = opts->sigmoid_slope;
    p->sigmoid_params = opts->sigmoid_upscaling ? &pars->sigmoid : nullptr;
    pars->color_adjustment = pl_color_adjustment_neutral;
    p->color_adjustment = &pars->color_adjustment;
    map_hdr(log, u, opts, next, pars);
    map_dither(log, u, opts, pars);
}

int gpu_next_frames_wanted(const struct gpu_next_pars *pars)
{
    const struct pl_render_params *p = &pars->params;
    int frames = 2;
    if (p->frame_mixer) {
        const struct pl_filter_function *k = p->frame_mixer->kernel;
        float radius = k ? k->radius : 0;
        frames += (int)ceilf(radius) * (p->skip_anti_aliasing ? 1 : 2);
    }
    return std::min(frames, 10);
}
