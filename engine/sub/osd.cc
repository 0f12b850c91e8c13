// The OSD state: setters called by the core, and the render entry point that
// collects every part's bitmaps with change ids.
#include "sub/osd.h"

#include <math.h>
#include <new>
#include <string.h>

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "common/stats.h"
#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "player/client.h"
#include "player/command.h"
#include "sub/dec_sub.h"
#include "sub/osd_state.h"
#include "ta/ta.h"
#include "video/image.h"

const bool qv_draw_sub_formats[SUBBITMAP_COUNT] = {false, true, true};

namespace {

void destroy_osd(void *p)
{
    osd_state *osd = (osd_state *)p;
    osd_destroy_backend(osd);
    ta_free(osd->objs[OSD_PART_EXTERNAL2]->external2);
    pthread_mutex_destroy(&osd->lock);
}

} // namespace

osd_state *osd_create(qov_global *global)
{
    osd_state *osd = ta_xnew(nullptr, osd_state);
    new (&osd->force_video_pts) std::atomic<double>(QV_NOPTS_VALUE);
    osd->global = global;
    osd->log = qv_log_new(osd, global->log, "osd");
    osd->stats = stats_ctx_create(osd, global, "osd");
    osd->opts_cache = m_config_cache_alloc(osd, global, &qv_osd_render_sub_opts);
    osd->opts = (qv_osd_render_opts *)osd->opts_cache->opts;
    qv_mutex_init(&osd->lock);
    for (int n = 0; n < MAX_OSD_PARTS; n++) {
        osd_object *obj = ta_xnew(osd, osd_object);
        obj->type = n;
        obj->text = ta_xstrdup(obj, "");
        obj->progbar_state.type = -1;
        obj->vo_change_id = 1;
        obj->is_sub = n == OSD_PART_SUB || n == OSD_PART_SUB2;
        osd->objs[n] = obj;
    }
    ta_set_destructor(osd, destroy_osd);
    return osd;
}

void osd_free(osd_state *osd)
{
    ta_free(osd);
}

void osd_set_text(osd_state *osd, const char *text)
{
    pthread_mutex_lock(&osd->lock);
    osd_object *obj = osd->objs[OSD_PART_TEXT];
    if (!text)
        text = "";
    if (strcmp(obj->text, text) != 0) {
        ta_free(obj->text);
        obj->text = ta_xstrdup(obj, text);
        obj->content_changed = true;
        osd->want_redraw_notification = true;
    }
    pthread_mutex_unlock(&osd->lock);
}

void osd_set_progbar(osd_state *osd, const osd_progbar_state *s)
{
    pthread_mutex_lock(&osd->lock);
    osd_object *obj = osd->objs[OSD_PART_TEXT];
    osd_progbar_state *p = &obj->progbar_state;
    p->type = s->type;
    p->value = s->value;
    p->num_stops = s->num_stops;
    ta_xresize_array(obj, p->stops, QV_MAX(s->num_stops, 1));
    if (s->num_stops > 0)
        memcpy(p->stops, s->stops, sizeof(p->stops[0]) * s->num_stops);
    obj->content_changed = true;
    osd->want_redraw_notification = true;
    pthread_mutex_unlock(&osd->lock);
}

void osd_set_sub(osd_state *osd, int index, dec_sub *dec_sub)
{
    pthread_mutex_lock(&osd->lock);
    if (index >= 0 && index < 2) {
        osd_object *obj = osd->objs[index];
        obj->sub = dec_sub;
        obj->vo_change_id++;
    }
    osd->want_redraw_notification = true;
    pthread_mutex_unlock(&osd->lock);
}

void osd_set_external2(osd_state *osd, sub_bitmaps *imgs)
{
    pthread_mutex_lock(&osd->lock);
    osd_object *obj = osd->objs[OSD_PART_EXTERNAL2];
    ta_free(obj->external2);
    obj->external2 = sub_bitmaps_copy(imgs);
    obj->vo_change_id++;
    osd->want_redraw_notification = true;
    pthread_mutex_unlock(&osd->lock);
}

bool osd_get_render_subs_in_filter(osd_state *osd)
{
    pthread_mutex_lock(&osd->lock);
    bool r = osd->render_subs_in_filter;
    pthread_mutex_unlock(&osd->lock);
    return r;
}

