// The GPU OSD drawer: one texture per OSD part holding the part's packed
// bitmaps, re-uploaded when the part changes, drawn as textured quads.
#pragma once
#include <stdbool.h>

#include "sub/osd.h"
#include "video/out/gpu/context.h"
#include "video/out/gpu/ra.h"

struct gl_shader_cache;
struct osd_state;
struct qv_log;

// One vertex of an OSD quad.
struct vertex {
    float position[2] = {};
    float texcoord[2] = {};
    uint8_t ass_color[4] = {};
};

struct qvgl_osd_part {
    int format = {};
    int change_id = {};
    struct ra_tex *texture = {};
    int w = {};
    int h = {};
    int num_subparts = {};
    int prev_num_subparts = {};
    struct sub_bitmap *subparts = {};
    int num_vertices = {};
    struct vertex *vertices = {};
};

struct qvgl_osd {
    struct qv_log *log = {};
    struct osd_state *osd = {};
    struct ra *ra = {};
    struct qvgl_osd_part *parts[MAX_OSD_PARTS] = {};
    const struct ra_format *fmt_table[SUBBITMAP_COUNT] = {};
    bool formats[SUBBITMAP_COUNT] = {};
    bool change_flag = {};
    int stereo_mode = {};
    struct osd_res osd_res = {};
    void *scratch = {};
};

struct qvgl_osd *qvgl_osd_init(struct ra *ra, struct qv_log *log, struct osd_state *osd);
void qvgl_osd_destroy(struct qvgl_osd *ctx);
void qvgl_osd_generate(struct qvgl_osd *ctx, struct osd_res res, double pts, int stereo_mode, int draw_flags);
void qvgl_osd_resize(struct qvgl_osd *ctx, struct osd_res res, int stereo_mode);
bool qvgl_osd_draw_prepare(struct qvgl_osd *ctx, int index, struct gl_shader_cache *sc);
void qvgl_osd_draw_finish(struct qvgl_osd *ctx, int index, struct gl_shader_cache *sc, const struct ra_fbo *fbo);
bool qvgl_osd_check_change(struct qvgl_osd *ctx, struct osd_res *res, double pts);
