#include "video/filter/vf_sub.h"

#include "common/msg.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"
#include "sub/osd.h"
#include "video/image.h"
#include "video/image_pool.h"

namespace {

struct vf_sub_priv {
    subtitle_filter_opts *opts;
    qv_image_pool *pool;
};

osd_state *find_osd(qv_filter *f)
{
    qv_stream_info *info = qv_filter_find_stream_info(f);
    return info ? info->osd : nullptr;
}

// The picture moved into a taller pool image, with black margins; null
// when the pool gives no image.
qv_image *add_margins(vf_sub_priv *p, qv_image *img)
{
    int tm = p->opts->top_margin, bm = p->opts->bottom_margin;
    int out_h = tm + img->h + bm;
    qv_image *dst = qv_image_pool_get(p->pool, img->imgfmt, img->w, out_h);
    if (!dst)
        return nullptr;
    qv_image_copy_attributes(dst, img);
    int align = img->fmt.align_y > 0 ? img->fmt.align_y : 1;
    int t = tm / align * align;
    qv_image view = *dst;
    qv_image_crop(&view, 0, t, img->w, t + img->h);
    qv_image_copy(&view, img);
    qv_image_clear(dst, 0, 0, img->w, t);
    qv_image_clear(dst, 0, (t + img->h) / align * align, img->w, out_h);
    return dst;
}

void vf_sub_process(qv_filter *f)
{
    vf_sub_priv *p = (vf_sub_priv *)f->priv;
    if (!qv_pin_can_transfer_data(f->ppins[1], f->ppins[0]))
        return;
    qv_frame frame = qv_pin_out_read(f->ppins[0]);
    if (qv_frame_is_signaling(frame)) {
        qv_pin_in_write(f->ppins[1], frame);
        return;
    }
    osd_state *osd = find_osd(f);
    if (osd)
        osd_set_render_subs_in_filter(osd, true);
    if (!osd || frame.type != QV_FRAME_VIDEO)
        goto error;
    {
        qv_image *img = (qv_image *)frame.data;
        if (p->opts->top_margin + p->opts->bottom_margin > 0) {
            qv_image *dst = add_margins(p, img);
            if (!dst)
                goto error;
            qv_frame_unref(&frame);
            frame = qv_make_frame(QV_FRAME_VIDEO, dst);
            img = dst;
        }
        osd_res res = {
            .w = img->w,
            .h = img->h,
            .mt = p->opts->top_margin,
            .mb = p->opts->bottom_margin,
            .ml = 0,
            .mr = 0,
            .display_par = img->params.p_h ? img->params.p_w / (double)img->params.p_h : 1.0,
        };
        osd_draw_on_image_p(osd, res, img->pts, OSD_DRAW_SUB_FILTER, p->pool, img);
    }
    qv_pin_in_write(f->ppins[1], frame);
    return;
error:
    QV_ERR(f->log, "unsupported format, missing OSD, or failed allocation\n");
    qv_frame_unref(&frame);
    qv_filter_internal_mark_failed(f);
}

void vf_sub_destroy(qv_filter *f)
{
    if (osd_state *osd = find_osd(f))
        osd_set_render_subs_in_filter(osd, false);
}

const qv_filter_info vf_sub_filter = {
    .name = "sub",
    .priv_size = sizeof(vf_sub_priv),
    .destroy = vf_sub_destroy,
    .process = vf_sub_process,
};

} // namespace

qv_filter *vf_sub_create(qv_filter *parent, subtitle_filter_opts *opts)
{
    qv_filter *f = qv_filter_create(parent, &vf_sub_filter);
    if (!f) {
        ta_free(opts);
        return nullptr;
    }
    vf_sub_priv *p = (vf_sub_priv *)f->priv;
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    p->opts = ta_xsteal(f, opts);
    p->pool = qv_image_pool_new(f);
    return f;
}
