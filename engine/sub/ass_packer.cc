// Packing of libass image lists into one image per part: 8-bit coverage
// bitmaps as they are, or a few premultiplied BGRA regions blended from them.
#include <math.h>
#include <string.h>

#include "common/common.h"
#include "sub/ass_qv.h"
#include "sub/img_convert.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/bitmap_packer.h"

struct qv_ass_packer {
    sub_bitmap *cached_parts;
    qv_image *cached_img;
    sub_bitmaps cached_subs;
    bool cached_subs_valid;
    sub_bitmap rgba_imgs[SUB_BB_LIST_MAX];
    bitmap_packer *packer;
};

namespace {

constexpr int PACKER_PADDING = 1;

// Repeats the edge pixels of a w x h block into the padding around it.
void extend_padding(uint8_t *data, int stride, int w, int h, int bpp, int pad)
{
    if (w <= 0 || h <= 0)
        return;
    for (int y = 0; y < h; y++) {
        uint8_t *row = data + (ptrdiff_t)y * stride;
        for (int x = 1; x <= pad; x++) {
            memcpy(row - x * bpp, row, bpp);
            memcpy(row + (w - 1 + x) * bpp, row + (w - 1) * bpp, bpp);
        }
    }
    uint8_t *first = data - pad * bpp;
    uint8_t *last = first + (ptrdiff_t)(h - 1) * stride;
    size_t bytes = (size_t)(w + 2 * pad) * bpp;
    for (int y = 1; y <= pad; y++) {
        memcpy(first - (ptrdiff_t)y * stride, first, bytes);
        memcpy(last + (ptrdiff_t)y * stride, last, bytes);
    }
}

void reset_packer(qv_ass_packer *p)
{
    packer_reset(p->packer);
    p->packer->padding = PACKER_PADDING;
}

// Places the parts of res into the cached image of the given format.
bool pack(qv_ass_packer *p, sub_bitmaps *res, int imgfmt)
{
    packer_set_size(p->packer, res->num_parts);
    for (int n = 0; n < res->num_parts; n++)
        p->packer->in[n] = {res->parts[n].w, res->parts[n].h};
    if (p->packer->count == 0 || packer_pack(p->packer) < 0)
        return false;
    pos bb[2];
    packer_get_bb(p->packer, bb);
    res->packed_w = bb[1].x;
    res->packed_h = bb[1].y;
    qv_image *img = p->cached_img;
    if (!img || img->w < res->packed_w || img->h < res->packed_h || img->imgfmt != imgfmt) {
        ta_free(img);
        p->cached_img = img = qv_image_alloc(imgfmt, p->packer->w, p->packer->h);
        if (img)
            ta_set_parent(img, p);
    }
    if (!img || !qv_image_make_writeable(img)) {
        reset_packer(p);
        return false;
    }
    res->packed = img;
    for (int n = 0; n < res->num_parts; n++) {
        res->parts[n].src_x = p->packer->result[n].x;
        res->parts[n].src_y = p->packer->result[n].y;
    }
    return true;
}

bool pack_libass(qv_ass_packer *p, sub_bitmaps *res)
{
    if (!pack(p, res, IMGFMT_Y8))
        return false;
    qv_image *img = res->packed;
    for (int n = 0; n < res->num_parts; n++) {
        sub_bitmap *b = &res->parts[n];
        uint8_t *dst = (uint8_t *)qv_image_pixel_ptr(img, 0, b->src_x, b->src_y);
        memcpy_pic(dst, b->bitmap, b->w, b->h, img->stride[0], b->stride);
        extend_padding(dst, img->stride[0], b->w, b->h, 1, p->packer->padding);
        b->bitmap = dst;
        b->stride = img->stride[0];
    }
    return true;
}

// Blends one coverage bitmap with its colour into premultiplied BGRA.
void blend_coverage(uint8_t *dst, int dst_stride, const sub_bitmap &s, int off_x, int off_y)
{
    uint32_t r = s.color >> 24, g = (s.color >> 16) & 0xff, b = (s.color >> 8) & 0xff;
    uint32_t a = 255 - (s.color & 0xff);
    for (int y = 0; y < s.h; y++) {
        const uint8_t *src = (const uint8_t *)s.bitmap + (ptrdiff_t)y * s.stride;
        uint8_t *px = dst + (ptrdiff_t)(off_y + y) * dst_stride + off_x * 4;
        for (int x = 0; x < s.w; x++, px += 4) {
            uint32_t v = src[x];
            uint32_t k = a * v, inv = 65025 - k;
            px[0] = (uint8_t)((v * b * a + px[0] * inv) / 65025);
            px[1] = (uint8_t)((v * g * a + px[1] * inv) / 65025);
            px[2] = (uint8_t)((v * r * a + px[2] * inv) / 65025);
            px[3] = (uint8_t)((255 * k + px[3] * inv) / 65025);
        }
    }
}

bool overlaps(const sub_bitmap &a, const sub_bitmap &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool pack_rgba(qv_ass_packer *p, sub_bitmaps *res)
{
    qv_rect bb[SUB_BB_LIST_MAX];
    int num_bb = qv_get_sub_bb_list(res, bb, SUB_BB_LIST_MAX);
    sub_bitmaps imgs = {
        .format = SUBBITMAP_BGRA,
        .parts = p->rgba_imgs,
        .num_parts = num_bb,
        .change_id = res->change_id,
    };
    for (int n = 0; n < num_bb; n++) {
        imgs.parts[n] = {};
        imgs.parts[n].w = bb[n].x1 - bb[n].x0;
        imgs.parts[n].h = bb[n].y1 - bb[n].y0;
    }
    if (!pack(p, &imgs, IMGFMT_BGRA))
        return false;
    qv_image *img = imgs.packed;
    for (int n = 0; n < num_bb; n++) {
        sub_bitmap *region = &imgs.parts[n];
        region->x = bb[n].x0;
        region->y = bb[n].y0;
        region->dw = region->w;
        region->dh = region->h;
        region->stride = img->stride[0];
        region->bitmap = qv_image_pixel_ptr(img, 0, region->src_x, region->src_y);
        uint8_t *dst = (uint8_t *)region->bitmap;
        for (int y = 0; y < region->h; y++)
            memset(dst + (ptrdiff_t)y * region->stride, 0, (size_t)region->w * 4);
        for (int i = 0; i < res->num_parts; i++) {
            const sub_bitmap &s = res->parts[i];
            if (overlaps(s, *region))
                blend_coverage(dst, region->stride, s, s.x - region->x, s.y - region->y);
        }
        extend_padding(dst, region->stride, region->w, region->h, 4, p->packer->padding);
    }
    *res = imgs;
    return true;
}

} // namespace

qv_ass_packer *qv_ass_packer_alloc(void *ta_parent)
{
    qv_ass_packer *p = ta_xnew(ta_parent, qv_ass_packer);
    p->packer = ta_xnew(p, bitmap_packer);
    p->packer->padding = PACKER_PADDING;
    return p;
}

void qv_ass_packer_pack(qv_ass_packer *p, ASS_Image **image_lists, int num_image_lists, bool image_lists_changed,
                        bool video_color_space, int preferred_osd_format, sub_bitmaps *out)
{
    int format = preferred_osd_format == SUBBITMAP_BGRA ? SUBBITMAP_BGRA : SUBBITMAP_LIBASS;
    if (!image_lists_changed && p->cached_subs_valid && p->cached_subs.format == format) {
        *out = p->cached_subs;
        return;
    }
    *out = sub_bitmaps{.change_id = 1};
    p->cached_subs_valid = false;

    sub_bitmaps res = {
        .format = SUBBITMAP_LIBASS,
        .parts = p->cached_parts,
        .change_id = image_lists_changed,
        .video_color_space = video_color_space,
    };
    for (int n = 0; n < num_image_lists; n++) {
        for (ASS_Image *img = image_lists[n]; img; img = img->next) {
            if (img->w == 0 || img->h == 0)
                continue;
            sub_bitmap b = {};
            b.bitmap = img->bitmap;
            b.stride = img->stride;
            b.color = img->color;
            b.w = b.dw = img->w;
            b.h = b.dh = img->h;
            b.x = img->dst_x;
            b.y = img->dst_y;
            QV_TARRAY_APPEND(p, p->cached_parts, res.num_parts, b);
            res.parts = p->cached_parts;
        }
    }
    bool ok = format == SUBBITMAP_BGRA ? pack_rgba(p, &res) : pack_libass(p, &res);
    if (!ok)
        return;
    *out = res;
    p->cached_subs = res;
    p->cached_subs.change_id = 0;
    p->cached_subs_valid = true;
}

void qv_ass_get_bb(ASS_Image *image_list, ASS_Track *track, const osd_res *res, double *out_rc)
{
    double bb[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (ASS_Image *img = image_list; img; img = img->next) {
        if (img->w == 0 || img->h == 0)
            continue;
        bb[0] = QV_MIN(bb[0], img->dst_x);
        bb[1] = QV_MIN(bb[1], img->dst_y);
        bb[2] = QV_MAX(bb[2], img->dst_x + img->w);
        bb[3] = QV_MAX(bb[3], img->dst_y + img->h);
    }
    double scale = track->PlayResY / (double)QV_MAX(res->h, 1);
    if (scale > 0) {
        for (int n = 0; n < 4; n++)
            out_rc[n] = bb[n] * scale;
    }
}
