#include "video/filter/vf_format.h"

#include <stdint.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "filters/f_autoconvert.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"
#include "video/csputils_av.h"
#include "video/image.h"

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

namespace {

struct vf_format_priv {
    format_filter_opts *opts;
    qv_autoconvert *conv;
};

// The HDR values carried by the image's mastering display, content light
// level and HDR10+ side data.
qv_hdr_metadata hdr_from_side_data(const qv_image *img)
{
    qv_hdr_metadata hdr = qv_hdr_metadata_empty;
    AVFrame *tmp = av_frame_alloc();
    if (!tmp)
        return hdr;
    const int types[] = {AV_FRAME_DATA_MASTERING_DISPLAY_METADATA, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL,
                         AV_FRAME_DATA_DYNAMIC_HDR_PLUS};
    for (int n = 0; n < img->num_ff_side_data; n++) {
        const qv_ff_side_data &sd = img->ff_side_data[n];
        for (int type : types) {
            if (sd.type != type)
                continue;
            AVBufferRef *ref = av_buffer_ref(sd.buf);
            if (ref && !av_frame_new_side_data_from_buf(tmp, (AVFrameSideDataType)type, ref))
                av_buffer_unref(&ref);
        }
    }
    qv_map_hdr_metadata(&hdr, tmp);
    av_frame_free(&tmp);
    return hdr;
}

// Convert mode: the parameters the converter is to produce for img.
void set_conversion_target(vf_format_priv *p, qv_image *img)
{
    const format_filter_opts *o = p->opts;
    qv_image_params par = img->params;
    // RGB converted to a YUV format gets limited range unless the levels
    // are given.
    if (qv_imgfmt_get_forced_csp(img->imgfmt) == QV_CSP_RGB && o->fmt && !qv_imgfmt_get_forced_csp(o->fmt))
        par.repr.levels = QV_CSP_LEVELS_TV;
    vf_format_set_params(o, &par, true);
    if (o->fmt && par.imgfmt != o->fmt) {
        par.imgfmt = o->fmt;
        par.hw_subfmt = 0;
    }
    qv_image_params_guess_csp(&par);
    qv_autoconvert_set_target_image_params(p->conv, &par);
}

// The overrides and metadata rules applied to a frame leaving the converter.
void finish_frame(vf_format_priv *p, qv_image *img)
{
    const format_filter_opts *o = p->opts;
    if (!o->convert) {
        vf_format_set_params(o, &img->params, false);
        qv_image_params_guess_csp(&img->params);
    }
    if (!o->dovi) {
        qv_image_params_restore_dovi_mapping(&img->params);
        img->params.color.hdr = hdr_from_side_data(img);
    }
    if (!o->hdr10plus) {
        qv_hdr_metadata &hdr = img->params.color.hdr;
        for (float &v : hdr.scene_max)
            v = 0;
        hdr.scene_avg = 0;
        hdr.ootf = qv_hdr_metadata_empty.ootf;
    }
    qv_hdr_metadata &hdr = img->params.color.hdr;
    if (o->min_luma)
        hdr.min_luma = o->min_luma;
    if (o->max_luma)
        hdr.max_luma = o->max_luma;
    if (o->max_cll)
        hdr.max_cll = o->max_cll;
    if (o->max_fall)
        hdr.max_fall = o->max_fall;
    if (!o->film_grain)
        av_buffer_unref(&img->film_grain);
}

void vf_format_process(qv_filter *f)
{
    vf_format_priv *p = (vf_format_priv *)f->priv;
    qv_pin *conv_in = p->conv->f->pins[0], *conv_out = p->conv->f->pins[1];
    if (qv_pin_can_transfer_data(conv_in, f->ppins[0])) {
        qv_frame frame = qv_pin_out_read(f->ppins[0]);
        if (p->opts->convert && frame.type == QV_FRAME_VIDEO)
            set_conversion_target(p, (qv_image *)frame.data);
        qv_pin_in_write(conv_in, frame);
    }
    if (qv_pin_can_transfer_data(f->ppins[1], conv_out)) {
        qv_frame frame = qv_pin_out_read(conv_out);
        if (frame.type == QV_FRAME_VIDEO)
            finish_frame(p, (qv_image *)frame.data);
        qv_pin_in_write(f->ppins[1], frame);
    }
}

const qv_filter_info vf_format_filter = {
    .name = "format",
    .priv_size = sizeof(vf_format_priv),
    .process = vf_format_process,
};

}  // namespace

qv_filter *vf_format_create(qv_filter *parent, format_filter_opts *opts)
{
    qv_filter *f = qv_filter_create(parent, &vf_format_filter);
    if (!f) {
        ta_free(opts);
        return nullptr;
    }
    vf_format_priv *p = (vf_format_priv *)f->priv;
    if (!opts) {
        opts = ta_xnew(nullptr, format_filter_opts);
        *opts = vf_format_default_opts();
    }
    p->opts = ta_xsteal(f, opts);
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    p->conv = qv_autoconvert_create(f);
    if (!p->conv) {
        ta_free(f);
        return nullptr;
    }
    p->conv->force_scaler = p->opts->force_scaler;
    if (p->opts->fmt)
        qv_autoconvert_add_imgfmt(p->conv, p->opts->fmt, 0);
    return f;
}
