// The software blender's cache: preparation for a target's format and the
// blend entry point.
#include "sub/draw_bmp.h"

#include <string.h>

#include "misc/qv_assert.h"
#include "sub/draw_bmp_priv.h"
#include "ta/ta.h"
#include "video/img_format.h"
#include "video/repack.h"
#include "video/sws_utils.h"

namespace {

constexpr int WORK_FLAGS = REPACK_CREATE_EXPAND_8BIT;

void blend_line_u8(void *dst, const void *src, const void *src_a, int w)
{
    uint8_t *d = (uint8_t *)dst;
    const uint8_t *s = (const uint8_t *)src, *a = (const uint8_t *)src_a;
    for (int x = 0; x < w; x++)
        d[x] = (uint8_t)(s[x] + d[x] * (255 - a[x]) / 255);
}

void blend_line_f32(void *dst, const void *src, const void *src_a, int w)
{
    float *d = (float *)dst;
    const float *s = (const float *)src, *a = (const float *)src_a;
    // Multiply and add, fused where the compiler targets FMA.
    for (int x = 0; x < w; x++)
        d[x] = d[x] * (1.0f - a[x]) + s[x];
}

bool plane_is_alpha(const qv_regular_imgfmt_plane &pl)
{
    return pl.num_components == 1 && pl.components[0] == 4;
}

qv_regular_imgfmt planar_layout(qv_repack *rp)
{
    qv_regular_imgfmt desc;
    qv_assert(qv_get_regular_imgfmt(&desc, qv_repack_get_format_dst(rp)));
    return desc;
}

// The video's unpacker and blender: integers for 8-bit RGB, else float.
bool setup_video_repack(qv_draw_sub_cache *p, qv_regular_imgfmt *vfdesc, bool *rgb_short_cut)
{
    int flags = WORK_FLAGS;
    p->video_to_f32 = qv_repack_create_planar(p->params.imgfmt, false, flags);
    if (!p->video_to_f32)
        return false;
    ta_set_parent(p->video_to_f32, p);
    *vfdesc = planar_layout(p->video_to_f32);
    qv_assert(vfdesc->num_planes);
    *rgb_short_cut = p->params.repr.sys == QV_CSP_RGB && vfdesc->num_planes >= 3;
    if (*rgb_short_cut && vfdesc->component_type == QV_COMPONENT_TYPE_UINT && vfdesc->component_size == 1 &&
        vfdesc->component_pad == 0)
        p->blend_line = blend_line_u8;
    if (!p->blend_line) {
        flags |= REPACK_CREATE_PLANAR_F32;
        ta_free(p->video_to_f32);
        p->video_to_f32 = qv_repack_create_planar(p->params.imgfmt, false, flags);
        if (!p->video_to_f32)
            return false;
        ta_set_parent(p->video_to_f32, p);
        *vfdesc = planar_layout(p->video_to_f32);
        qv_assert(vfdesc->component_type == QV_COMPONENT_TYPE_FLOAT);
        p->blend_line = blend_line_f32;
    }
    p->video_from_f32 = qv_repack_create_planar(p->params.imgfmt, true, flags);
    if (!p->video_from_f32)
        return false;
    ta_set_parent(p->video_from_f32, p);
    qv_assert(qv_repack_get_format_src(p->video_from_f32) == qv_repack_get_format_dst(p->video_to_f32));
    return true;
}

// The overlay format: the video's planes as 8-bit, plus alpha.
int overlay_format(qv_draw_sub_cache *p, const qv_regular_imgfmt &vfdesc, bool rgb_short_cut)
{
    p->scale_in_tiles = false;
    if (rgb_short_cut)
        return IMGFMT_BGRA;
    qv_regular_imgfmt odesc = vfdesc;
    odesc.component_type = QV_COMPONENT_TYPE_UINT;
    odesc.component_size = 1;
    odesc.component_pad = 0;
    if (!plane_is_alpha(odesc.planes[odesc.num_planes - 1])) {
        if (odesc.num_planes >= 4)
            return 0;
        odesc.planes[odesc.num_planes++] = {1, {4}};
    }
    p->scale_in_tiles = odesc.chroma_xs || odesc.chroma_ys;
    return qv_find_regular_imgfmt(&odesc);
}

bool setup_overlay_repack(qv_draw_sub_cache *p, int ofmt, const qv_regular_imgfmt &vfdesc)
{
    int flags = WORK_FLAGS | (p->blend_line == blend_line_f32 ? REPACK_CREATE_PLANAR_F32 : 0);
    p->overlay_to_f32 = qv_repack_create_planar(ofmt, false, flags);
    if (!p->overlay_to_f32)
        return false;
    ta_set_parent(p->overlay_to_f32, p);
    qv_regular_imgfmt odesc = planar_layout(p->overlay_to_f32);
    if (!plane_is_alpha(odesc.planes[odesc.num_planes - 1]))
        return false;
    if (odesc.num_planes != vfdesc.num_planes && odesc.num_planes != vfdesc.num_planes + 1)
        return false;
    for (int n = 0; n < vfdesc.num_planes; n++) {
        if (vfdesc.planes[n].components[0] != odesc.planes[n].components[0])
            return false;
    }
    p->align_x = qv_repack_get_align_x(p->video_to_f32);
    p->align_y = qv_repack_get_align_y(p->video_to_f32);
    qv_assert(qv_repack_get_align_x(p->overlay_to_f32) <= p->align_x);
    qv_assert(qv_repack_get_align_y(p->overlay_to_f32) <= p->align_y);
    return p->align_x <= SLICE_W && p->align_y <= TILE_H;
}

qv_image *alloc_child(qv_draw_sub_cache *p, int imgfmt, int w, int h)
{
    qv_image *img = qv_image_alloc(imgfmt, w, h);
    if (img)
        ta_set_parent(img, p);
    return img;
}

qv_sws_context *alloc_scaler(qv_draw_sub_cache *p)
{
    qv_sws_context *s = qv_sws_alloc(p);
    qv_sws_enable_cmdline_opts(s, p->global);
    return s;
}

// The overlay's alpha at chroma resolution, for subsampled planes.
bool setup_chroma_alpha(qv_draw_sub_cache *p, int ow, int oh, int flags)
{
    qv_image *vo = p->video_overlay;
    qv_imgfmt_desc d = vo->fmt;
    qv_regular_imgfmt grey = {};
    grey.component_type = QV_COMPONENT_TYPE_UINT;
    grey.component_size = 1;
    grey.num_planes = 1;
    grey.planes[0] = {1, {1}};
    int grey_fmt = qv_find_regular_imgfmt(&grey);
    if (!grey_fmt)
        return false;
    p->alpha_overlay = ta_xnew(p, qv_image);
    qv_image_setfmt(p->alpha_overlay, grey_fmt);
    qv_image_set_size(p->alpha_overlay, ow, oh);
    p->alpha_overlay->planes[0] = vo->planes[vo->num_planes - 1];
    p->alpha_overlay->stride[0] = vo->stride[vo->num_planes - 1];
    p->alpha_overlay->params.repr.sys = QV_CSP_RGB;
    p->alpha_overlay->params.repr.levels = QV_CSP_LEVELS_PC;
    p->calpha_overlay = alloc_child(p, grey_fmt, ow >> d.chroma_xs, oh >> d.chroma_ys);
    if (!p->calpha_overlay)
        return false;
    p->calpha_overlay->params.repr = p->alpha_overlay->params.repr;
    p->calpha_to_f32 = qv_repack_create_planar(grey_fmt, false, flags);
    if (!p->calpha_to_f32)
        return false;
    ta_set_parent(p->calpha_to_f32, p);
    p->calpha_tmp = alloc_child(p, qv_repack_get_format_dst(p->calpha_to_f32), SLICE_W, 1);
    if (!p->calpha_tmp || !repack_config_buffers(p->calpha_to_f32, 0, p->calpha_tmp, 0, p->calpha_overlay, nullptr))
        return false;
    p->alpha_to_calpha = alloc_scaler(p);
    return qv_sws_supports_formats(p->alpha_to_calpha, grey_fmt, grey_fmt);
}

bool setup_overlays(qv_draw_sub_cache *p, int ofmt)
{
    int ow = p->w, oh = p->h;
    if (p->scale_in_tiles) {
        ow = (ow + SLICE_W - 1) / SLICE_W * SLICE_W;
        oh = (oh + TILE_H - 1) / TILE_H * TILE_H;
    }
    p->rgba_overlay = alloc_child(p, IMGFMT_BGRA, ow, oh);
    int work_fmt = qv_repack_get_format_dst(p->video_to_f32);
    p->overlay_tmp = alloc_child(p, qv_repack_get_format_dst(p->overlay_to_f32), SLICE_W, p->align_y);
    p->video_tmp = alloc_child(p, work_fmt, SLICE_W, p->align_y);
    if (!p->rgba_overlay || !p->overlay_tmp || !p->video_tmp)
        return false;
    draw_set_premul_rgba(p->rgba_overlay);
    p->overlay_tmp->params.repr = p->video_tmp->params.repr = p->params.repr;
    p->overlay_tmp->params.color = p->video_tmp->params.color = p->params.color;
    if (ofmt == IMGFMT_BGRA)
        return repack_config_buffers(p->overlay_to_f32, 0, p->overlay_tmp, 0, p->rgba_overlay, nullptr);
    p->video_overlay = alloc_child(p, ofmt, ow, oh);
    if (!p->video_overlay)
        return false;
    qv_image_params *op = &p->video_overlay->params;
    op->color = p->params.color;
    op->repr = p->params.repr;
    op->repr.sys = draw_overlay_matrix(op->repr.sys);
    op->repr.alpha = QV_ALPHA_PREMUL;
    op->chroma_location = p->scale_in_tiles ? QV_CHROMA_CENTER : p->params.chroma_location;
    p->rgba_to_overlay = alloc_scaler(p);
    p->rgba_to_overlay->allow_zimg = true;
    if (!qv_sws_supports_formats(p->rgba_to_overlay, ofmt, IMGFMT_BGRA))
        return false;
    if (!repack_config_buffers(p->overlay_to_f32, 0, p->overlay_tmp, 0, p->video_overlay, nullptr))
        return false;
    int flags = WORK_FLAGS | REPACK_CREATE_PLANAR_F32;
    if (p->video_overlay->fmt.chroma_xs || p->video_overlay->fmt.chroma_ys) {
        if (!setup_chroma_alpha(p, ow, oh, flags))
            return false;
        draw_setup_direct_convert(p);
    }
    return true;
}

// Straight alpha would need premultiplying the target first, which only
// the zimg scaler could do; such targets are refused before anything is
// written.
bool reinit_to_video(qv_draw_sub_cache *p)
{
    qv_image_params_guess_csp(&p->params);
    if (!p->params.imgfmt)
        return false;
    qv_imgfmt_desc vdesc = qv_imgfmt_get_desc(p->params.imgfmt);
    if ((vdesc.flags & QV_FMTFLAG_ALPHA) && p->params.repr.alpha != QV_ALPHA_PREMUL)
        return false;
    qv_regular_imgfmt vfdesc;
    bool rgb_short_cut = false;
    if (!setup_video_repack(p, &vfdesc, &rgb_short_cut))
        return false;
    int ofmt = overlay_format(p, vfdesc, rgb_short_cut);
    if (!ofmt || !setup_overlay_repack(p, ofmt, vfdesc))
        return false;
    p->w = (p->params.w + p->align_x - 1) / p->align_x * p->align_x;
    p->h = (p->params.h + p->align_y - 1) / p->align_y * p->align_y;
    return setup_overlays(p, ofmt) && draw_general_setup(p);
}

bool check_reinit(qv_draw_sub_cache *p, const qv_image_params *params)
{
    if (p->rgba_overlay && qv_image_params_equal(&p->target_params, params))
        return true;
    draw_reset(p);
    p->target_params = p->params = *params;
    if (reinit_to_video(p))
        return true;
    draw_reset(p);
    return false;
}

struct fmt_name {
    char text[64];
    explicit fmt_name(const qv_image *img) { qv_imgfmt_to_name_buf(text, sizeof(text), img ? img->imgfmt : 0); }
};

} // namespace

