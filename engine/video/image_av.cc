// Attribute copies between images and the conversion between images and
// libav frames, with the side data carried each way.
#include <math.h>
#include <string.h>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/mastering_display_metadata.h>
}

#include "common/compat/libavutil_image_compat.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/csputils_av.h"
#include "video/image.h"

void qv_image_set_attributes(qv_image *img, const qv_image_params *params)
{
    qv_image_params nparams = *params;
    nparams.imgfmt = img->imgfmt;
    nparams.w = img->w;
    nparams.h = img->h;
    if (nparams.imgfmt != params->imgfmt) {
        nparams.color = {};
        nparams.repr = {};
    }
    qv_image_set_params(img, &nparams);
}

static qv_csp attribute_csp(const qv_image *img)
{
    qv_csp forced = qv_imgfmt_get_forced_csp(img->params.hw_subfmt ? img->params.hw_subfmt : img->imgfmt);
    if (forced == QV_CSP_RGB && img->params.repr.sys == QV_CSP_XYZ)
        forced = QV_CSP_XYZ;
    return forced;
}

static void replace_ref(AVBufferRef **dst, AVBufferRef *src)
{
    av_buffer_unref(dst);
    if (src) {
        *dst = av_buffer_ref(src);
        qv_assert(*dst);
    }
}

static void copy_side_data(qv_image *dst, const qv_image *src)
{
    replace_ref(&dst->icc_profile, src->icc_profile);
    replace_ref(&dst->dovi, src->dovi);
    replace_ref(&dst->film_grain, src->film_grain);
    replace_ref(&dst->a53_cc, src->a53_cc);
    for (int n = 0; n < dst->num_ff_side_data; n++)
        av_buffer_unref(&dst->ff_side_data[n].buf);
    ta_xresize_array(nullptr, dst->ff_side_data, src->num_ff_side_data);
    dst->num_ff_side_data = src->num_ff_side_data;
    for (int n = 0; n < dst->num_ff_side_data; n++) {
        dst->ff_side_data[n].type = src->ff_side_data[n].type;
        dst->ff_side_data[n].buf = nullptr;
        replace_ref(&dst->ff_side_data[n].buf, src->ff_side_data[n].buf);
    }
}

void qv_image_copy_attributes(qv_image *dst, qv_image *src)
{
    qv_assert(dst != src);
    dst->pict_type = src->pict_type;
    dst->fields = src->fields;
    dst->pts = src->pts;
    dst->dts = src->dts;
    dst->pkt_duration = src->pkt_duration;
    dst->nominal_fps = src->nominal_fps;
    qv_image_params &d = dst->params;
    const qv_image_params &s = src->params;
    d.p_w = s.p_w;
    d.p_h = s.p_h;
    d.color = s.color;
    d.repr = s.repr;
    d.primaries_orig = s.primaries_orig;
    d.transfer_orig = s.transfer_orig;
    d.sys_orig = s.sys_orig;
    d.light = s.light;
    d.chroma_location = s.chroma_location;
    d.vflip = s.vflip;
    d.rotate = s.rotate;
    d.stereo3d = s.stereo3d;
    d.crop = s.crop;
    qv_csp dst_forced = attribute_csp(dst), src_forced = attribute_csp(src);
    if (dst_forced != src_forced)
        d.repr.sys = dst_forced ? dst_forced : qv_csp_guess_colorspace(src->w, src->h);
    if ((dst->fmt.flags & QV_FMTFLAG_PAL8) && (src->fmt.flags & QV_FMTFLAG_PAL8) && dst->planes[1] &&
        src->planes[1]) {
        if (qv_image_make_writeable(dst))
            memcpy(dst->planes[1], src->planes[1], 1024);
    }
    copy_side_data(dst, src);
}

static void append_side_data(qv_image *img, int type, AVBufferRef *buf)
{
    QV_TARRAY_GROW(nullptr, img->ff_side_data, img->num_ff_side_data);
    img->ff_side_data[img->num_ff_side_data++] = {type, buf};
}

