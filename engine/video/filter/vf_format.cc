#include "video/filter/vf_format.h"

#include <stdint.h>

extern "C" {
#include <libavutil/rational.h>
}

format_filter_opts vf_format_default_opts(void)
{
    format_filter_opts o = {};
    o.rotate = -1;
    o.dovi = true;
    o.hdr10plus = true;
    o.film_grain = true;
    return o;
}

void vf_format_set_params(const format_filter_opts *p, qv_image_params *out, bool set_size)
{
    if (p->colormatrix)
        out->repr.sys = (qv_csp)p->colormatrix;
    if (p->colorlevels)
        out->repr.levels = (qv_csp_levels)p->colorlevels;
    if (p->primaries)
        out->color.primaries = (qv_csp_prim)p->primaries;
    if (p->gamma)
        out->color.transfer = (qv_csp_trc)p->gamma;
    if (out->repr.sys != QV_CSP_DOLBYVISION) {
        // Without a Dolby Vision mapping the base-layer values are the values.
        out->primaries_orig = out->color.primaries;
        out->transfer_orig = out->color.transfer;
        out->sys_orig = out->repr.sys;
    }
    if (p->sig_peak) {
        out->color.hdr = qv_hdr_metadata_empty;
        out->color.hdr.max_luma = p->sig_peak * QV_SDR_WHITE;
    }
    if (p->light)
        out->light = (qv_csp_light)p->light;
    if (p->chroma_location)
        out->chroma_location = (qv_chroma_location)p->chroma_location;
    if (p->stereo_in)
        out->stereo3d = p->stereo_in;
    if (p->rotate >= 0)
        out->rotate = p->rotate;
    if (p->alpha)
        out->repr.alpha = (qv_alpha_mode)p->alpha;
    if (set_size) {
        if (p->w > 0)
            out->w = p->w;
        if (p->h > 0)
            out->h = p->h;
    }
    int dsize[2];
    qv_image_params_get_dsize(out, &dsize[0], &dsize[1]);
    if (p->dw > 0)
        dsize[0] = p->dw;
    if (p->dh > 0)
        dsize[1] = p->dh;
    if (p->dar > 0) {
        // Only the ratio matters: it becomes the pixel aspect below.
        AVRational dar = av_d2q(p->dar, INT32_MAX);
        dsize[0] = dar.num;
        dsize[1] = dar.den;
    }
    qv_image_params_set_dsize(out, dsize[0], dsize[1]);
}
