// Composing the OSD into the premultiplied BGRA overlay, tracking the dirty
// spans, and converting them to the video's overlay format.
#include <string.h>

#include "misc/qv_assert.h"
#include "sub/draw_bmp_priv.h"
#include "ta/ta.h"
#include "video/img_format.h"
#include "video/sws_utils.h"

namespace {

// The width the last slice column covers.
int last_column_width(const qv_draw_sub_cache *p)
{
    return QV_MIN(p->rgba_overlay->w - (p->s_w - 1) * SLICE_W, SLICE_W);
}

uint8_t *overlay_px(qv_draw_sub_cache *p, int x, int y)
{
    return p->rgba_overlay->planes[0] + (ptrdiff_t)y * p->rgba_overlay->stride[0] + x * 4;
}

// Whether the 8 coverage values at src are all zero.
bool group_uncovered(const uint8_t *src)
{
    uint64_t group;
    memcpy(&group, src, 8);
    return !group;
}

// One bitmap's coverage in its colour over the overlay. Pixels without
// coverage keep their value (what the formulas give), and full coverage of
// an opaque colour gives the colour itself, so only edges take the division.
void draw_coverage(qv_draw_sub_cache *p, const sub_bitmap &sb)
{
    qv_assert(sb.x >= 0 && sb.y >= 0 && sb.x + sb.w <= p->rgba_overlay->w && sb.y + sb.h <= p->rgba_overlay->h);
    const uint32_t r = sb.color >> 24, g = (sb.color >> 16) & 0xff, b = (sb.color >> 8) & 0xff;
    const uint32_t a = 255 - (sb.color & 0xff);
    const uint32_t ba = b * a, ga = g * a, ra = r * a;
    const int w = sb.w;  // locals: the byte stores below could alias sb
    for (int y = 0; y < sb.h; y++) {
        const uint8_t *src = (const uint8_t *)sb.bitmap + (ptrdiff_t)y * sb.stride;
        uint8_t *row = overlay_px(p, sb.x, sb.y + y);
        for (int x = 0; x < w; x++) {
            if (!(x & 7) && x + 8 <= w && group_uncovered(src + x)) {
                x += 7;
                continue;
            }
            uint32_t v = src[x];
            if (!v)
                continue;
            uint8_t *px = row + 4 * x;
            if (v == 255 && a == 255) {
                px[0] = (uint8_t)b;
                px[1] = (uint8_t)g;
                px[2] = (uint8_t)r;
                px[3] = 255;
                continue;
            }
            uint32_t aa = a * v, inv = 65025 - aa;
            px[0] = (uint8_t)((v * ba + px[0] * inv) / 65025);
            px[1] = (uint8_t)((v * ga + px[1] * inv) / 65025);
            px[2] = (uint8_t)((v * ra + px[2] * inv) / 65025);
            px[3] = (uint8_t)((aa * 255 + px[3] * inv) / 65025);
        }
    }
    draw_mark_rect(p, sb.x, sb.y, sb.x + sb.w, sb.y + sb.h);
}

// Premultiplied "over" of a BGRA image at (x, y).
void composite_rgba(qv_draw_sub_cache *p, const qv_image *src, int x, int y)
{
    for (int row = 0; row < src->h; row++) {
        const uint8_t *s = src->planes[0] + (ptrdiff_t)row * src->stride[0];
        uint8_t *d = overlay_px(p, x, y + row);
        for (int n = 0; n < src->w * 4; n += 4) {
            uint32_t inv = 255 - s[n + 3];
            for (int c = 0; c < 4; c++)
                d[n + c] = (uint8_t)(s[n + c] + d[n + c] * inv / 255);
        }
    }
}

qv_image bitmap_image(const sub_bitmap &sb)
{
    qv_image img = {};
    qv_image_setfmt(&img, IMGFMT_BGRA);
    qv_image_set_size(&img, sb.w, sb.h);
    img.planes[0] = (uint8_t *)sb.bitmap;
    img.stride[0] = sb.stride;
    draw_set_premul_rgba(&img);
    return img;
}

// The part of the source that lands inside the clipped destination.
qv_rect source_crop(const sub_bitmap &sb, const qv_rect &dst)
{
    double fx = sb.dw / (double)sb.w, fy = sb.dh / (double)sb.h;
    qv_rect rc;
    rc.x0 = (int)QV_MAX(0.0, QV_MIN((dst.x0 - sb.x) / fx, (double)sb.w));
    rc.y0 = (int)QV_MAX(0.0, QV_MIN((dst.y0 - sb.y) / fy, (double)sb.h));
    rc.x1 = rc.x0 + (int)QV_MAX(1.0, QV_MIN((dst.x1 - dst.x0) / fx, (double)(sb.w - rc.x0)));
    rc.y1 = rc.y0 + (int)QV_MAX(1.0, QV_MIN((dst.y1 - dst.y0) / fy, (double)(sb.h - rc.y0)));
    qv_assert(rc.x0 >= 0 && rc.x1 <= sb.w && rc.y0 >= 0 && rc.y1 <= sb.h);
    return rc;
}

draw_part *get_part(qv_draw_sub_cache *p, const sub_bitmaps *sb)
{
    qv_assert(sb->render_index >= 0 && sb->render_index < MAX_OSD_PARTS);
    draw_part *part = p->parts[sb->render_index];
    if (!part) {
        part = p->parts[sb->render_index] = ta_xnew(p, draw_part);
        part->change_id = -1;
    }
    if (part->change_id != sb->change_id) {
        ta_free_children(part);
        part->imgs = ta_xznew_array(part, qv_image *, QV_MAX(sb->num_parts, 1));
        part->num_imgs = sb->num_parts;
        part->change_id = sb->change_id;
    }
    return part;
}

bool render_rgba(qv_draw_sub_cache *p, const sub_bitmaps *sb)
{
    draw_part *part = get_part(p, sb);
    for (int i = 0; i < sb->num_parts; i++) {
        const sub_bitmap &s = sb->parts[i];
        qv_rect full = {s.x, s.y, s.x + s.dw, s.y + s.dh};
        qv_rect dst = full;
        qv_rect bounds = {0, 0, p->w, p->h};
        if (s.w <= 0 || s.h <= 0 || !qv_rect_intersection(&dst, &bounds))
            continue;
        qv_image src = bitmap_image(s);
        if (!qv_rect_equals(&dst, &full))
            qv_image_crop_rc(&src, source_crop(s, dst));
        int dw = dst.x1 - dst.x0, dh = dst.y1 - dst.y0;
        const qv_image *use = &src;
        if (dw != src.w || dh != src.h) {
            if (!part->imgs[i]) {
                qv_image *scaled = qv_image_alloc(IMGFMT_BGRA, dw, dh);
                if (!scaled)
                    return false;
                ta_set_parent(scaled, part);
                draw_set_premul_rgba(scaled);
                if (qv_sws_scale(p->sub_scale, scaled, &src) < 0)
                    return false;
                part->imgs[i] = scaled;
            }
            use = part->imgs[i];
            qv_assert(use->w == dw);
            qv_assert(use->h == dh);
        }
        composite_rgba(p, use, dst.x0, dst.y0);
        draw_mark_rect(p, dst.x0, dst.y0, dst.x1, dst.y1);
    }
    return true;
}

bool convert_rect(qv_draw_sub_cache *p, int x0, int y0, int x1, int y1)
{
    qv_image src = *p->rgba_overlay, dst = *p->video_overlay;
    qv_image_crop(&src, x0, y0, x1, y1);
    qv_image_crop(&dst, x0, y0, x1, y1);
    if (qv_sws_scale(p->rgba_to_overlay, &dst, &src) < 0)
        return false;
    if (!p->calpha_overlay)
        return true;
    int xs = p->video_overlay->fmt.chroma_xs, ys = p->video_overlay->fmt.chroma_ys;
    qv_image a = *p->alpha_overlay, ca = *p->calpha_overlay;
    qv_image_crop(&a, x0, y0, x1, y1);
    qv_image_crop(&ca, x0 >> xs, y0 >> ys, x1 >> xs, y1 >> ys);
    return qv_sws_scale(p->alpha_to_calpha, &ca, &a) >= 0;
}

bool tile_dirty(qv_draw_sub_cache *p, int sx, int y)
{
    for (int row = y; row < y + TILE_H && row < p->rgba_overlay->h; row++) {
        const draw_slice &s = p->slices[(size_t)row * p->s_w + sx];
        if (s.x0 < s.x1)
            return true;
    }
    return false;
}

} // namespace

