// Stand-in for the OSD's draw-on-image service used by the "sub" filter,
// until the OSD itself is part of the engine: it draws nothing, and records
// the switch and each draw call so that callers can be checked.
#pragma once

struct qv_image;
struct qv_image_pool;

enum {
    OSD_DRAW_SUB_FILTER = 1 << 0,
};

// Target resolution and margins of an OSD render.
struct osd_res {
    int w, h;
    int mt, mb, ml, mr;
    double display_par;
};

struct osd_state {
    bool render_subs_in_filter;
    int draw_calls;
    osd_res last_res;
    double last_pts;
    int last_draw_flags;
};

void osd_set_render_subs_in_filter(osd_state *osd, bool s);
void osd_draw_on_image_p(osd_state *osd, osd_res res, double video_pts, int draw_flags, qv_image_pool *pool,
                         qv_image *dest);
