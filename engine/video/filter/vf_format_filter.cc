// The "format" video filter: a format converter with parameter overrides on
// either side of it, and the option rows of the filter.
#include <string.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include "common/common.h"
#include "filters/f_autoconvert.h"
#include "filters/filter_internal.h"
#include "options/tables/rows.h"
#include "ta/ta.h"
#include "video/csputils.h"
#include "video/csputils_av.h"
#include "video/filter/vf_format.h"
#include "video/image.h"
#include "video/img_format.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT format_filter_opts

namespace {

static_assert(sizeof(qv_csp_name) == sizeof(m_choice_entry), "colour name tables serve as choice lists");

const m_choice_entry *choices(const qv_csp_name *names)
{
    return (const m_choice_entry *)names;
}

OPT_CHOICES(scaler_choices, {"auto", 0}, {"sws", 1}, {"zimg", 2});

} // namespace

const struct m_option vf_format_options[] = {
    {OPT("fmt", imgfmt, 0, fmt)},
    {OPT("colormatrix", choice, 0, colormatrix), .priv = choices(qv_csp_names)},
    {OPT("colorlevels", choice, 0, colorlevels), .priv = choices(qv_csp_levels_names)},
    {OPT("primaries", choice, 0, primaries), .priv = choices(qv_csp_prim_names)},
    {OPT("gamma", choice, 0, gamma), .priv = choices(qv_csp_trc_names)},
    {OPT("sig-peak", float, 0, sig_peak)},
    {OPT("light", choice, 0, light), .priv = choices(qv_csp_light_names)},
    {OPT("chroma-location", choice, 0, chroma_location), .priv = choices(qv_chroma_names)},
    {OPT("stereo-in", choice, 0, stereo_in), .priv = choices(qv_stereo3d_names)},
    {OPT("rotate", int, 0, rotate), OPT_RANGE(-1, 359)},
    {OPT("alpha", choice, 0, alpha), .priv = choices(qv_alpha_names)},
    {OPT("w", int, 0, w)},
    {OPT("h", int, 0, h)},
    {OPT("dw", int, 0, dw)},
    {OPT("dh", int, 0, dh)},
    {OPT("dar", double, 0, dar)},
    {OPT("convert", bool, 0, convert)},
    {OPT("force-scaler", choice, 0, force_scaler), .priv = scaler_choices},
    {OPT("dolbyvision", bool, 0, dovi)},
    {OPT("hdr10plus", bool, 0, hdr10plus)},
    {OPT("min-luma", float, 0, min_luma), OPT_RANGE(0, 10000)},
    {OPT("max-luma", float, 0, max_luma), OPT_RANGE(0, 10000)},
    {OPT("max_cll", float, 0, max_cll), OPT_RANGE(0, 10000)},
    {OPT("max_fall", float, 0, max_fall), OPT_RANGE(0, 10000)},
    {OPT("film-grain", bool, 0, film_grain)},
    {OPT_ALIAS("transfer", "gamma")},
    {},
};

