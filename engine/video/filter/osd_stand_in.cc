// Stand-in OSD: draws nothing, counts calls (see the header).
#include "video/filter/osd_stand_in.h"

void osd_set_render_subs_in_filter(osd_state *osd, bool s)
{
    osd->render_subs_in_filter = s;
}

void osd_draw_on_image_p(osd_state *osd, osd_res res, double video_pts, int draw_flags, qv_image_pool *pool,
                         qv_image *dest)
{
    (void)pool;
    (void)dest;
    osd->draw_calls++;
    osd->last_res = res;
    osd->last_pts = video_pts;
    osd->last_draw_flags = draw_flags;
}