void draw_set_premul_rgba(qv_image *img)
{
    img->params.repr.sys = QV_CSP_RGB;
    qv_image_params_guess_csp(&img->params);
    img->params.repr.alpha = QV_ALPHA_PREMUL;
}

void draw_reset(qv_draw_sub_cache *p)
{
    qov_global *global = p->global;
    ta_free_children(p);
    *p = qv_draw_sub_cache{};
    p->global = global;
}

bool draw_general_setup(qv_draw_sub_cache *p)
{
    p->sub_scale = alloc_scaler(p);
    p->s_w = (p->rgba_overlay->w + SLICE_W - 1) / SLICE_W;
    p->slices = ta_xznew_array(p, draw_slice, (size_t)p->s_w * p->rgba_overlay->h);
    for (int y = 0; y < p->rgba_overlay->h; y++)
        memset(p->rgba_overlay->planes[0] + (ptrdiff_t)y * p->rgba_overlay->stride[0], 0,
               (size_t)p->rgba_overlay->w * 4);
    draw_clear_overlay(p);
    return true;
}

qv_draw_sub_cache *qv_draw_sub_alloc(void *ta_parent, qov_global *global)
{
    qv_draw_sub_cache *p = ta_xnew(ta_parent, qv_draw_sub_cache);
    p->global = global;
    return p;
}