static void apply_frame_side_data(qv_image *img, AVFrame *src)
{
    if (AVFrameSideData *sd = av_frame_get_side_data(src, AV_FRAME_DATA_DISPLAYMATRIX)) {
        const int32_t *matrix = (const int32_t *)sd->data;
        double r = -av_display_rotation_get(matrix);
        if (!isnan(r)) {
            img->params.rotate = (((int)r % 360) + 360) % 360;
            img->params.vflip = (int64_t)matrix[0] * matrix[4] < (int64_t)matrix[1] * matrix[3];
        }
    }
    if (AVFrameSideData *sd = av_frame_get_side_data(src, AV_FRAME_DATA_ICC_PROFILE))
        img->icc_profile = sd->buf;
    qv_map_hdr_metadata(&img->params.color.hdr, src);
    // A Dolby Vision RPU does not add to the HDR metadata: libplacebo 4.208
    // cannot read one into it (it has no pl_hdr_metadata_from_dovi_rpu).
    if (AVFrameSideData *sd = av_frame_get_side_data(src, AV_FRAME_DATA_A53_CC))
        img->a53_cc = sd->buf;
    if (AVFrameSideData *sd = av_frame_get_side_data(src, AV_FRAME_DATA_FILM_GRAIN_PARAMS))
        img->film_grain = sd->buf;
    for (int n = 0; n < src->nb_side_data; n++)
        append_side_data(img, src->side_data[n]->type, src->side_data[n]->buf);
}

qv_image *qv_image_from_av_frame(AVFrame *src)
{
    // A record borrowing the frame's references; qv_image_new_ref takes its own.
    qv_image t = {};
    for (int p = 0; p < QV_MAX_PLANES; p++)
        t.bufs[p] = src->buf[p];
    t.hwctx = src->hw_frames_ctx;
    int hw_subfmt = 0;
    if (t.hwctx)
        hw_subfmt = pixfmt2imgfmt(((AVHWFramesContext *)t.hwctx->data)->sw_format);
    qv_image_sethwfmt(&t, pixfmt2imgfmt(src->format), hw_subfmt);
    qv_image_set_size(&t, src->width, src->height);
    t.params.p_w = src->sample_aspect_ratio.num;
    t.params.p_h = src->sample_aspect_ratio.den;
    for (int p = 0; p < QV_MAX_PLANES; p++) {
        t.planes[p] = src->data[p];
        t.stride[p] = src->linesize[p];
    }
    t.pict_type = src->pict_type;
    t.params.crop = {(int)src->crop_left, (int)src->crop_top, (int)(src->width - src->crop_right),
                     (int)(src->height - src->crop_bottom)};
    int flags = qv_av_frame_field_flags(src);
    t.fields = ((flags & AV_FRAME_FLAG_INTERLACED) ? QV_FIELD_INTERLACED : 0) |
               ((flags & AV_FRAME_FLAG_TOP_FIELD_FIRST) ? QV_FIELD_TOP_FIRST : 0) |
               (src->repeat_pict == 1 ? QV_FIELD_REPEAT_FIRST : 0);
    t.params.repr.sys = qv_csp_from_av(src->colorspace);
    t.params.repr.levels = qv_csp_levels_from_av(src->color_range);
    t.params.color.primaries = qv_csp_prim_from_av(src->color_primaries);
    t.params.color.transfer = qv_csp_trc_from_av(src->color_trc);
    t.params.chroma_location = qv_chroma_location_from_av(src->chroma_location);
    if (src->opaque_ref && src->opaque_ref->size >= (int)sizeof(qv_image_params)) {
        const qv_image_params *p = (const qv_image_params *)src->opaque_ref->data;
        t.params.stereo3d = p->stereo3d;
        t.params.light = p->light;
        t.params.repr.alpha = p->repr.alpha;
    }
    apply_frame_side_data(&t, src);
    t.params.primaries_orig = t.params.color.primaries;
    t.params.transfer_orig = t.params.color.transfer;
    t.params.sys_orig = t.params.repr.sys;
    qv_image *res = qv_image_new_ref(&t);
    ta_free(t.ff_side_data);
    return res;
}

static void add_side_data(AVFrame *f, AVFrameSideDataType type, AVBufferRef *buf)
{
    qv_assert(av_frame_new_side_data_from_buf(f, type, buf));
}

