// The gpu-next output's own option group "gl_next_conf" (part of the global
// options; the renderer's group gl_video_conf holds the rest).
#pragma once

#include "options/m_option.h"
#include "video/out/gpu/video.h"

enum { BACKGROUND_BLUR = BACKGROUND_TILES + 1 }; // "border-background" only
enum { TARGET_HINT_MODE_TARGET = 0, TARGET_HINT_MODE_SOURCE, TARGET_HINT_MODE_SOURCE_DYNAMIC };

// "sub-hdr-peak" ... "libplacebo-opts"; the initialisers are the defaults.
struct gl_next_opts {
    int sub_hdr_peak = 203;
    int image_subs_hdr_peak = 203; // -1: "video"
    bool delayed_peak = false;
    int border_background = BACKGROUND_COLOR;
    float background_blur_radius = 16;
    float corner_rounding = 0;
    bool interpolation_preserve = true;
    char *lut = nullptr;
    int lut_type = 0; // PL_LUT_*; "auto" 0
    char *image_lut = nullptr;
    int image_lut_type = 0;
    char *target_lut = nullptr;
    int target_hint = -1; // "auto"
    int target_hint_mode = TARGET_HINT_MODE_TARGET;
    bool target_hint_strict = true;
    char **raw_opts = nullptr; // "libplacebo-opts": key, value, ..., null
};

extern const struct m_sub_options gl_next_conf;
