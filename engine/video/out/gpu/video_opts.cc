// The renderer's option group "gl_video_conf" and its validators.
#include <stdio.h>
#include <string.h>

#include "options/tables/rows.h"
#include "video/out/gpu/error_diffusion.h"
#include "video/out/gpu/hwdec.h"
#include "video/out/gpu/video.h"

// The windows a scaler can name as its kernel (a bare kernel then).
#define WINDOW_KERNELS                                                                                     \
    {"bartlett", WINDOW_BARTLETT}, {"cosine", WINDOW_COSINE}, {"hanning", WINDOW_HANNING},                 \
        {"tukey", WINDOW_TUKEY}, {"hamming", WINDOW_HAMMING}, {"quadric", WINDOW_QUADRIC},                 \
        {"welch", WINDOW_WELCH}, {"kaiser", WINDOW_KAISER}, {"blackman", WINDOW_BLACKMAN},                 \
        {"sphinx", WINDOW_SPHINX}

// The scaler choices give the filter ids the scaler set-up takes.
#define SCALE_KERNELS                                                                                           \
    {"bilinear", FILTER_BILINEAR}, {"bicubic_fast", FILTER_BICUBIC_FAST}, {"oversample", FILTER_OVERSAMPLE},    \
        {"spline16", FILTER_SPLINE16}, {"spline36", FILTER_SPLINE36}, {"spline64", FILTER_SPLINE64},            \
        {"sinc", FILTER_SINC}, {"lanczos", FILTER_LANCZOS}, {"ginseng", FILTER_GINSENG},                        \
        {"bicubic", FILTER_BICUBIC}, {"hermite", FILTER_HERMITE}, {"catmull_rom", FILTER_CATMULL_ROM},          \
        {"mitchell", FILTER_MITCHELL}, {"robidoux", FILTER_ROBIDOUX}, {"robidouxsharp", FILTER_ROBIDOUXSHARP},  \
        {"box", FILTER_BOX}, {"nearest", FILTER_NEAREST}, {"triangle", FILTER_TRIANGLE},                        \
        {"gaussian", FILTER_GAUSSIAN}, {"jinc", FILTER_JINC}, {"ewa_lanczos", FILTER_EWA_LANCZOS},              \
        {"ewa_hanning", FILTER_EWA_HANNING}, {"ewa_ginseng", FILTER_EWA_GINSENG},                               \
        {"ewa_lanczossharp", FILTER_EWA_LANCZOSSHARP}, {"ewa_lanczos4sharpest", FILTER_EWA_LANCZOS4SHARPEST},   \
        {"ewa_lanczossoft", FILTER_EWA_LANCZOSSOFT}, {"haasnsoft", FILTER_HAASNSOFT},                           \
        {"ewa_robidoux", FILTER_EWA_ROBIDOUX}, {"ewa_robidouxsharp", FILTER_EWA_ROBIDOUXSHARP}, WINDOW_KERNELS

OPT_CHOICES(scale_kernels, SCALE_KERNELS);
OPT_CHOICES(dscale_kernels, {"", FILTER_INHERIT}, SCALE_KERNELS);
OPT_CHOICES(tscale_kernels, {"oversample", FILTER_OVERSAMPLE}, {"linear", FILTER_LINEAR},
            {"spline16", FILTER_SPLINE16}, {"spline36", FILTER_SPLINE36}, {"spline64", FILTER_SPLINE64},
            {"sinc", FILTER_SINC}, {"lanczos", FILTER_LANCZOS}, {"ginseng", FILTER_GINSENG},
            {"bicubic", FILTER_BICUBIC}, {"hermite", FILTER_HERMITE}, {"catmull_rom", FILTER_CATMULL_ROM},
            {"mitchell", FILTER_MITCHELL}, {"robidoux", FILTER_ROBIDOUX}, {"robidouxsharp", FILTER_ROBIDOUXSHARP},
            {"box", FILTER_BOX}, {"nearest", FILTER_NEAREST}, {"triangle", FILTER_TRIANGLE},
            {"gaussian", FILTER_GAUSSIAN}, WINDOW_KERNELS, {"jinc", FILTER_JINC});
OPT_CHOICES(window_choices, {"", WINDOW_PRESET}, {"bartlett", WINDOW_BARTLETT}, {"cosine", WINDOW_COSINE},
            {"hanning", WINDOW_HANNING}, {"tukey", WINDOW_TUKEY}, {"hamming", WINDOW_HAMMING},
            {"quadric", WINDOW_QUADRIC}, {"welch", WINDOW_WELCH}, {"kaiser", WINDOW_KAISER},
            {"blackman", WINDOW_BLACKMAN}, {"sphinx", WINDOW_SPHINX}, {"jinc", WINDOW_JINC});