void osd_set_render_subs_in_filter(osd_state *osd, bool s)
{
    pthread_mutex_lock(&osd->lock);
    if (osd->render_subs_in_filter != s) {
        osd->render_subs_in_filter = s;
        int change_id = 0;
        for (int n = 0; n < MAX_OSD_PARTS; n++)
            change_id = QV_MAX(change_id, osd->objs[n]->vo_change_id);
        for (int n = 0; n < MAX_OSD_PARTS; n++)
            osd->objs[n]->vo_change_id = change_id + 1;
    }
    pthread_mutex_unlock(&osd->lock);
}

void osd_set_force_video_pts(osd_state *osd, double video_pts)
{
    osd->force_video_pts.store(video_pts);
}

double osd_get_force_video_pts(osd_state *osd)
{
    return osd->force_video_pts.load();
}

void osd_set_part_vo_res(osd_state *osd, osd_object *obj, osd_res res)
{
    if (osd_res_equals(res, obj->vo_res))
        return;
    obj->vo_res = res;
    obj->content_changed = true;
    if (osd->global->client_api)
        qv_client_broadcast_event_external(osd->global->client_api, PLAYER_EVENT_WIN_RESIZE, nullptr);
}

void osd_resize(osd_state *osd, osd_res res)
{
    pthread_mutex_lock(&osd->lock);
    for (int n = OSD_PART_TEXT; n <= OSD_PART_EXTERNAL2; n++)
        osd_set_part_vo_res(osd, osd->objs[n], res);
    pthread_mutex_unlock(&osd->lock);
}

void osd_changed(osd_state *osd)
{
    pthread_mutex_lock(&osd->lock);
    osd->objs[OSD_PART_TEXT]->content_changed = true;
    osd->want_redraw_notification = true;
    m_config_cache_update(osd->opts_cache);
    pthread_mutex_unlock(&osd->lock);
}

bool osd_query_and_reset_want_redraw(osd_state *osd)
{
    pthread_mutex_lock(&osd->lock);
    bool r = osd->want_redraw_notification;
    osd->want_redraw_notification = false;
    pthread_mutex_unlock(&osd->lock);
    return r;
}

osd_res osd_get_vo_res(osd_state *osd)
{
    pthread_mutex_lock(&osd->lock);
    osd_res res = osd->objs[OSD_PART_TEXT]->vo_res;
    pthread_mutex_unlock(&osd->lock);
    return res;
}

bool osd_res_equals(osd_res a, osd_res b)
{
    return a.w == b.w && a.h == b.h && a.ml == b.ml && a.mt == b.mt && a.mr == b.mr && a.mb == b.mb &&
           a.display_par == b.display_par;
}

osd_res osd_res_from_image_params(const qv_image_params *p)
{
    osd_res res;
    res.w = p->w;
    res.h = p->h;
    // 0:0 means square pixels.
    res.display_par = p->p_w > 0 && p->p_h > 0 ? p->p_h / (double)p->p_w : 1.0;
    return res;
}

sub_bitmaps *sub_bitmaps_copy(sub_bitmaps *in)
{
    if (!in || !in->num_parts)
        return nullptr;
    sub_bitmaps *res = ta_xnew(nullptr, sub_bitmaps);
    *res = *in;
    res->packed = qv_image_new_ref(in->packed);
    qv_assert(res->packed);
    ta_set_parent(res->packed, res);
    res->parts = (sub_bitmap *)ta_xmemdup(res, in->parts, sizeof(in->parts[0]) * in->num_parts);
    return res;
}

void osd_rescale_bitmaps(sub_bitmaps *imgs, int frame_w, int frame_h, osd_res res, double compensate_par)
{
    int vidw = res.w - res.ml - res.mr;
    int vidh = res.h - res.mt - res.mb;
    double xscale = (double)vidw / frame_w;
    double yscale = (double)vidh / frame_h;
    if (compensate_par < 0) {
        qv_assert(res.display_par != 0);
        compensate_par = xscale / yscale / res.display_par;
    }
    if (compensate_par > 0)
        xscale /= compensate_par;
    int cx = res.ml + vidw / 2 - (int)(xscale * frame_w) / 2;
    int cy = res.mt + vidh / 2 - (int)(yscale * frame_h) / 2;
    for (int i = 0; i < imgs->num_parts; i++) {
        sub_bitmap *bi = &imgs->parts[i];
        int x = bi->x, y = bi->y;
        bi->x = cx + (int)rint(xscale * x);
        bi->y = cy + (int)rint(yscale * y);
        bi->dw = (int)(rint(xscale * (x + bi->w)) - rint(xscale * x));
        bi->dh = (int)(rint(yscale * (y + bi->h)) - rint(yscale * y));
    }
}
