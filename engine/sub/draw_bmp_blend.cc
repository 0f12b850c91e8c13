// Blending the converted overlay into the target, span by dirty span, and
// the overlay entry point with its rectangle grids.
#include <string.h>

#include "misc/qv_assert.h"
#include "sub/draw_bmp_priv.h"
#include "ta/ta.h"
#include "video/img_format.h"
#include "video/repack.h"

namespace {

void *tmp_line(qv_image *img, int plane, int row)
{
    return img->planes[plane] + (ptrdiff_t)row * img->stride[plane];
}

bool bytes_zero(const void *data, size_t n)
{
    const uint8_t *b = (const uint8_t *)data;
    size_t i = 0;
    for (uint64_t word; i + 8 <= n; i += 8) {
        memcpy(&word, b + i, 8);
        if (word)
            return false;
    }
    for (; i < n; i++) {
        if (b[i])
            return false;
    }
    return true;
}

bool plane_rows_zero(const qv_image *img, int plane, int rows, int w)
{
    size_t bytes = (size_t)qv_chroma_div_up(w, img->fmt.xs[plane]) * img->fmt.bpp[plane] / 8;
    for (int row = 0; row < rows; row++) {
        if (!bytes_zero(img->planes[plane] + (ptrdiff_t)row * img->stride[plane], bytes))
            return false;
    }
    return true;
}

// Whether the unpacked overlay lines that blending reads are all zero, as
// inside a bitmap's rectangle where it left the overlay clear: blending adds
// nothing and takes nothing away, so the video (whose unpacking and packing
// are exact) stays as it is. The alpha lines come first, as they rule most
// spans out at their first word.
bool overlay_span_clear(qv_draw_sub_cache *p, int w)
{
    const qv_image *vt = p->video_tmp, *ot = p->overlay_tmp;
    int cys = vt->fmt.chroma_ys, alpha = ot->num_planes - 1;
    auto rows = [&](int plane) { return (1 << cys) - (1 << ot->fmt.ys[plane]) + 1; };
    if (!plane_rows_zero(ot, alpha, rows(alpha), w))
        return false;
    if (p->calpha_tmp && !plane_rows_zero(p->calpha_tmp, 0, 1, qv_chroma_div_up(w, vt->fmt.chroma_xs)))
        return false;
    for (int plane = 0; plane < vt->num_planes && plane < alpha; plane++) {
        if (!plane_rows_zero(ot, plane, rows(plane), w))
            return false;
    }
    return true;
}

// Whether the BGRA overlay is clear (zero) in the rows of the blend row at
// y across the span. With the direct conversion the video overlay there
// comes from these pixels alone (the span holds whole chroma blocks), and a
// clear pixel converts to values that blending adds nothing with, so the
// span need not even be unpacked.
bool rgba_span_clear(qv_draw_sub_cache *p, int x, int y, int w)
{
    const qv_image *ov = p->rgba_overlay;
    int cxs = p->video_overlay->fmt.chroma_xs, cys = p->video_overlay->fmt.chroma_ys;
    qv_assert(x % (1 << cxs) == 0 && w % (1 << cxs) == 0 && y % (1 << cys) == 0);
    for (int row = y; row < y + (1 << cys); row++) {
        if (!bytes_zero(ov->planes[0] + (ptrdiff_t)row * ov->stride[0] + (ptrdiff_t)x * 4, (size_t)w * 4))
            return false;
    }
    return true;
}

void blend_span(qv_draw_sub_cache *p, int x, int y, int w)
{
    qv_assert(x % p->align_x == 0 && w % p->align_x == 0 && x + w <= p->w);
    if (p->direct_convert && rgba_span_clear(p, x, y, w))
        return;
    repack_line(p->overlay_to_f32, 0, 0, x, y, w);
    int cxs = p->video_tmp->fmt.chroma_xs, cys = p->video_tmp->fmt.chroma_ys;
    if (p->calpha_to_f32)
        repack_line(p->calpha_to_f32, 0, 0, x >> cxs, y >> cys, qv_chroma_div_up(w, cxs));
    if (overlay_span_clear(p, w))
        return;
    repack_line(p->video_to_f32, 0, 0, x, y, w);
    qv_image *vt = p->video_tmp, *ot = p->overlay_tmp;
    for (int plane = 0; plane < vt->num_planes; plane++) {
        int xs = vt->fmt.xs[plane], ys = vt->fmt.ys[plane];
        int rows = (1 << cys) - (1 << ys) + 1;
        int pw = qv_chroma_div_up(w, xs);
        bool subsampled = xs || ys;
        for (int row = 0; row < rows; row++) {
            const void *alpha = subsampled ? tmp_line(p->calpha_tmp, 0, 0)
                                           : tmp_line(ot, ot->num_planes - 1, row);
            p->blend_line(tmp_line(vt, plane, row), tmp_line(ot, plane, row), alpha, pw);
        }
    }
    repack_line(p->video_from_f32, x, y, 0, 0, w);
}

struct rc_grid {
    qv_rect *rcs;
    int w, h;   // cells
    int r_w, r_h; // cell size
};

void init_rc_grid(rc_grid *gr, qv_draw_sub_cache *p, qv_rect *list, int list_max)
{
    *gr = {list, list_max ? 1 : 0, list_max ? 1 : 0, p->s_w * SLICE_W, p->h};
    while (true) {
        bool more = false;
        if (gr->r_h >= 128 && gr->w * gr->h * 2 <= list_max) {
            gr->h *= 2;
            gr->r_h = (p->h + gr->h - 1) / gr->h;
            more = true;
        }
        if (gr->r_w >= SLICE_W * 2 && gr->w * gr->h * 2 <= list_max) {
            gr->w *= 2;
            gr->r_w = (p->s_w + gr->w - 1) / gr->w * SLICE_W;
            more = true;
        }
        if (!more)
            break;
    }
    qv_assert(!list_max || (gr->r_w * gr->w >= p->w && gr->r_h * gr->h >= p->h));
    for (int y = 0; y < gr->h; y++) {
        for (int x = 0; x < gr->w; x++) {
            // Inverted, so that the first union makes it valid.
            gr->rcs[y * gr->w + x] = {(x + 1) * gr->r_w, (y + 1) * gr->r_h, x * gr->r_w, y * gr->r_h};
        }
    }
}

void grid_add(rc_grid *gr, qv_draw_sub_cache *p, int x0, int y, int x1, int sx)
{
    if (!gr->w)
        return;
    int gx = QV_MIN(sx * SLICE_W / gr->r_w, gr->w - 1);
    int gy = QV_MIN(y / gr->r_h, gr->h - 1);
    qv_rect *rc = &gr->rcs[gy * gr->w + gx];
    rc->x0 = QV_MIN(rc->x0, x0);
    rc->y0 = QV_MIN(rc->y0, y);
    rc->x1 = QV_MAX(rc->x1, QV_MIN(x1, p->w));
    rc->y1 = QV_MAX(rc->y1, y + 1);
}

void add_spans(rc_grid *gr, qv_draw_sub_cache *p)
{
    for (int y = 0; y < p->h; y++) {
        for (int sx = 0; sx < p->s_w; sx++) {
            const draw_slice &s = p->slices[(size_t)y * p->s_w + sx];
            if (s.x0 < s.x1)
                grid_add(gr, p, sx * SLICE_W + s.x0, y, sx * SLICE_W + s.x1, sx);
        }
    }
}

int compact(rc_grid *gr)
{
    int n = 0;
    for (int i = 0; i < gr->w * gr->h; i++) {
        const qv_rect &rc = gr->rcs[i];
        if (rc.x0 < rc.x1 && rc.y0 < rc.y1)
            gr->rcs[n++] = rc;
    }
    return n;
}

bool prepare_overlay_only(qv_draw_sub_cache *p, sub_bitmap_list *list)
{
    qv_image_params plain = {};
    plain.w = list->w;
    plain.h = list->h;
    if (p->rgba_overlay && qv_image_params_equal(&p->target_params, &plain))
        return true;
    draw_reset(p);
    p->target_params = p->params = plain;
    p->align_x = p->align_y = 1;
    p->w = list->w;
    p->h = list->h;
    p->rgba_overlay = qv_image_alloc(IMGFMT_BGRA, p->w, p->h);
    if (!p->rgba_overlay) {
        draw_reset(p);
        return false;
    }
    ta_set_parent(p->rgba_overlay, p);
    draw_set_premul_rgba(p->rgba_overlay);
    p->res_overlay = {};
    qv_image_setfmt(&p->res_overlay, IMGFMT_BGRA);
    qv_image_set_size(&p->res_overlay, p->w, p->h);
    p->res_overlay.params = p->rgba_overlay->params;
    p->res_overlay.planes[0] = p->rgba_overlay->planes[0];
    p->res_overlay.stride[0] = p->rgba_overlay->stride[0];
    draw_general_setup(p);
    // The first call reports the whole overlay as modified.
    for (size_t n = 0; n < (size_t)p->s_w * p->h; n++)
        p->slices[n] = {0, SLICE_W};
    return true;
}

} // namespace