OPT_CHOICES(dumb_mode_choices, {"auto", 0}, {"yes", 1}, {"no", -1});
OPT_CHOICES(prim_choices, {"auto", QV_CSP_PRIM_AUTO}, {"bt.601-525", QV_CSP_PRIM_BT_601_525},
            {"bt.601-625", QV_CSP_PRIM_BT_601_625}, {"bt.709", QV_CSP_PRIM_BT_709}, {"bt.2020", QV_CSP_PRIM_BT_2020},
            {"bt.470m", QV_CSP_PRIM_BT_470M}, {"apple", QV_CSP_PRIM_APPLE}, {"adobe", QV_CSP_PRIM_ADOBE},
            {"prophoto", QV_CSP_PRIM_PRO_PHOTO}, {"cie1931", QV_CSP_PRIM_CIE_1931}, {"dci-p3", QV_CSP_PRIM_DCI_P3},
            {"display-p3", QV_CSP_PRIM_DISPLAY_P3}, {"v-gamut", QV_CSP_PRIM_V_GAMUT},
            {"s-gamut", QV_CSP_PRIM_S_GAMUT}, {"ebu3213", QV_CSP_PRIM_EBU_3213}, {"film-c", QV_CSP_PRIM_FILM_C},
            {"aces-ap0", QV_CSP_PRIM_ACES_AP0}, {"aces-ap1", QV_CSP_PRIM_ACES_AP1});
OPT_CHOICES(trc_choices, {"auto", QV_CSP_TRC_AUTO}, {"bt.1886", QV_CSP_TRC_BT_1886}, {"srgb", QV_CSP_TRC_SRGB},
            {"linear", QV_CSP_TRC_LINEAR}, {"gamma1.8", QV_CSP_TRC_GAMMA18}, {"gamma2.0", QV_CSP_TRC_GAMMA20},
            {"gamma2.2", QV_CSP_TRC_GAMMA22}, {"gamma2.4", QV_CSP_TRC_GAMMA24}, {"gamma2.6", QV_CSP_TRC_GAMMA26},
            {"gamma2.8", QV_CSP_TRC_GAMMA28}, {"prophoto", QV_CSP_TRC_PRO_PHOTO}, {"pq", QV_CSP_TRC_PQ},
            {"hlg", QV_CSP_TRC_HLG}, {"v-log", QV_CSP_TRC_V_LOG}, {"s-log1", QV_CSP_TRC_S_LOG1},
            {"s-log2", QV_CSP_TRC_S_LOG2}, {"st428", QV_CSP_TRC_ST428});
OPT_CHOICES(auto_choices, {"auto", 0});
OPT_CHOICES(auto_yes_no, {"auto", 0}, {"yes", 1}, {"no", -1});
OPT_CHOICES(power22_choices, {"no", 0}, {"input", 1}, {"output", 2}, {"both", 3}, {"auto", 4});
OPT_CHOICES(contrast_choices, {"auto", 0}, {"inf", -1});
OPT_CHOICES(tone_map_choices, {"auto", 0}, {"clip", 1}, {"mobius", 2}, {"reinhard", 3}, {"hable", 4},
            {"gamma", 5}, {"linear", 6}, {"spline", 7}, {"bt.2390", 8}, {"bt.2446a", 9}, {"st2094-40", 10},
            {"st2094-10", 11});
OPT_CHOICES(gamut_choices, {"auto", 0}, {"clip", 1}, {"perceptual", 2}, {"relative", 3}, {"saturation", 4},
            {"absolute", 5}, {"desaturate", 6}, {"darken", 7}, {"warn", 8}, {"linear", 9});
OPT_CHOICES(dither_depth_choices, {"no", -1}, {"auto", 0});
OPT_CHOICES(dither_choices, {"fruit", DITHER_FRUIT}, {"ordered", DITHER_ORDERED},
            {"error-diffusion", DITHER_ERROR_DIFFUSION}, {"no", DITHER_NONE});
OPT_CHOICES(background_choices, {"none", BACKGROUND_NONE}, {"color", BACKGROUND_COLOR},
            {"tiles", BACKGROUND_TILES});
OPT_CHOICES(blend_subs_choices, {"no", BLEND_SUBS_NO}, {"yes", BLEND_SUBS_YES}, {"video", BLEND_SUBS_VIDEO});
OPT_CHOICES(icc_contrast_choices, {"no", 0}, {"inf", -1});

