#include "video/image_params.h"

#include <limits.h>
#include <stdio.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "misc/qv_assert.h"

bool qv_image_params_valid(const qv_image_params *p)
{
    if (p->w < 1 || p->h < 1 || !qv_image_size_within_limit(p->w, p->h))
        return false;
    if (p->p_w < 0 || p->p_h < 0 || p->rotate < 0 || p->rotate >= 360)
        return false;
    qv_imgfmt_desc desc = qv_imgfmt_get_desc(p->imgfmt);
    if (!desc.id)
        return false;
    return !p->hw_subfmt || (desc.flags & QV_FMTFLAG_HW);
}

bool qv_image_crop_valid(const qv_image_params *p)
{
    const qv_rect &c = p->crop;
    return c.x1 > c.x0 && c.y1 > c.y0 && c.x0 >= 0 && c.y0 >= 0 && c.x1 <= p->w && c.y1 <= p->h;
}

bool qv_image_params_equal(const qv_image_params *a, const qv_image_params *b)
{
    return a->imgfmt == b->imgfmt && a->hw_subfmt == b->hw_subfmt && a->w == b->w && a->h == b->h &&
           a->p_w == b->p_w && a->p_h == b->p_h && a->force_window == b->force_window &&
           qv_color_space_equal(&a->color, &b->color) && qv_color_repr_equal(&a->repr, &b->repr) &&
           a->light == b->light && a->chroma_location == b->chroma_location && a->vflip == b->vflip &&
           a->rotate == b->rotate && a->stereo3d == b->stereo3d && qv_rect_equals(&a->crop, &b->crop);
}

bool qv_image_params_static_equal(const qv_image_params *a, const qv_image_params *b)
{
    qv_image_params ca = *a, cb = *b;
    ca.color.hdr = cb.color.hdr = qv_hdr_metadata_empty;
    ca.repr.dovi = cb.repr.dovi = nullptr;
    return qv_image_params_equal(&ca, &cb);
}

static int clamp_dsize(int64_t v)
{
    return (int)QV_MIN(QV_MAX(v, (int64_t)1), (int64_t)INT_MAX);
}

void qv_image_params_get_dsize(const qv_image_params *p, int *d_w, int *d_h)
{
    bool crop = qv_image_crop_valid(p);
    int w = crop ? p->crop.x1 - p->crop.x0 : p->w;
    int h = crop ? p->crop.y1 - p->crop.y0 : p->h;
    if (p->p_w > p->p_h && p->p_h >= 1)
        w = clamp_dsize((int64_t)w * p->p_w / p->p_h);
    if (p->p_h > p->p_w && p->p_w >= 1)
        h = clamp_dsize((int64_t)h * p->p_h / p->p_w);
    *d_w = w;
    *d_h = h;
}

void qv_image_params_set_dsize(qv_image_params *p, int d_w, int d_h)
{
    AVRational ds = av_div_q((AVRational){d_w, d_h}, (AVRational){p->w, p->h});
    p->p_w = ds.num;
    p->p_h = ds.den;
}

static const char *name_or_unknown(const qv_csp_name *table, int value)
{
    const char *name = qv_csp_name_of(table, value);
    return name ? name : "<unknown>";
}

char *qv_image_params_to_str_buf(char *b, size_t bs, const qv_image_params *p)
{
    if (!p || !p->imgfmt) {
        snprintf(b, bs, "???");
        return b;
    }
    snprintf(b, bs, "%dx%d", p->w, p->h);
    if (!p->p_w || p->p_w != p->p_h)
        qv_snprintf_cat(b, bs, " [%d:%d]", p->p_w, p->p_h);
    char name[16];
    qv_snprintf_cat(b, bs, " %s", qv_imgfmt_to_name_buf(name, sizeof(name), p->imgfmt));
    if (p->hw_subfmt)
        qv_snprintf_cat(b, bs, "[%s]", qv_imgfmt_to_name_buf(name, sizeof(name), p->hw_subfmt));
    qv_snprintf_cat(b, bs, " %s/%s/%s/%s/%s", name_or_unknown(qv_csp_names, p->repr.sys),
                    name_or_unknown(qv_csp_prim_names, p->color.primaries),
                    name_or_unknown(qv_csp_trc_names, p->color.transfer),
                    name_or_unknown(qv_csp_levels_names, p->repr.levels),
                    name_or_unknown(qv_csp_light_names, p->light));
    qv_snprintf_cat(b, bs, " CL=%s", name_or_unknown(qv_chroma_names, p->chroma_location));
    if (qv_image_crop_valid(p)) {
        qv_snprintf_cat(b, bs, " crop=%dx%d+%d+%d", p->crop.x1 - p->crop.x0, p->crop.y1 - p->crop.y0,
                        p->crop.x0, p->crop.y0);
    }
    if (p->rotate)
        qv_snprintf_cat(b, bs, " rot=%d", p->rotate);
    if (p->stereo3d > 0) {
        const char *s = qv_csp_name_of(qv_stereo3d_names, p->stereo3d);
        qv_snprintf_cat(b, bs, " stereo=%s", s ? s : "?");
    }
    if (p->repr.alpha)
        qv_snprintf_cat(b, bs, " A=%s", name_or_unknown(qv_alpha_names, p->repr.alpha));
    return b;
}

