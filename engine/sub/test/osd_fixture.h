// An OSD over a player context whose OSD text style is DejaVu Sans from a
// fonts folder of its own, with font provider "none".
#pragma once

#include "sub/osd.h"
#include "sub/osd_events_stand_in.h"
#include "sub/osd_state.h"
#include "sub/test/ass_fixture.h"
#include "sub/test/osd_env.h"

namespace qov_test {

struct OsdFixture {
    OsdEnv env;
    FontsDir fonts;
    osd_state *osd = nullptr;

    OsdFixture()
    {
        env.set("osd-font", "DejaVu Sans");
        env.set("osd-font-provider", "none");
        env.set("osd-fonts-dir", fonts.dir.path.c_str());
        osd = osd_create(env.global);
    }
    ~OsdFixture() { osd_free(osd); }

    static osd_res res(int w, int h)
    {
        osd_res r;
        r.w = w;
        r.h = h;
        r.display_par = 1;
        return r;
    }
    sub_bitmap_list *render(int w, int h, int flags = 0, const bool *formats = qv_draw_sub_formats)
    {
        return osd_render(osd, res(w, h), 0, flags, formats);
    }
    osd_object *part(int n) { return osd->objs[n]; }
    int events_sent()
    {
        const int *events;
        return osd_get_broadcast_events(osd, &events);
    }
};

} // namespace qov_test