static void list_error_diffusion(struct qv_log *log)
{
    qv_msg(log, QV_MSGL_INFO, "Available error diffusion kernels:\n");
    for (const struct ef_kernel *k = qv_error_diffusion_kernels; k->name; k++)
        qv_msg(log, QV_MSGL_INFO, "    %s\n", k->name);
}

static int validate_error_diffusion_opt(struct qv_log *log, const m_option *, bstr name, const void *value)
{
    (void)name;
    const char *v = *(char *const *)value;
    char s[32] = {0};
    snprintf(s, sizeof(s), "%s", v ? v : "");
    if (strcmp(s, "help") == 0) {
        list_error_diffusion(log);
        return OPT_EXIT;
    }
    if (qv_find_error_diffusion_kernel(s))
        return 1;
    list_error_diffusion(log);
    if (s[0])
        qv_msg(log, QV_MSGL_FATAL, "No error diffusion kernel named '%s' found!\n", s);
    return OPT_ERR_INVALID;
}

static int validate_3dlut_size_opt(struct qv_log *, const m_option *, bstr, const void *value)
{
    const char *v = *(char *const *)value;
    if (!v)
        return OPT_ERR_INVALID;
    if (strcmp(v, "auto") == 0)
        return 1;
    int a, b, c, end = 0;
    if (sscanf(v, "%dx%dx%d%n", &a, &b, &c, &end) != 3 || v[end])
        return OPT_ERR_INVALID;
    if (a < 2 || a > 512 || b < 2 || b > 512 || c < 2 || c > 512)
        return OPT_ERR_INVALID;
    return 1;
}

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT struct qvgl_lcms_opts

static const struct m_option lcms_rows[] = {
    {OPT("use-embedded-icc-profile", bool, 0, use_embed)},
    {OPT("icc-profile", string, OPTF_FILE, profile)},
    {OPT("icc-profile-auto", bool, 0, profile_auto)},
    {OPT("icc-cache", bool, 0, cache)},
    {OPT("icc-cache-dir", string, OPTF_FILE, cache_dir)},
    {OPT("icc-intent", int, 0, intent)},
    {OPT("icc-force-contrast", choice, 0, contrast), OPT_RANGE(0, 1000000), .priv = icc_contrast_choices},
    {OPT("icc-3dlut-size", string, 0, size_str), .validate = validate_3dlut_size_opt},
    {OPT("icc-use-luma", bool, 0, icc_use_luma)},
    {},
};

static const struct qvgl_lcms_opts lcms_defaults = {
    .use_embed = true, .cache = true, .intent = 1, .size_str = (char *)"auto"};

static const struct m_sub_options qvgl_lcms_conf = {
    .opts = lcms_rows,
    .size = sizeof(struct qvgl_lcms_opts),
    .defaults = &lcms_defaults,
};

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT struct gl_video_opts

#define SCALER_OPTS(n, i, kernels)                                                                      \
    {OPT(n, choice, 0, scaler[i].kernel.function), .priv = kernels},                                    \
        {OPT(n "-param1", float, OPTF_DEFAULT_NAN, scaler[i].kernel.params[0])},                        \
        {OPT(n "-param2", float, OPTF_DEFAULT_NAN, scaler[i].kernel.params[1])},                        \
        {OPT(n "-blur", float, 0, scaler[i].kernel.blur)},                                              \
        {OPT(n "-taper", float, 0, scaler[i].kernel.taper), OPT_RANGE(0.0, 1.0)},                       \
        {OPT(n "-wparam", float, OPTF_DEFAULT_NAN, scaler[i].window.params[0])},                        \
        {OPT(n "-wtaper", float, 0, scaler[i].window.taper), OPT_RANGE(0.0, 1.0)},                      \
        {OPT(n "-clamp", float, 0, scaler[i].clamp), OPT_RANGE(0.0, 1.0)},                              \
        {OPT(n "-radius", float, 0, scaler[i].radius), OPT_RANGE(0.5, 16.0)},                           \
        {OPT(n "-antiring", float, 0, scaler[i].antiring), OPT_RANGE(0.0, 1.0)},                        \
    {                                                                                                   \
        OPT(n "-window", choice, 0, scaler[i].window.function), .priv = window_choices                 \
    }

