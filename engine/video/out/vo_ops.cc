// Requests to the driver, format queries, current parameters and frames,
// and the event words.
#include <string.h>

#include "misc/dispatch.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/aspect.h"
#include "video/out/dr_helper.h"
#include "video/out/vo.h"
#include "video/out/vo_internal.h"

namespace {

struct control_args {
    vo *v;
    int request;
    void *data;
    int result;
};

void run_control(void *p)
{
    control_args *a = (control_args *)p;
    vo_update_opts(a->v);
    a->result = a->v->driver->control(a->v, a->request, a->data);
}

void run_control_async(void *p)
{
    control_args *a = (control_args *)p;
    a->v->driver->control(a->v, a->request, a->data);
}

struct query_args {
    vo *v;
    unsigned char *out;
};

void run_query_formats(void *p)
{
    query_args *a = (query_args *)p;
    for (int i = 0; i < VO_NUM_IMGFMTS; i++)
        a->out[i] = a->v->driver->query_format(a->v, IMGFMT_START + i);
}

void free_frame_images(void *p)
{
    vo_frame *f = (vo_frame *)p;
    for (int n = 0; n < f->num_frames; n++)
        ta_free(f->frames[n]);
}

} // namespace

int vo_control(vo *v, int request, void *data)
{
    control_args a = {v, request, data, VO_RES_NOT_IMPLEMENTED};
    qv_dispatch_run(v->in->dispatch, run_control, &a);
    return a.result;
}

void vo_control_async(vo *v, int request, void *data)
{
    control_args *a = ta_xnew(nullptr, control_args);
    a->v = v;
    a->request = request;
    switch (request) {
    case VO_CTRL_UPDATE_PLAYBACK_STATE:
        a->data = ta_xmemdup(a, data, 4);
        break;
    case VO_CTRL_KILL_SCREENSAVER:
    case VO_CTRL_RESTORE_SCREENSAVER:
        break;
    default:
        qv_assert(!"asynchronous video output request not supported");
    }
    qv_dispatch_enqueue_autofree(v->in->dispatch, run_control_async, a);
}

void vo_query_formats(vo *v, unsigned char *out)
{
    query_args a = {v, out};
    qv_dispatch_run(v->in->dispatch, run_query_formats, &a);
}

qv_image_params vo_get_current_params(vo *v)
{
    qv_image_params p = {};
    pthread_mutex_lock(&v->params_mutex);
    if (v->params)
        p = *v->params;
    pthread_mutex_unlock(&v->params_mutex);
    return p;
}

qv_image_params vo_get_target_params(vo *v)
{
    qv_image_params p = {};
    pthread_mutex_lock(&v->params_mutex);
    if (v->target_params)
        p = *v->target_params;
    pthread_mutex_unlock(&v->params_mutex);
    return p;
}

vo_frame *vo_frame_ref(vo_frame *frame)
{
    if (!frame)
        return nullptr;
    vo_frame *f = ta_xnew(nullptr, vo_frame);
    *f = *frame;
    for (int n = 0; n < f->num_frames; n++)
        f->frames[n] = qv_image_new_ref(frame->frames[n]);
    f->current = f->num_frames ? f->frames[0] : nullptr;
    ta_set_destructor(f, free_frame_images);
    return f;
}

qv_image *vo_get_current_frame(vo *v)
{
    pthread_mutex_lock(&v->in->lock);
    vo_frame *cur = v->in->current_frame;
    qv_image *img = cur && cur->current ? qv_image_new_ref(cur->current) : nullptr;
    pthread_mutex_unlock(&v->in->lock);
    return img;
}

vo_frame *vo_get_current_vo_frame(vo *v)
{
    pthread_mutex_lock(&v->in->lock);
    vo_frame *f = vo_frame_ref(v->in->current_frame);
    pthread_mutex_unlock(&v->in->lock);
    return f;
}

void vo_event(vo *v, int events)
{
    vo_internal *in = v->in;
    pthread_mutex_lock(&in->lock);
    if ((in->queued_events & events & VO_EVENTS_USER) != (events & VO_EVENTS_USER))
        v->extra.wakeup_cb(v->extra.wakeup_ctx);
    if (events)
        vo_wakeup_locked(v);
    in->queued_events |= events;
    in->internal_events |= events;
    pthread_mutex_unlock(&in->lock);
}

int vo_query_and_reset_events(vo *v, int mask)
{
    pthread_mutex_lock(&v->in->lock);
    int r = v->in->queued_events & mask;
    v->in->queued_events &= ~r;
    pthread_mutex_unlock(&v->in->lock);
    return r;
}

void *vo_get_display_swapchain(vo *v)
{
    return v->display_swapchain;
}

int lookup_keymap_table(const qv_keymap *table, int key)
{
    while (table->from && table->from != key)
        table++;
    return table->to;
}

qv_image *vo_get_image(vo *v, int imgfmt, int w, int h, int stride_align, int flags)
{
    if (v->driver->get_image_ts)
        return v->driver->get_image_ts(v, imgfmt, w, h, stride_align, flags);
    // Allocations that must happen on the VO thread run there.
    return v->in->dr_helper ? dr_helper_get_image(v->in->dr_helper, imgfmt, w, h, stride_align, flags) : nullptr;
}
static_assert(VO_NUM_IMGFMTS == IMGFMT_END - IMGFMT_START + 1, "one entry per image format");

void vo_get_src_dst_rects(vo *v, qv_rect *out_src, qv_rect *out_dst, osd_res *out_osd)
{
    if (!v->params) {
        *out_src = *out_dst = qv_rect{};
        *out_osd = osd_res{};
        return;
    }
    qv_get_src_dst_rects(v->log, v->opts, v->driver->caps, v->params, v->dwidth, v->dheight, v->monitor_par, out_src,
                         out_dst, out_osd);
}
