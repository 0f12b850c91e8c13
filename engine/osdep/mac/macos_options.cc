// The option table of the front end's options, top-level names.
#include "osdep/mac/macos_options.h"

#include <limits.h>

#include "options/tables/rows.h"

OPT_CHOICES(title_bar_appearance_choices, {"auto", 0}, {"aqua", 1}, {"darkAqua", 2}, {"vibrantLight", 3},
            {"vibrantDark", 4}, {"aquaHighContrast", 5}, {"darkAquaHighContrast", 6},
            {"vibrantLightHighContrast", 7}, {"vibrantDarkHighContrast", 8});
OPT_CHOICES(title_bar_material_choices, {"titlebar", 0}, {"selection", 1}, {"menu", 2}, {"popover", 3},
            {"sidebar", 4}, {"headerView", 5}, {"sheet", 6}, {"windowBackground", 7}, {"hudWindow", 8},
            {"fullScreen", 9}, {"toolTip", 10}, {"contentBackground", 11}, {"underWindowBackground", 12},
            {"underPageBackground", 13}, {"dark", 14}, {"light", 15}, {"mediumLight", 16}, {"ultraDark", 17});
OPT_CHOICES(fs_animation_choices, {"default", -1});
OPT_CHOICES(activation_policy_choices, {"regular", 0}, {"accessory", 1}, {"prohibited", 2});
OPT_CHOICES(geometry_calculation_choices, {"visible", 0}, {"whole", 1});
OPT_CHOICES(render_timer_choices, {"callback", 1}, {"precise", 2}, {"system", 0}, {"feedback", -1});
OPT_CHOICES(sw_renderer_choices, {"auto", -1}, {"no", 0}, {"yes", 1});
OPT_CHOICES(output_csp_choices, {"auto", -1}, {"display-p3", 0}, {"display-p3-hlg", 1}, {"display-p3-pq", 2},
            {"display-p3-linear", 3}, {"dci-p3", 4}, {"bt.2020", 5}, {"bt.2020-linear", 6}, {"bt.2100-hlg", 7},
            {"bt.2100-pq", 8}, {"bt.709", 9}, {"srgb", 10}, {"srgb-linear", 11}, {"rgb-linear", 12},
            {"adobe", 13});
OPT_STRINGS(bundle_path_default, "/usr/local/bin", "/usr/local/sbin", "/opt/local/bin", "/opt/local/sbin",
            "/opt/homebrew/bin", "/opt/homebrew/sbin");

#define OPT_BASE_STRUCT struct macos_opts
static const struct m_option macos_options[] = {
    {OPT("macos-title-bar-appearance", choice, 0, macos_title_bar_appearance), .priv = title_bar_appearance_choices},
    {OPT("macos-title-bar-material", choice, 0, macos_title_bar_material), .priv = title_bar_material_choices},
    {OPT("macos-title-bar-color", color, 0, macos_title_bar_color)},
    {OPT("macos-fs-animation-duration", choice, 0, macos_fs_animation_duration), OPT_RANGE(0, 1000),
     .priv = fs_animation_choices},
    {OPT("macos-force-dedicated-gpu", bool, 0, macos_force_dedicated_gpu)},
    {OPT("macos-app-activation-policy", choice, 0, macos_app_activation_policy),
     .priv = activation_policy_choices},
    {OPT("macos-geometry-calculation", choice, 0, macos_geometry_calculation), .priv = geometry_calculation_choices},
    {OPT("macos-render-timer", choice, 0, macos_render_timer), .priv = render_timer_choices},
    {OPT("macos-menu-shortcuts", bool, 0, macos_menu_shortcuts)},
    {OPT("macos-bundle-path", string_list, 0, macos_bundle_path)},
    {OPT("cocoa-cb-sw-renderer", choice, 0, cocoa_cb_sw_renderer), .priv = sw_renderer_choices},
    {OPT("cocoa-cb-10bit-context", bool, 0, cocoa_cb_10bit_context)},
    {OPT("cocoa-cb-output-csp", choice, 0, cocoa_cb_output_csp), .priv = output_csp_choices},
    {},
};
#undef OPT_BASE_STRUCT

static const struct macos_opts macos_defaults = {
    .macos_fs_animation_duration = -1,
    .macos_render_timer = 1,
    .macos_menu_shortcuts = true,
    .macos_bundle_path = OPT_STRINGS_VALUE(bundle_path_default),
    .cocoa_cb_sw_renderer = -1,
    .cocoa_cb_10bit_context = true,
    .cocoa_cb_output_csp = -1,
};

const struct m_sub_options macos_conf = {
    .opts = macos_options,
    .size = sizeof(struct macos_opts),
    .defaults = &macos_defaults,
};
