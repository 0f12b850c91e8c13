#include "sub/osd_style.h"

#include <limits.h>

#include "options/tables/rows.h"

// An alias to a row of the same group, under the group's prefix.
#define OPT_PREFIX_ALIAS(n, target) \
    .name = (n), .type = &m_option_type_alias, .alias_use_prefix = true, .offset = -1, .priv = (target)

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT osd_style_opts

OPT_CHOICES(border_style_choices, {"outline-and-shadow", OSD_BORDER_STYLE_OUTLINE_SHADOW},
            {"opaque-box", OSD_BORDER_STYLE_OPAQUE_BOX}, {"background-box", OSD_BORDER_STYLE_BACKGROUND_BOX});
OPT_CHOICES(align_x_choices, {"left", -1}, {"center", 0}, {"right", 1});
OPT_CHOICES(align_y_choices, {"top", -1}, {"center", 0}, {"bottom", 1});
OPT_CHOICES(justify_choices, {"auto", 0}, {"left", 1}, {"center", 2}, {"right", 3});
OPT_CHOICES(font_provider_choices, {"auto", 0}, {"none", 1}, {"fontconfig", 2});

static const struct m_option style_opts[] = {
    {OPT("font", string, 0, font)},
    {OPT("font-size", float, 0, font_size), OPT_RANGE(1, 9000)},
    {OPT("color", color, 0, color)},
    {OPT("outline-color", color, 0, outline_color)},
    {OPT("back-color", color, 0, back_color)},
    {OPT("border-style", choice, 0, border_style), .priv = border_style_choices},
    {OPT("outline-size", float, 0, outline_size)},
    {OPT("shadow-offset", float, 0, shadow_offset)},
    {OPT("spacing", float, 0, spacing), OPT_RANGE(-10, 10)},
    {OPT("margin-x", int, 0, margin_x), OPT_RANGE(0, INT_MAX)},
    {OPT("margin-y", int, 0, margin_y), OPT_RANGE(0, INT_MAX)},
    {OPT("align-x", choice, 0, align_x), .priv = align_x_choices},
    {OPT("align-y", choice, 0, align_y), .priv = align_y_choices},
    {OPT("blur", float, 0, blur), OPT_RANGE(0, 20)},
    {OPT("bold", bool, 0, bold)},
    {OPT("italic", bool, 0, italic)},
    {OPT("justify", choice, 0, justify), .priv = justify_choices},
    {OPT("font-provider", choice, UPDATE_SUB_HARD, font_provider), .priv = font_provider_choices},
    {OPT("fonts-dir", string, OPTF_FILE | UPDATE_SUB_HARD, fonts_dir)},
    {OPT_PREFIX_ALIAS("border-color", "outline-color")},
    {OPT_PREFIX_ALIAS("shadow-color", "back-color")},
    {OPT_PREFIX_ALIAS("border-size", "outline-size")},
    {},
};

static const struct osd_style_opts osd_style_defaults = {
    .font = (char *)"sans-serif",
    .font_size = 30,
    .color = {255, 255, 255, 255},
    .outline_color = {0, 0, 0, 255},
    .back_color = {0, 0, 0, 0xaf},
    .border_style = OSD_BORDER_STYLE_OUTLINE_SHADOW,
    .outline_size = 1.65f,
    .margin_x = 16,
    .margin_y = 16,
    .align_x = -1,
    .align_y = -1,
};

static const struct osd_style_opts sub_style_defaults = {
    .font = (char *)"sans-serif",
    .font_size = 38,
    .color = {255, 255, 255, 255},
    .outline_color = {0, 0, 0, 255},
    .back_color = {0, 0, 0, 0xaf},
    .border_style = OSD_BORDER_STYLE_OUTLINE_SHADOW,
    .outline_size = 1.65f,
    .margin_x = 19,
    .margin_y = 34,
    .align_x = 0,
    .align_y = 1,
};

const struct m_sub_options osd_style_conf = {
    .opts = style_opts,
    .size = sizeof(struct osd_style_opts),
    .defaults = &osd_style_defaults,
    .change_flags = UPDATE_OSD,
};

const struct m_sub_options sub_style_conf = {
    .opts = style_opts,
    .size = sizeof(struct osd_style_opts),
    .defaults = &sub_style_defaults,
    .change_flags = UPDATE_OSD,
};

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT osd_bar_style_opts

OPT_CHOICES(marker_style_choices, {"none", 0}, {"triangle", 1}, {"line", 2});

static const struct m_option bar_style_opts[] = {
    {OPT("align-x", float, 0, align_x), OPT_RANGE(-1, 1)},
    {OPT("align-y", float, 0, align_y), OPT_RANGE(-1, 1)},
    {OPT("w", float, 0, w), OPT_RANGE(1, 100)},
    {OPT("h", float, 0, h), OPT_RANGE(0.1, 50)},
    {OPT("outline-size", float, 0, outline_size), OPT_RANGE(0, 1000)},
    {OPT_PREFIX_ALIAS("border-size", "outline-size")},
    {OPT("marker-scale", float, 0, marker_scale), OPT_RANGE(0, 100)},
    {OPT("marker-min-size", float, 0, marker_min_size), OPT_RANGE(0, 1000)},
    {OPT("marker-style", choice, 0, marker_style), .priv = marker_style_choices},
    {},
};

static const struct osd_bar_style_opts bar_style_defaults = {
    .align_x = 0,
    .align_y = 0.5f,
    .w = 75,
    .h = 3.125f,
    .outline_size = 0.5f,
    .marker_scale = 1.3f,
    .marker_min_size = 1.6f,
    .marker_style = 1,
};

const struct m_sub_options osd_bar_style_conf = {
    .opts = bar_style_opts,
    .size = sizeof(struct osd_bar_style_opts),
    .defaults = &bar_style_defaults,
    .change_flags = UPDATE_OSD,
};
