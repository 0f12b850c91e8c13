// The OpenGL options, mounted in the root options without a prefix.
#include "options/tables/rows.h"
#include "video/out/opengl/context.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT opengl_opts

OPT_CHOICES(gles_choices, {"auto", 0}, {"yes", 1}, {"no", 2});
OPT_CHOICES(early_flush_choices, {"no", 0}, {"yes", 1}, {"auto", 2});

static const struct m_option opengl_rows[] = {
    {OPT("opengl-glfinish", bool, 0, use_glfinish)},
    {OPT("opengl-waitvsync", bool, 0, waitvsync)},
    {OPT("opengl-swapinterval", int, UPDATE_VO, swapinterval)},
    {OPT("opengl-check-pattern-a", int, 0, vsync_pattern[0])},
    {OPT("opengl-check-pattern-b", int, 0, vsync_pattern[1])},
    {OPT("opengl-es", choice, UPDATE_VO, gles_mode), .priv = gles_choices},
    {OPT("opengl-early-flush", choice, 0, early_flush), .priv = early_flush_choices},
    {},
};

static const struct opengl_opts opengl_defaults = {.swapinterval = 1};

const struct m_sub_options opengl_conf = {
    .opts = opengl_rows,
    .size = sizeof(struct opengl_opts),
    .defaults = &opengl_defaults,
};
