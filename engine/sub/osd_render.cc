// osd_render: every visible part's bitmaps, with change ids that let a
// renderer skip parts it has already uploaded.
#include "common/common.h"
#include "common/msg.h"
#include "common/stats.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "sub/dec_sub.h"
#include "sub/draw_bmp.h"
#include "sub/osd.h"
#include "sub/osd_state.h"
#include "ta/ta.h"
#include "video/image_pool.h"

namespace {

bool part_skipped(const osd_state *osd, const osd_object *obj, int draw_flags)
{
    if (obj->is_sub && osd->render_subs_in_filter && !(draw_flags & OSD_DRAW_SUB_FILTER))
        return true;
    if ((draw_flags & (OSD_DRAW_SUB_FILTER | OSD_DRAW_SUB_ONLY)) && !obj->is_sub)
        return true;
    return (draw_flags & OSD_DRAW_OSD_ONLY) && obj->is_sub;
}

sub_bitmaps *part_bitmaps(osd_state *osd, osd_object *obj, int format, double video_pts)
{
    switch (obj->type) {
    case OSD_PART_EXTERNAL2: {
        if (!obj->external2 || obj->external2->format == SUBBITMAP_EMPTY)
            return nullptr;
        sub_bitmaps *imgs = sub_bitmaps_copy(obj->external2);
        obj->external2->change_id = 0;
        return imgs;
    }
    case OSD_PART_SUB:
    case OSD_PART_SUB2: {
        if (!obj->sub)
            return nullptr;
        bool visible = obj->type == OSD_PART_SUB ? sub_is_primary_visible(obj->sub)
                                                 : sub_is_secondary_visible(obj->sub);
        return visible ? sub_get_bitmaps(obj->sub, obj->vo_res, format, video_pts) : nullptr;
    }
    default:
        return osd_object_get_bitmaps(osd, obj, format);
    }
}

// Renders one part into the list; its change counter joins the list's.
void render_part(osd_state *osd, osd_object *obj, sub_bitmap_list *list, osd_res res, double video_pts,
                 int draw_flags, const bool formats[SUBBITMAP_COUNT])
{
    const char *section = obj->is_sub && !(draw_flags & OSD_DRAW_OSD_ONLY) ? "sub-render" : "osd-render";
    stats_time_start(osd->stats, section);
    int format = formats[SUBBITMAP_LIBASS] && !osd->opts->force_rgba_osd ? SUBBITMAP_LIBASS : SUBBITMAP_BGRA;
    osd_set_part_vo_res(osd, obj, res);
    sub_bitmaps *imgs = part_bitmaps(osd, obj, format, video_pts);
    if (!!imgs != obj->vo_had_output) {
        obj->vo_had_output = !!imgs;
        obj->vo_change_id++;
    }
    if (imgs) {
        obj->vo_change_id += imgs->change_id;
        imgs->change_id = obj->vo_change_id;
        imgs->render_index = obj->type;
    }
    stats_time_end(osd->stats, section);
    if (imgs && imgs->num_parts > 0) {
        if (imgs->format >= 0 && imgs->format < SUBBITMAP_COUNT && formats[imgs->format]) {
            ta_set_parent(imgs, list);
            QV_TARRAY_APPEND(list, list->items, list->num_items, imgs);
            imgs = nullptr;
        } else {
            QV_ERR(osd->log, "Can't render OSD part %d (format %d).\n", obj->type, imgs->format);
        }
    }
    list->change_id += obj->vo_change_id;
    ta_free(imgs);
}

} // namespace

sub_bitmap_list *osd_render(osd_state *osd, osd_res res, double video_pts, int draw_flags,
                            const bool formats[SUBBITMAP_COUNT])
{
    pthread_mutex_lock(&osd->lock);
    int64_t start = qv_time_ns();
    sub_bitmap_list *list = ta_xnew(nullptr, sub_bitmap_list);
    list->change_id = 1;
    list->w = res.w;
    list->h = res.h;
    double force_pts = osd->force_video_pts.load();
    if (force_pts != QV_NOPTS_VALUE)
        video_pts = force_pts;
    for (int n = 0; n < MAX_OSD_PARTS; n++) {
        osd_object *obj = osd->objs[n];
        if (!part_skipped(osd, obj, draw_flags))
            render_part(osd, obj, list, res, video_pts, draw_flags, formats);
    }
    double elapsed = (qv_time_ns() - start) / 1e6;
    bool slow = elapsed > 5;
    qv_msg(osd->log, slow ? QV_MSGL_DEBUG : QV_MSGL_TRACE, "Spent %.3f ms in %s%s\n", elapsed, "osd_render",
           slow ? " (slow!)" : "");
    pthread_mutex_unlock(&osd->lock);
    return list;
}

void osd_draw(osd_state *osd, osd_res res, double video_pts, int draw_flags, const bool formats[SUBBITMAP_COUNT],
              void (*cb)(void *ctx, sub_bitmaps *imgs), void *cb_ctx)
{
    sub_bitmap_list *list = osd_render(osd, res, video_pts, draw_flags, formats);
    stats_time_start(osd->stats, "draw");
    for (int n = 0; n < list->num_items; n++)
        cb(cb_ctx, list->items[n]);
    stats_time_end(osd->stats, "draw");
    ta_free(list);
}

void osd_draw_on_image(osd_state *osd, osd_res res, double video_pts, int draw_flags, qv_image *dest)
{
    osd_draw_on_image_p(osd, res, video_pts, draw_flags, nullptr, dest);
}

void osd_draw_on_image_p(osd_state *osd, osd_res res, double video_pts, int draw_flags, qv_image_pool *pool,
                         qv_image *dest)
{
    sub_bitmap_list *list = osd_render(osd, res, video_pts, draw_flags, qv_draw_sub_formats);
    if (list->num_items && qv_image_pool_make_writeable(pool, dest)) {
        pthread_mutex_lock(&osd->lock);
        if (!osd->draw_cache)
            osd->draw_cache = qv_draw_sub_alloc(osd, osd->global);
        stats_time_start(osd->stats, "draw-bmp");
        if (!qv_draw_sub_bitmaps(osd->draw_cache, dest, list))
            QV_WARN(osd->log, "Failed rendering OSD.\n");
        stats_time_end(osd->stats, "draw-bmp");
        pthread_mutex_unlock(&osd->lock);
    }
    ta_free(list);
}