static bool is_full_range_pixfmt(int pixfmt)
{
    static const int full[] = {
        AV_PIX_FMT_GRAY8,    AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
        AV_PIX_FMT_GRAY16BE, AV_PIX_FMT_GRAY16LE, AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YA8,
        AV_PIX_FMT_YA16BE,   AV_PIX_FMT_YA16LE,   AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_GRAY12BE,
        AV_PIX_FMT_GRAY12LE, AV_PIX_FMT_GRAY10BE, AV_PIX_FMT_GRAY10LE, AV_PIX_FMT_GRAY9BE,
        AV_PIX_FMT_GRAY9LE,  AV_PIX_FMT_GRAY14BE, AV_PIX_FMT_GRAY14LE,
    };
    for (int f : full) {
        if (f == pixfmt)
            return true;
    }
    return false;
}

static void guess_yuv(qv_image_params *p)
{
    if (p->repr.sys < QV_CSP_BT_601 || p->repr.sys > QV_CSP_YCGCO_RO)
        p->repr.sys = qv_csp_guess_colorspace(p->w, p->h);
    if (!p->repr.levels) {
        if (p->color.transfer == QV_CSP_TRC_V_LOG || is_full_range_pixfmt(imgfmt2pixfmt(p->imgfmt)))
            p->repr.levels = QV_CSP_LEVELS_PC;
        else
            p->repr.levels = QV_CSP_LEVELS_TV;
    }
    if (!p->color.primaries) {
        if (p->repr.sys == QV_CSP_BT_2020_NC || p->repr.sys == QV_CSP_BT_2020_C)
            p->color.primaries = QV_CSP_PRIM_BT_2020;
        else if (p->repr.sys == QV_CSP_BT_709)
            p->color.primaries = QV_CSP_PRIM_BT_709;
        else
            p->color.primaries = qv_csp_guess_primaries(p->w, p->h);
    }
    if (!p->color.transfer)
        p->color.transfer = p->repr.levels == QV_CSP_LEVELS_TV ? QV_CSP_TRC_BT_1886 : QV_CSP_TRC_SRGB;
}

void qv_image_params_guess_csp(qv_image_params *p)
{
    qv_csp forced = qv_imgfmt_get_forced_csp(p->hw_subfmt ? p->hw_subfmt : p->imgfmt);
    if (forced == QV_CSP_XYZ || (forced == QV_CSP_RGB && p->repr.sys == QV_CSP_XYZ)) {
        p->repr.sys = QV_CSP_XYZ;
        p->repr.levels = QV_CSP_LEVELS_PC;
        p->color.transfer = QV_CSP_TRC_ST428;
    } else if (forced == QV_CSP_RGB) {
        p->repr.sys = QV_CSP_RGB;
        p->repr.levels = QV_CSP_LEVELS_PC;
        if (!p->color.primaries)
            p->color.primaries = QV_CSP_PRIM_BT_709;
        if (!p->color.transfer)
            p->color.transfer = QV_CSP_TRC_SRGB;
    } else {
        guess_yuv(p);
    }
    p->color.hdr.max_luma = qv_color_space_nominal_max_luma(&p->color);
    if (!qv_color_space_is_hdr(&p->color))
        p->color.hdr = qv_hdr_metadata_empty;
    if (!qv_imgfmt_is_subsampled(p->hw_subfmt ? p->hw_subfmt : p->imgfmt))
        p->chroma_location = QV_CHROMA_CENTER;
    else if (!p->chroma_location && (p->repr.levels == QV_CSP_LEVELS_TV || p->repr.levels == QV_CSP_LEVELS_PC))
        p->chroma_location = (qv_chroma_location)p->repr.levels;
    if (!p->light)
        p->light = p->color.transfer == QV_CSP_TRC_HLG ? QV_CSP_LIGHT_SCENE_HLG : QV_CSP_LIGHT_DISPLAY;
}

void qv_image_params_update_dynamic(qv_image_params *dst, const qv_image_params *src, bool keep_peak)
{
    float max_pq_y = dst->color.hdr.max_pq_y, avg_pq_y = dst->color.hdr.avg_pq_y;
    dst->repr.dovi = src->repr.dovi;
    dst->color.hdr = src->color.hdr;
    if (keep_peak) {
        dst->color.hdr.max_pq_y = max_pq_y;
        dst->color.hdr.avg_pq_y = avg_pq_y;
    }
}

void qv_image_params_restore_dovi_mapping(qv_image_params *p)
{
    if (p->repr.sys != QV_CSP_DOLBYVISION)
        return;
    p->color.primaries = p->primaries_orig;
    p->color.transfer = p->transfer_orig;
    p->repr.sys = p->sys_orig;
    if (qv_color_transfer_nominal_peak(p->transfer_orig) <= 1.0f)
        p->color.hdr = qv_hdr_metadata_empty;
    if (p->transfer_orig != QV_CSP_TRC_PQ)
        p->color.hdr.max_pq_y = p->color.hdr.avg_pq_y = 0;
}

void qv_csp_set_image_params(qv_csp_params *params, const qv_image_params *imgparams)
{
    qv_image_params p = *imgparams;
    qv_image_params_guess_csp(&p);
    params->repr = p.repr;
    params->color = p.color;
}
