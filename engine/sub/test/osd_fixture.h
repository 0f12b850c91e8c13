// An OSD over a player context whose OSD text style is DejaVu Sans from a
// fonts folder of its own, with font provider "none". Its events go to the
// clients of a player made for the purpose, where one handle counts them.
#pragma once

#include <pthread.h>

#include "sub/osd.h"
#include "player/client_internal.h"
#include "player/command.h"
#include "qov/client.h"
#include "sub/osd_state.h"
#include "sub/test/ass_fixture.h"
#include "sub/test/osd_env.h"

namespace qov_test {

// A handle of a player that also receives the window-resize player event;
// counts what it received.
struct ResizeEventCounter {
    qov_handle *h = qov_create();
    int resize_events = 0;
    int other_player_events = 0; // internal events of other kinds

    ResizeEventCounter()
    {
        pthread_mutex_lock(&h->lock);
        h->event_mask |= UINT64_C(1) << PLAYER_EVENT_WIN_RESIZE;
        pthread_mutex_unlock(&h->lock);
    }
    ~ResizeEventCounter() { qov_terminate_destroy(h); }
    ResizeEventCounter(const ResizeEventCounter &) = delete;
    ResizeEventCounter &operator=(const ResizeEventCounter &) = delete;

    void drain()
    {
        for (qov_event *ev = qov_wait_event(h, 0); ev->event_id != QOV_EVENT_NONE; ev = qov_wait_event(h, 0)) {
            if (ev->event_id == (qov_event_id)PLAYER_EVENT_WIN_RESIZE)
                resize_events++;
            else if (ev->event_id > QOV_EVENT_HOOK)
                other_player_events++;
        }
    }
};

struct OsdFixture {
    OsdEnv env;
    FontsDir fonts;
    ResizeEventCounter clients;
    osd_state *osd = nullptr;

    OsdFixture()
    {
        env.global->client_api = clients.h->clients;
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
        clients.drain();
        return clients.resize_events;
    }
};

} // namespace qov_test
