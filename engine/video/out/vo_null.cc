// "null": discards frames, presenting at its own rate ("fps") or, without
// one, at the display rate the output assumes ("display-fps-override"), as
// a display would; with neither it presents at once.
#include <stddef.h>
#include <time.h>

#include "options/m_option.h"
#include "osdep/timer.h"
#include "video/out/vo_drivers.h"

namespace {

struct priv {
    double cfg_fps;
};

int preinit(vo *)
{
    return 0;
}

bool query_format(vo *, int)
{
    return true;
}

int reconfig(vo *, const qv_image_params *)
{
    return 0;
}

bool draw_frame(vo *, vo_frame *)
{
    return true;
}

// Sleeps until the next multiple of the frame interval on the monotonic clock.
// Unpaced presentations at an assumed display rate would count vsyncs that
// take no time: display-synced video would run ahead of the audio.
void flip_page(vo *v)
{
    priv *p = (priv *)v->priv;
    double fps = p->cfg_fps ? p->cfg_fps : vo_get_display_fps(v);
    if (!(fps > 0) || fps > 1e9)
        return;
    int64_t interval = (int64_t)(1e9 / fps);
    int64_t next = (qv_time_ns() / interval + 1) * interval;
    for (int64_t now = qv_time_ns(); now < next; now = qv_time_ns()) {
        struct timespec ts = {(time_t)((next - now) / 1000000000), (long)((next - now) % 1000000000)};
        nanosleep(&ts, nullptr);
    }
}

int control(vo *v, int request, void *data)
{
    priv *p = (priv *)v->priv;
    if (request == VO_CTRL_GET_DISPLAY_FPS && p->cfg_fps) {
        *(double *)data = p->cfg_fps;
        return VO_RES_TRUE;
    }
    return VO_RES_NOT_IMPLEMENTED;
}

void uninit(vo *) {}

#define OPT_BASE_STRUCT priv
const m_option options[] = {
    {.name = "fps", .type = &m_option_type_double, .offset = (int)offsetof(priv, cfg_fps), .min = 0, .max = 10000},
    {},
};

} // namespace

const vo_driver video_out_null = {
    .caps = 0,
    .name = "null",
    .description = "Null video output",
    .preinit = preinit,
    .query_format = query_format,
    .reconfig = reconfig,
    .control = control,
    .draw_frame = draw_frame,
    .flip_page = flip_page,
    .uninit = uninit,
    .priv_size = sizeof(priv),
    .options = options,
    .options_prefix = "vo-null",
};
