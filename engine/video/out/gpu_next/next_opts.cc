// The option group of the gpu-next output (see next_opts.h).
#include "video/out/gpu_next/next_opts.h"

#include "options/tables/rows.h"

#define OPT_BASE_STRUCT struct gl_next_opts

OPT_CHOICES(sdr_peak_choices, {"sdr", 203});
OPT_CHOICES(image_peak_choices, {"sdr", 203}, {"video", -1});
OPT_CHOICES(border_choices, {"none", BACKGROUND_NONE}, {"color", BACKGROUND_COLOR}, {"tiles", BACKGROUND_TILES},
            {"blur", BACKGROUND_BLUR});
OPT_CHOICES(lut_type_choices, {"auto", 0}, {"native", 1}, {"normalized", 2}, {"conversion", 3});
OPT_CHOICES(hint_choices, {"auto", -1}, {"no", 0}, {"yes", 1});
OPT_CHOICES(hint_mode_choices, {"target", TARGET_HINT_MODE_TARGET}, {"source", TARGET_HINT_MODE_SOURCE},
            {"source-dynamic", TARGET_HINT_MODE_SOURCE_DYNAMIC});

static const struct m_option gl_next_rows[] = {
    {OPT("sub-hdr-peak", choice, 0, sub_hdr_peak), OPT_RANGE(10, 10000), .priv = sdr_peak_choices},
    {OPT("image-subs-hdr-peak", choice, 0, image_subs_hdr_peak), OPT_RANGE(10, 10000), .priv = image_peak_choices},
    {OPT("allow-delayed-peak-detect", bool, 0, delayed_peak)},
    {OPT("border-background", choice, 0, border_background), .priv = border_choices},
    {OPT("background-blur-radius", float, 0, background_blur_radius)},
    {OPT("corner-rounding", float, 0, corner_rounding), OPT_RANGE(0, 1)},
    {OPT("interpolation-preserve", bool, 0, interpolation_preserve)},
    {OPT("lut", string, OPTF_FILE, lut)},
    {OPT("lut-type", choice, 0, lut_type), .priv = lut_type_choices},
    {OPT("image-lut", string, OPTF_FILE, image_lut)},
    {OPT("image-lut-type", choice, 0, image_lut_type), .priv = lut_type_choices},
    {OPT("target-lut", string, OPTF_FILE, target_lut)},
    {OPT("target-colorspace-hint", choice, 0, target_hint), .priv = hint_choices},
    {OPT("target-colorspace-hint-mode", choice, 0, target_hint_mode), .priv = hint_mode_choices},
    {OPT("target-colorspace-hint-strict", bool, 0, target_hint_strict)},
    {OPT("libplacebo-opts", keyvalue_list, 0, raw_opts)},
    {},
};

static const struct gl_next_opts gl_next_opts_def = {};

const struct m_sub_options gl_next_conf = {
    .opts = gl_next_rows,
    .size = sizeof(struct gl_next_opts),
    .defaults = &gl_next_opts_def,
    .change_flags = UPDATE_RENDER_OPTS,
};
