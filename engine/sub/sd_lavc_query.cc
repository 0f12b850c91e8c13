// The bitmap subtitle decoder at render time: the subtitle to show, its
// placement on the output, reading control and stepping.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "common/common.h"
#include "demux/stheader.h"
#include "filters/f_decoder_wrapper.h"
#include "options/options.h"
#include "sub/sd_lavc.h"
#include "ta/ta.h"

static struct sd_lavc_sub *get_current(struct sd_lavc_priv *priv, double pts)
{
    struct sd_lavc_sub *current = nullptr;
    for (auto &sub : priv->subs) {
        if (!sub.valid)
            continue;
        if (pts == QV_NOPTS_VALUE) {
            current = &sub;
            break;
        }
        double t = pts + 0.000001;
        if ((sub.pts == QV_NOPTS_VALUE || t >= sub.pts) && (sub.endpts == QV_NOPTS_VALUE || t < sub.endpts)) {
            current = &sub;
            break;
        }
    }
    if (current && current->endpts == QV_NOPTS_VALUE && pts != QV_NOPTS_VALUE && current->pts != QV_NOPTS_VALUE &&
        pts >= current->pts + 60)
        return nullptr;
    return current;
}

bool sd_lavc_accepts_packet(struct sd_instance *sd, double pts)
{
    struct sd_lavc_priv *priv = (struct sd_lavc_priv *)sd->priv;
    double t = priv->current_pts;
    if (pts != QV_NOPTS_VALUE && (t == QV_NOPTS_VALUE || pts < t || pts > t + 1))
        t = pts;
    const struct sd_lavc_sub *last = &priv->subs[SD_LAVC_MAX_QUEUE - 1];
    if (t == QV_NOPTS_VALUE)
        return !last->valid;
    if (!last->valid)
        return true;
    if (last->pts == QV_NOPTS_VALUE || t <= last->pts)
        return false;
    if (last->endpts == QV_NOPTS_VALUE || t < last->endpts)
        return false;
    return true;
}

static double par_compensation(struct sd_instance *sd, struct sd_lavc_priv *priv)
{
    const struct qv_image_params *v = &priv->video_params;
    double video_par = v->p_h ? (double)v->p_w / v->p_h : 0;
    const char *codec = priv->codec->codec ? priv->codec->codec : "";
    if (strcmp(codec, "hdmv_pgs_subtitle") == 0) {
        if (((v->w == 720 && v->h == 576) || (v->w == 720 && v->h == 480)) && isnormal(video_par))
            return -video_par;
        return -1;
    }
    if (strcmp(codec, "dvd_subtitle") == 0 && sd->opts->stretch_dvd_subs)
        return isnormal(video_par) ? video_par : 0;
    return 0;
}

static void move_for_sub_pos(struct sd_instance *sd, struct sub_bitmaps *res, int ch)
{
    double sub_pos = sd->shared_opts->sub_pos[sd->order == 1 ? 1 : 0];
    int override = sd->shared_opts->ass_style_override[sd->order == 1 ? 1 : 0];
    if (sub_pos == 100 || !override)
        return;
    int offset = (int)((100 - sub_pos) / 100 * ch);
    for (int i = 0; i < res->num_parts; i++) {
        sub_bitmap *b = &res->parts[i];
        if (b->y >= ch / 2)
            b->y = QV_MIN(QV_MAX(b->y - offset, 0) + b->h, ch) - b->h;
    }
}

static void scale_about_centre(struct sd_instance *sd, struct sub_bitmaps *res)
{
    double s = sd->opts->sub_scale;
    int override = sd->shared_opts->ass_style_override[sd->order == 1 ? 1 : 0];
    if (s == 1 || !override)
        return;
    for (int i = 0; i < res->num_parts; i++) {
        sub_bitmap *b = &res->parts[i];
        b->x = (int)(b->x - (s - 1) / 2 * b->dw);
        b->y = (int)(b->y - (s - 1) / 2 * b->dh);
        b->dw = (int)(b->dw * s);
        b->dh = (int)(b->dh * s);
    }
}

static bool layout_changed(struct sd_lavc_priv *priv, const struct sub_bitmaps *res)
{
    if (res->num_parts != priv->prevret_num)
        return true;
    for (int i = 0; i < res->num_parts; i++) {
        const sub_bitmap &a = res->parts[i], &b = priv->prevret[i];
        if (a.x != b.x || a.y != b.y || a.dw != b.dw || a.dh != b.dh)
            return true;
    }
    return false;
}