static const struct m_option gl_video_rows[] = {
    {OPT("gpu-dumb-mode", choice, 0, dumb_mode), .priv = dumb_mode_choices},
    {OPT("gamma-factor", float, 0, gamma), OPT_RANGE(0.1, 2.0)},
    {OPT("gamma-auto", bool, 0, gamma_auto), .deprecation_message = "replacement: gamma-auto.lua"},
    {OPT("target-prim", choice, 0, target_prim), .priv = prim_choices},
    {OPT("target-trc", choice, 0, target_trc), .priv = trc_choices},
    {OPT("target-peak", choice, 0, target_peak), OPT_RANGE(10, 10000), .priv = auto_choices},
    {OPT("hdr-reference-white", choice, 0, hdr_reference_white), OPT_RANGE(10, 10000), .priv = auto_choices},
    {OPT("sdr-adjust-gamma", choice, 0, sdr_adjust_gamma), .priv = auto_yes_no},
    {OPT("treat-srgb-as-power22", choice, 0, treat_srgb_as_power22), .priv = power22_choices},
    {OPT("target-contrast", choice, 0, target_contrast), OPT_RANGE(10, 10000000), .priv = contrast_choices},
    {OPT("target-gamut", choice, 0, target_gamut), .priv = prim_choices},
    {OPT("tone-mapping", choice, 0, tone_map_curve), .priv = tone_map_choices},
    {OPT("tone-mapping-param", float, OPTF_DEFAULT_NAN, tone_map_param)},
    {OPT("inverse-tone-mapping", bool, 0, inverse_tone_mapping)},
    {OPT("tone-mapping-max-boost", float, 0, tone_map_max_boost), OPT_RANGE(1.0, 10.0)},
    {OPT("tone-mapping-visualize", bool, 0, tone_map_visualize)},
    {OPT("gamut-mapping-mode", choice, 0, gamut_mode), .priv = gamut_choices},
    {OPT("hdr-compute-peak", choice, 0, hdr_compute_peak), .priv = auto_yes_no},
    {OPT("hdr-peak-percentile", float, 0, hdr_peak_percentile), OPT_RANGE(0.0, 100.0)},
    {OPT("hdr-peak-decay-rate", float, 0, hdr_peak_decay_rate), OPT_RANGE(0.0, 1000.0)},
    {OPT("hdr-scene-threshold-low", float, 0, hdr_scene_threshold_low), OPT_RANGE(0, 20.0)},
    {OPT("hdr-scene-threshold-high", float, 0, hdr_scene_threshold_high), OPT_RANGE(0, 20.0)},
    {OPT("hdr-contrast-recovery", float, 0, hdr_contrast_recovery), OPT_RANGE(0, 2.0)},
    {OPT("hdr-contrast-smoothness", float, 0, hdr_contrast_smoothness), OPT_RANGE(1.0, 100.0)},
    {OPT("opengl-pbo", bool, 0, pbo)},
    SCALER_OPTS("scale", SCALER_SCALE, scale_kernels),
    SCALER_OPTS("dscale", SCALER_DSCALE, dscale_kernels),
    SCALER_OPTS("cscale", SCALER_CSCALE, dscale_kernels),
    SCALER_OPTS("tscale", SCALER_TSCALE, tscale_kernels),
    {OPT("scaler-resizes-only", bool, 0, scaler_resizes_only)},
    {OPT("correct-downscaling", bool, 0, correct_downscaling)},
    {OPT("linear-downscaling", bool, 0, linear_downscaling)},
    {OPT("linear-upscaling", bool, 0, linear_upscaling)},
    {OPT("sigmoid-upscaling", bool, 0, sigmoid_upscaling)},
    {OPT("sigmoid-center", float, 0, sigmoid_center), OPT_RANGE(0.0, 1.0)},
    {OPT("sigmoid-slope", float, 0, sigmoid_slope), OPT_RANGE(1.0, 20.0)},
    {OPT("fbo-format", string, 0, fbo_format)},
    {OPT("dither-depth", choice, 0, dither_depth), OPT_RANGE(1, 16), .priv = dither_depth_choices},
    {OPT("dither", choice, 0, dither_algo), .priv = dither_choices},
    {OPT("dither-size-fruit", int, 0, dither_size), OPT_RANGE(2, 8)},
    {OPT("temporal-dither", bool, 0, temporal_dither)},
    {OPT("temporal-dither-period", int, 0, temporal_dither_period), OPT_RANGE(1, 128)},
    {OPT("error-diffusion", string, 0, error_diffusion), .validate = validate_error_diffusion_opt},
    {OPT("background", choice, 0, background), .priv = background_choices},
    {OPT("opengl-rectangle-textures", bool, 0, use_rectangle)},
    {OPT("background-color", color, 0, background_color)},
    {OPT("background-tile-color-0", color, 0, background_tile_color[0])},
    {OPT("background-tile-color-1", color, 0, background_tile_color[1])},
    {OPT("background-tile-size", int, 0, background_tile_size), OPT_RANGE(1, 4096)},
    {OPT("interpolation", bool, 0, interpolation)},
    {OPT("interpolation-threshold", float, 0, interpolation_threshold)},
    {OPT("blend-subtitles", choice, 0, blend_subs), .priv = blend_subs_choices},
    {OPT("glsl-shaders", string_list, OPTF_FILE, user_shaders), .priv = m_option_path_separator},
    {OPT_CLI_ALIAS("glsl-shader", "glsl-shaders-append")},
    {OPT("glsl-shader-opts", keyvalue_list, 0, user_shader_opts)},
    {OPT("deband", bool, 0, deband)},
    {OPT("deband-iterations", int, 0, deband_iterations), OPT_RANGE(0, 16)},
    {OPT("deband-threshold", float, 0, deband_threshold), OPT_RANGE(0, 4096)},
    {OPT("deband-range", float, 0, deband_range), OPT_RANGE(1, 64)},
    {OPT("deband-grain", float, 0, deband_grain), OPT_RANGE(0, 4096)},
    {OPT("sharpen", float, 0, unsharp)},
    {OPT("gpu-tex-pad-x", int, 0, tex_pad_x), OPT_RANGE(0, 4096)},
    {OPT("gpu-tex-pad-y", int, 0, tex_pad_y), OPT_RANGE(0, 4096)},
    {OPT_GROUP("", icc_opts, qvgl_lcms_conf)},
    {OPT("gpu-shader-cache", bool, 0, shader_cache)},
    {OPT("gpu-shader-cache-dir", string, OPTF_FILE, shader_cache_dir)},
    {OPT("gpu-hwdec-interop", string, 0, hwdec_interop), .validate = ra_hwdec_validate_opt},
    {OPT_REMOVED("gamut-warning", "Replaced by --gamut-mapping-mode=warn")},
    {OPT_REMOVED("gamut-clipping", "Replaced by --gamut-mapping-mode=desaturate")},
    {OPT_REMOVED("tone-mapping-desaturate", "Replaced by --tone-mapping-mode")},
    {OPT_REMOVED("tone-mapping-desaturate-exponent", "Replaced by --tone-mapping-mode")},
    {},
};

