// The front end's own options: title bar, full-screen animation, activation
// policy, render timer, menu shortcuts, bundle search path and the OpenGL
// back end's pixel-format choices.
#pragma once

#include <stdbool.h>

#include "options/m_option.h"

struct macos_opts {
    int macos_title_bar_appearance;
    int macos_title_bar_material;
    struct m_color macos_title_bar_color;
    int macos_fs_animation_duration;
    bool macos_force_dedicated_gpu;
    int macos_app_activation_policy;
    int macos_geometry_calculation;
    int macos_render_timer;
    bool macos_menu_shortcuts;
    char **macos_bundle_path;
    int cocoa_cb_sw_renderer;
    bool cocoa_cb_10bit_context;
    int cocoa_cb_output_csp;
};

extern const struct m_sub_options macos_conf;
