// Text style options of the OSD ("osd-...") and of text subtitles
// ("sub-..."), and the OSD bar's style ("osd-bar-...").
#pragma once

#include "options/m_option.h"

struct osd_style_opts {
    char *font;
    float font_size;
    struct m_color color;
    struct m_color outline_color;
    struct m_color back_color;
    int border_style; // 1 outline and shadow, 3 opaque box, 4 background box
    float outline_size;
    float shadow_offset;
    float spacing;
    int margin_x;
    int margin_y;
    int align_x; // -1 left, 0 centre, 1 right
    int align_y; // -1 top, 0 centre, 1 bottom
    float blur;
    bool bold;
    bool italic;
    int justify;       // 0 auto, 1 left, 2 centre, 3 right
    int font_provider; // 0 auto, 1 none, 2 fontconfig
    char *fonts_dir;
};

enum {
    OSD_BORDER_STYLE_OUTLINE_SHADOW = 1,
    OSD_BORDER_STYLE_OPAQUE_BOX = 3,
    OSD_BORDER_STYLE_BACKGROUND_BOX = 4,
};

struct osd_bar_style_opts {
    float align_x, align_y;
    float w, h; // percent of the script size
    float outline_size;
    float marker_scale;
    float marker_min_size;
    int marker_style; // 0 none, 1 triangle, 2 line
};

extern const struct m_sub_options osd_style_conf;
extern const struct m_sub_options sub_style_conf;
extern const struct m_sub_options osd_bar_style_conf;