static constexpr float unset = __builtin_nanf("");

static constexpr struct scaler_opts scaler_default(int kernel)
{
    struct scaler_opts c = {};
    c.kernel.function = kernel;
    c.window.function = WINDOW_PRESET;
    c.kernel.params[0] = c.kernel.params[1] = unset;
    c.window.params[0] = c.window.params[1] = unset;
    return c;
}

static const struct gl_video_opts gl_video_opts_def = {
    .scaler = {scaler_default(FILTER_LANCZOS), scaler_default(FILTER_HERMITE), scaler_default(FILTER_INHERIT),
               scaler_default(FILTER_OVERSAMPLE)},
    .gamma = 1.0f,
    .treat_srgb_as_power22 = 4, // "auto"
    .tone_map_param = unset,
    .tone_map_max_boost = 1.0f,
    .hdr_peak_decay_rate = 20.0f,
    .hdr_scene_threshold_low = 1.0f,
    .hdr_scene_threshold_high = 3.0f,
    .hdr_contrast_smoothness = 3.5f,
    .scaler_resizes_only = true,
    .correct_downscaling = true,
    .linear_downscaling = true,
    .sigmoid_upscaling = true,
    .sigmoid_center = 0.75f,
    .sigmoid_slope = 6.5f,
    .fbo_format = (char *)"auto",
    .dither_algo = DITHER_FRUIT,
    .dither_size = 6,
    .temporal_dither_period = 1,
    .error_diffusion = (char *)"sierra-lite",
    .background = BACKGROUND_TILES,
    .background_color = {0, 0, 0, 255},
    .background_tile_color = {{237, 237, 237, 255}, {222, 222, 222, 255}},
    .background_tile_size = 16,
    .interpolation_threshold = 0.01f,
    .deband_iterations = 1,
    .deband_threshold = 48.0f,
    .deband_range = 16.0f,
    .deband_grain = 32.0f,
    .shader_cache = true,
    .hwdec_interop = (char *)"auto",
};

const struct m_sub_options gl_video_conf = {
    .opts = gl_video_rows,
    .size = sizeof(struct gl_video_opts),
    .defaults = &gl_video_opts_def,
    .change_flags = UPDATE_RENDER_OPTS,
};