bool draw_blend_overlay_with_video(qv_draw_sub_cache *p, qv_image *dst)
{
    if (!p->any_osd)
        return true;
    // The unpackers see the target with the guessed colour parameters.
    qv_image target = *dst;
    target.params = p->params;
    if (!repack_config_buffers(p->video_to_f32, 0, p->video_tmp, 0, &target, nullptr) ||
        !repack_config_buffers(p->video_from_f32, 0, &target, 0, p->video_tmp, nullptr))
        return false;
    for (int y = 0; y < dst->h; y += p->align_y) {
        const draw_slice *line = &p->slices[(size_t)y * p->s_w];
        for (int sx = 0; sx < p->s_w; sx++) {
            if (line[sx].x1 > line[sx].x0)
                blend_span(p, sx * SLICE_W + line[sx].x0, y, line[sx].x1 - line[sx].x0);
        }
    }
    return true;
}

qv_image *qv_draw_sub_overlay(qv_draw_sub_cache *p, sub_bitmap_list *list, qv_rect *act_rc, int max_act_rc,
                              int *num_act_rc, qv_rect *mod_rc, int max_mod_rc, int *num_mod_rc)
{
    *num_act_rc = 0;
    *num_mod_rc = 0;
    if (!prepare_overlay_only(p, list))
        return nullptr;
    rc_grid act, mod;
    init_rc_grid(&act, p, act_rc, max_act_rc);
    init_rc_grid(&mod, p, mod_rc, max_mod_rc);
    if (list->change_id != p->change_id) {
        p->change_id = list->change_id;
        add_spans(&mod, p);
        draw_clear_overlay(p);
        if (!draw_render_list(p, list)) {
            draw_reset(p);
            return nullptr;
        }
        add_spans(&mod, p);
    }
    add_spans(&act, p);
    *num_act_rc = compact(&act);
    *num_mod_rc = compact(&mod);
    return &p->res_overlay;
}