static void add_hdr_side_data(AVFrame *f, const qv_image_params *p)
{
    const qv_hdr_metadata &hdr = p->color.hdr;
    if (hdr.max_cll) {
        if (AVContentLightMetadata *c = av_content_light_metadata_create_side_data(f)) {
            c->MaxCLL = (unsigned)hdr.max_cll;
            c->MaxFALL = (unsigned)hdr.max_fall;
        }
    }
    if (hdr.max_luma || hdr.prim.red.x) {
        if (AVMasteringDisplayMetadata *m = av_mastering_display_metadata_create_side_data(f)) {
            const qv_cie_xy *xy[4] = {&hdr.prim.red, &hdr.prim.green, &hdr.prim.blue, &hdr.prim.white};
            for (int i = 0; i < 3; i++) {
                m->display_primaries[i][0] = av_d2q(xy[i]->x, 1000000);
                m->display_primaries[i][1] = av_d2q(xy[i]->y, 1000000);
            }
            m->white_point[0] = av_d2q(xy[3]->x, 1000000);
            m->white_point[1] = av_d2q(xy[3]->y, 1000000);
            m->min_luminance = av_d2q(hdr.min_luma, 1000000);
            m->max_luminance = av_d2q(hdr.max_luma, 1000000);
            m->has_primaries = hdr.prim.red.x != 0;
            m->has_luminance = hdr.max_luma != 0;
        }
    }
}

AVFrame *qv_image_to_av_frame(qv_image *src)
{
    qv_image *r = qv_image_new_ref(src);
    AVFrame *f = av_frame_alloc();
    if (!r || !f) {
        ta_free(r);
        av_frame_free(&f);
        return nullptr;
    }
    for (int p = 0; p < QV_MAX_PLANES; p++) {
        f->buf[p] = r->bufs[p];
        r->bufs[p] = nullptr;
    }
    f->hw_frames_ctx = r->hwctx;
    r->hwctx = nullptr;
    f->format = imgfmt2pixfmt(src->imgfmt);
    f->width = src->w;
    f->height = src->h;
    const qv_rect &crop = src->params.crop;
    f->crop_left = crop.x0;
    f->crop_right = f->width - crop.x1;
    f->crop_top = crop.y0;
    f->crop_bottom = f->height - crop.y1;
    f->sample_aspect_ratio = (AVRational){src->params.p_w, src->params.p_h};
    for (int p = 0; p < QV_MAX_PLANES; p++) {
        f->data[p] = src->planes[p];
        f->linesize[p] = src->stride[p];
    }
    f->extended_data = f->data;
    f->pict_type = (AVPictureType)src->pict_type;
    qv_av_frame_set_field_flags(f, ((src->fields & QV_FIELD_INTERLACED) ? AV_FRAME_FLAG_INTERLACED : 0) |
                                       ((src->fields & QV_FIELD_TOP_FIRST) ? AV_FRAME_FLAG_TOP_FIELD_FIRST : 0));
    if (src->fields & QV_FIELD_REPEAT_FIRST)
        f->repeat_pict = 1;

    qv_image_params p = src->params;
    qv_image_params_restore_dovi_mapping(&p);
    f->colorspace = qv_csp_to_av(p.repr.sys);
    f->color_range = qv_csp_levels_to_av(p.repr.levels);
    f->chroma_location = qv_chroma_location_to_av(p.chroma_location);
    f->opaque_ref = av_buffer_alloc(sizeof(p));
    qv_assert(f->opaque_ref);
    memcpy(f->opaque_ref->data, &p, sizeof(p));
    if (r->icc_profile) {
        add_side_data(f, AV_FRAME_DATA_ICC_PROFILE, r->icc_profile);
        r->icc_profile = nullptr;
    }
    f->color_primaries = qv_csp_prim_to_av(p.color.primaries);
    f->color_trc = qv_csp_trc_to_av(p.color.transfer);
    add_hdr_side_data(f, &p);
    AVFrameSideData *sd = av_frame_new_side_data(f, AV_FRAME_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9);
    qv_assert(sd);
    av_display_rotation_set((int32_t *)sd->data, src->params.rotate);
    for (int n = 0; n < r->num_ff_side_data; n++) {
        qv_ff_side_data &e = r->ff_side_data[n];
        if (!av_frame_get_side_data(f, (AVFrameSideDataType)e.type)) {
            add_side_data(f, (AVFrameSideDataType)e.type, e.buf);
            e.buf = nullptr;
        }
    }
    ta_free(r);
    if (f->format == AV_PIX_FMT_NONE)
        av_frame_free(&f);
    return f;
}

AVFrame *qv_image_to_av_frame_and_unref(qv_image *img)
{
    AVFrame *f = qv_image_to_av_frame(img);
    ta_free(img);
    return f;
}