void draw_clear_overlay(qv_draw_sub_cache *p)
{
    qv_assert(p->rgba_overlay->imgfmt == IMGFMT_BGRA);
    for (int y = 0; y < p->rgba_overlay->h; y++) {
        draw_slice *line = &p->slices[(size_t)y * p->s_w];
        for (int sx = 0; sx < p->s_w; sx++) {
            draw_slice *s = &line[sx];
            int x1 = sx == p->s_w - 1 ? QV_MIN((int)s->x1, last_column_width(p)) : s->x1;
            if (s->x0 <= x1)
                memset(overlay_px(p, sx * SLICE_W + s->x0, y), 0, (size_t)(x1 - s->x0) * 4);
            *s = {SLICE_W, 0};
        }
    }
    p->any_osd = false;
}

void draw_mark_rect(qv_draw_sub_cache *p, int x0, int y0, int x1, int y1)
{
    x0 = x0 / p->align_x * p->align_x;
    y0 = y0 / p->align_y * p->align_y;
    x1 = (x1 + p->align_x - 1) / p->align_x * p->align_x;
    y1 = (y1 + p->align_y - 1) / p->align_y * p->align_y;
    qv_assert(x0 >= 0 && x0 <= x1 && x1 <= p->w);
    qv_assert(y0 >= 0 && y0 <= y1 && y1 <= p->h);
    int sx0 = x0 / SLICE_W, sx1 = QV_MIN(x1 / SLICE_W, p->s_w - 1);
    for (int y = y0; y < y1; y++) {
        draw_slice *line = &p->slices[(size_t)y * p->s_w];
        draw_slice *s0 = &line[sx0], *s1 = &line[sx1];
        s0->x0 = (uint16_t)QV_MIN((int)s0->x0, x0 % SLICE_W);
        s1->x1 = (uint16_t)QV_MAX((int)s1->x1, (x1 - 1) % SLICE_W + 1);
        if (s0 != s1) {
            s0->x1 = SLICE_W;
            s1->x0 = 0;
            for (int x = sx0 + 1; x < sx1; x++)
                line[x] = {0, SLICE_W};
        }
        draw_slice *last = &line[p->s_w - 1];
        last->x1 = (uint16_t)QV_MIN((int)last->x1, p->w - (p->s_w - 1) * SLICE_W);
    }
    p->any_osd = true;
}