namespace {

struct format_priv {
    format_filter_opts *opts;
    qv_autoconvert *conv;
};

// The target of convert mode for a frame of parameters in.
qv_image_params target_params(const format_filter_opts *o, const qv_image_params *in)
{
    qv_image_params par = *in;
    if (qv_imgfmt_get_forced_csp(in->imgfmt) == QV_CSP_RGB && o->fmt &&
        qv_imgfmt_get_forced_csp(o->fmt) == QV_CSP_AUTO)
        par.repr.levels = QV_CSP_LEVELS_TV;
    vf_format_set_params(o, &par, true);
    if (o->fmt && par.imgfmt != o->fmt) {
        par.imgfmt = o->fmt;
        par.hw_subfmt = 0;
    }
    qv_image_params_guess_csp(&par);
    return par;
}

// The HDR values carried by the image's mastering display, content light
// level and HDR10+ side data.
qv_hdr_metadata hdr_from_side_data(const qv_image *img)
{
    qv_hdr_metadata hdr = qv_hdr_metadata_empty;
    AVFrame *tmp = av_frame_alloc();
    if (!tmp)
        return hdr;
    const AVFrameSideDataType types[] = {AV_FRAME_DATA_MASTERING_DISPLAY_METADATA,
                                         AV_FRAME_DATA_CONTENT_LIGHT_LEVEL, AV_FRAME_DATA_DYNAMIC_HDR_PLUS};
    for (int n = 0; n < img->num_ff_side_data; n++) {
        const qv_ff_side_data &sd = img->ff_side_data[n];
        for (AVFrameSideDataType type : types) {
            if (sd.type != type)
                continue;
            AVBufferRef *ref = av_buffer_ref(sd.buf);
            if (ref && !av_frame_new_side_data_from_buf(tmp, type, ref))
                av_buffer_unref(&ref);
        }
    }
    qv_map_hdr_metadata(&hdr, tmp);
    av_frame_free(&tmp);
    return hdr;
}

void apply_metadata_options(const format_filter_opts *o, qv_image *img)
{
    if (!o->convert) {
        vf_format_set_params(o, &img->params, false);
        qv_image_params_guess_csp(&img->params);
    }
    qv_hdr_metadata *hdr = &img->params.color.hdr;
    if (!o->dovi) {
        qv_image_params_restore_dovi_mapping(&img->params);
        // The HDR values now come from the side data alone.
        img->params.color.hdr = hdr_from_side_data(img);
        img->params.repr.dovi = nullptr;
        av_buffer_unref(&img->dovi);
    }
    if (!o->hdr10plus) {
        memset(hdr->scene_max, 0, sizeof(hdr->scene_max));
        hdr->scene_avg = 0;
        hdr->ootf = {};
    }
    if (o->min_luma)
        hdr->min_luma = o->min_luma;
    if (o->max_luma)
        hdr->max_luma = o->max_luma;
    if (o->max_cll)
        hdr->max_cll = o->max_cll;
    if (o->max_fall)
        hdr->max_fall = o->max_fall;
    if (!o->film_grain)
        av_buffer_unref(&img->film_grain);
}

void format_process(qv_filter *f)
{
    format_priv *p = (format_priv *)f->priv;
    qv_pin *conv_in = p->conv->f->pins[0], *conv_out = p->conv->f->pins[1];
    if (qv_pin_can_transfer_data(conv_in, f->ppins[0])) {
        qv_frame frame = qv_pin_out_read(f->ppins[0]);
        if (p->opts->convert && frame.type == QV_FRAME_VIDEO) {
            qv_image_params par = target_params(p->opts, &((qv_image *)frame.data)->params);
            qv_autoconvert_set_target_image_params(p->conv, &par);
        }
        qv_pin_in_write(conv_in, frame);
    }
    if (qv_pin_can_transfer_data(f->ppins[1], conv_out)) {
        qv_frame frame = qv_pin_out_read(conv_out);
        if (frame.type == QV_FRAME_VIDEO)
            apply_metadata_options(p->opts, (qv_image *)frame.data);
        qv_pin_in_write(f->ppins[1], frame);
    }
}

const qv_filter_info format_filter = {
    .name = "format",
    .priv_size = sizeof(format_priv),
    .process = format_process,
};

} // namespace

qv_filter *vf_format_create(qv_filter *parent, void *options)
{
    qv_filter *f = qv_filter_create(parent, &format_filter);
    if (!f) {
        ta_free(options);
        return nullptr;
    }
    format_priv *p = (format_priv *)f->priv;
    if (!options) {
        format_filter_opts defaults = vf_format_default_opts();
        options = ta_xmemdup(nullptr, &defaults, sizeof(defaults));
    }
    p->opts = (format_filter_opts *)ta_xsteal(f, options);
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