qv_draw_sub_cache *qv_draw_sub_alloc_test(void)
{
    qv_draw_sub_cache *p = qv_draw_sub_alloc(nullptr, nullptr);
    reinit_to_video(p);
    return p;
}

bool qv_draw_sub_bitmaps(qv_draw_sub_cache *p, qv_image *dst, sub_bitmap_list *sbs_list)
{
    qv_assert(dst->w >= sbs_list->w);
    qv_assert(dst->h >= sbs_list->h);
    if (!check_reinit(p, &dst->params))
        return false;
    if (p->change_id != sbs_list->change_id) {
        draw_clear_overlay(p);
        if (!draw_render_list(p, sbs_list) || !draw_convert_overlay(p))
            return false;
        p->change_id = sbs_list->change_id;
    }
    return draw_blend_overlay_with_video(p, dst);
}

char *qv_draw_sub_get_dbg_info(qv_draw_sub_cache *p)
{
    qv_assert(p);
    return ta_xasprintf(nullptr, "align=%d:%d ov=%-7s, ov_f=%s, v_f=%s, a=%s, ca=%s, ca_f=%s", p->align_x, p->align_y,
                        fmt_name(p->video_overlay).text, fmt_name(p->overlay_tmp).text, fmt_name(p->video_tmp).text,
                        fmt_name(p->alpha_overlay).text, fmt_name(p->calpha_overlay).text,
                        fmt_name(p->calpha_tmp).text);
}