struct sub_bitmaps *sd_lavc_get_bitmaps(struct sd_instance *sd, struct osd_res d, int format, double pts)
{
    (void)format;
    struct sd_lavc_priv *priv = (struct sd_lavc_priv *)sd->priv;
    priv->current_pts = pts;
    struct sd_lavc_sub *current = get_current(priv, pts);
    if (!current)
        return nullptr;
    ta_xresize_array(priv, priv->outbitmaps, QV_MAX(current->count, 1));
    memcpy(priv->outbitmaps, current->inbitmaps, current->count * sizeof(sub_bitmap));
    struct sub_bitmaps res = {};
    res.format = SUBBITMAP_BGRA;
    res.parts = priv->outbitmaps;
    res.num_parts = current->count;
    res.packed = current->data;
    res.packed_w = current->bound_w;
    res.packed_h = current->bound_h;
    res.change_id = current->id != priv->displayed_id;
    priv->displayed_id = current->id;
    double par = par_compensation(sd, priv);
    if (sd->opts->stretch_image_subs)
        d.ml = d.mr = d.mt = d.mb = 0;
    int cw = priv->avctx->width, ch = priv->avctx->height;
    if (cw <= 0 || ch <= 0 || sd->opts->image_subs_video_res) {
        cw = priv->video_params.w;
        ch = priv->video_params.h;
    }
    if (current->src_w > cw || current->src_h > ch) {
        cw = QV_MAX(current->src_w, priv->video_params.w);
        ch = QV_MAX(current->src_h, priv->video_params.h);
    }
    move_for_sub_pos(sd, &res, ch);
    osd_rescale_bitmaps(&res, cw, ch, d, par);
    scale_about_centre(sd, &res);
    if (layout_changed(priv, &res))
        res.change_id = 1;
    ta_xresize_array(priv, priv->prevret, QV_MAX(res.num_parts, 1));
    memcpy(priv->prevret, res.parts, res.num_parts * sizeof(sub_bitmap));
    priv->prevret_num = res.num_parts;
    return sub_bitmaps_copy(&res);
}

struct sub_times sd_lavc_get_times(struct sd_instance *sd, double pts)
{
    struct sd_lavc_priv *priv = (struct sd_lavc_priv *)sd->priv;
    struct sd_lavc_sub *current = get_current(priv, pts);
    if (!current)
        return {QV_NOPTS_VALUE, QV_NOPTS_VALUE};
    return {current->pts, current->endpts};
}

static int compare_seekpoint(const void *a, const void *b)
{
    double pa = ((const sd_lavc_seekpoint *)a)->pts, pb = ((const sd_lavc_seekpoint *)b)->pts;
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}

// The seek point a step from target reaches, or null.
static const sd_lavc_seekpoint *step_once(struct sd_lavc_priv *priv, double target, int direction)
{
    const sd_lavc_seekpoint *best = nullptr;
    for (int i = 0; i < priv->num_seekpoints; i++) {
        const sd_lavc_seekpoint *p = &priv->seekpoints[i];
        double end = p->endpts == QV_NOPTS_VALUE ? INFINITY : p->endpts;
        if (direction > 0) {
            if (p->pts > target && (!best || p->pts < best->pts))
                best = p;
        } else if (direction < 0) {
            double best_end = best ? (best->endpts == QV_NOPTS_VALUE ? INFINITY : best->endpts) : 0;
            if (end < target && (!best || end > best_end))
                best = p;
        } else if (p->pts < target && (!best || p->pts >= best->pts)) {
            best = p;
        }
    }
    return best;
}

static int sub_step(struct sd_lavc_priv *priv, double *arg)
{
    if (!priv->num_seekpoints)
        return CONTROL_FALSE;
    qsort(priv->seekpoints, priv->num_seekpoints, sizeof(priv->seekpoints[0]), compare_seekpoint);
    double now = arg[0];
    int steps = (int)arg[1];
    int direction = steps > 0 ? 1 : steps < 0 ? -1 : 0;
    double target = now;
    const sd_lavc_seekpoint *best = nullptr;
    do {
        const sd_lavc_seekpoint *p = step_once(priv, target, direction);
        if (!p)
            break;
        best = p;
        target = (direction < 0 ? p->endpts : p->pts) + direction;
        steps -= direction;
    } while (steps);
    double res = best ? best->pts : now;
    arg[0] = res;
    return res == QV_NOPTS_VALUE ? CONTROL_FALSE : CONTROL_OK;
}

int sd_lavc_control(struct sd_instance *sd, enum sd_ctrl cmd, void *arg)
{
    struct sd_lavc_priv *priv = (struct sd_lavc_priv *)sd->priv;
    switch (cmd) {
    case SD_CTRL_SET_VIDEO_PARAMS:
        priv->video_params = *(struct qv_image_params *)arg;
        return CONTROL_OK;
    case SD_CTRL_SUB_STEP:
        return sub_step(priv, (double *)arg);
    default:
        return CONTROL_UNKNOWN;
    }
}