bool draw_render_list(qv_draw_sub_cache *p, sub_bitmap_list *list)
{
    for (int n = 0; n < list->num_items; n++) {
        sub_bitmaps *sb = list->items[n];
        if (sb->format == SUBBITMAP_LIBASS) {
            for (int i = 0; i < sb->num_parts; i++) {
                if (sb->parts[i].w > 0 && sb->parts[i].h > 0)
                    draw_coverage(p, sb->parts[i]);
            }
        } else if (sb->format == SUBBITMAP_BGRA) {
            if (!render_rgba(p, sb))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

bool draw_convert_overlay(qv_draw_sub_cache *p)
{
    if (!p->video_overlay)
        return true;
    if (!p->scale_in_tiles)
        return convert_rect(p, 0, 0, p->rgba_overlay->w, p->rgba_overlay->h);
    for (int y = 0; y < p->rgba_overlay->h; y += TILE_H) {
        for (int sx = 0; sx < p->s_w; sx++) {
            if (!tile_dirty(p, sx, y))
                continue;
            if (p->direct_convert)
                draw_convert_tile_direct(p, sx * SLICE_W, y);
            else if (!convert_rect(p, sx * SLICE_W, y, (sx + 1) * SLICE_W, y + TILE_H))
                return false;
        }
    }
    return true;
}
