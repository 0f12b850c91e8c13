// Clearing image areas to black: per-component black for unsigned YUV
// formats (limited-range luma offset, centred chroma, transparent alpha),
// zero bytes for everything else.
#include <math.h>
#include <string.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "misc/qv_assert.h"
#include "video/image.h"

namespace {

struct FillPattern {
    uint8_t bytes[QV_MAX_PLANES][8];
    int size[QV_MAX_PLANES];
    int group_width;
    uint8_t zero_fill; // byte of the formats cleared bytewise
};

void build_yuv_pattern(const qv_image *area, FillPattern *pat)
{
    const qv_imgfmt_desc &fmt = area->fmt;
    uint8_t luma_pos[4] = {};
    if (fmt.flags & QV_FMTFLAG_PACKED_SUBSAMPLED) {
        pat->group_width = fmt.align_x;
        if (pat->group_width <= 4 && !qv_imgfmt_get_packed_yuv_locations(area->imgfmt, luma_pos))
            memset(luma_pos, 0, sizeof(luma_pos));
    }
    uint64_t value[QV_MAX_PLANES] = {};
    for (int c = 0; c < 4; c++) {
        const qv_imgfmt_comp_desc &d = fmt.comps[c];
        int p = d.plane;
        int bits = fmt.bpp[p] * pat->group_width;
        if (bits > 64 || bits % 8 || !d.size)
            continue;
        pat->size[p] = bits / 8;
        int depth = d.size + QV_MIN(d.pad, 0);
        double m, o;
        qv_get_csp_uint_mul(area->params.repr.sys, area->params.repr.levels, depth, c + 1, &m, &o);
        double black = nearbyint(-o / m);
        uint64_t v = (uint64_t)QV_MIN(QV_MAX(black, 0.0), exp2(depth));
        value[p] |= v << d.offset;
        if (c == 0) {
            for (int n = 1; n < pat->group_width && n < 4; n++)
                value[p] |= v << luma_pos[n];
        }
    }
    for (int p = 0; p < QV_MAX_PLANES; p++) {
        if (!value[p])
            pat->size[p] = 0;
        for (int b = 0; b < 8; b++)
            pat->bytes[p][b] = (uint8_t)(value[p] >> (8 * b));
        int word = 1 << fmt.endian_shift;
        if (fmt.endian_shift && (word == 2 || word == 4)) {
            for (int b = 0; b + word <= pat->size[p]; b += word) {
                for (int i = 0; i < word / 2; i++) {
                    uint8_t t = pat->bytes[p][b + i];
                    pat->bytes[p][b + i] = pat->bytes[p][b + word - 1 - i];
                    pat->bytes[p][b + word - 1 - i] = t;
                }
            }
        }
    }
}

void fill_line(uint8_t *line, const FillPattern &pat, int p, int plane_bytes, int groups)
{
    int size = pat.size[p];
    if (size == 0) {
        memset(line, pat.zero_fill, plane_bytes);
    } else if (size == 1) {
        memset(line, pat.bytes[p][0], groups);
    } else if (size == 2) {
        uint16_t v;
        memcpy(&v, pat.bytes[p], 2);
        for (int g = 0; g < groups; g++)
            memcpy(line + 2 * g, &v, 2);
    } else {
        for (int g = 0; g < groups; g++)
            memcpy(line + (ptrdiff_t)g * size, pat.bytes[p], size);
    }
}

}  // namespace

void qv_image_clear(qv_image *img, int x0, int y0, int x1, int y1)
{
    qv_image area = *img;
    qv_image_crop(&area, x0, y0, x1, y1);
    FillPattern pat = {.bytes = {}, .size = {}, .group_width = 1, .zero_fill = 0};
    // In the white-is-zero bitmap, black is all bits set.
    if (imgfmt2pixfmt(area.imgfmt) == AV_PIX_FMT_MONOWHITE)
        pat.zero_fill = 0xff;
    int flags = area.fmt.flags;
    if ((flags & (QV_FMTFLAG_COMPS | QV_FMTFLAG_PACKED_SUBSAMPLED)) && (flags & QV_FMTFLAG_YUV) &&
        (flags & QV_FMTFLAG_UINT))
        build_yuv_pattern(&area, &pat);
    int ax = area.fmt.align_x;
    for (int p = 0; p < area.num_planes; p++) {
        int xs = area.fmt.xs[p];
        int lines = qv_chroma_div_up(area.h, area.fmt.ys[p]);
        int plane_bytes = (int)((int64_t)(((area.w + ax - 1) / ax * ax) >> xs) * area.fmt.bpp[p] / 8);
        int groups = qv_chroma_div_up(area.w, xs) / pat.group_width;
        for (int y = 0; y < lines; y++)
            fill_line(area.planes[p] + (ptrdiff_t)y * area.stride[p], pat, p, plane_bytes, groups);
    }
}

void qv_image_clear_rc(qv_image *img, qv_rect rc)
{
    qv_image_clear(img, rc.x0, rc.y0, rc.x1, rc.y1);
}

// Clears everything outside rc. A rectangle that does not meet the image at
// all leaves nothing inside, so the whole image is cleared.
void qv_image_clear_rc_inv(qv_image *img, qv_rect rc)
{
    qv_rect full = {0, 0, img->w, img->h};
    qv_rect inside = rc;
    if (!qv_rect_intersection(&inside, &full)) {
        qv_image_clear_rc(img, full);
        return;
    }
    qv_rect pieces[4];
    int count = qv_rect_subtract(&full, &rc, pieces);
    for (int n = 0; n < count; n++)
        qv_image_clear_rc(img, pieces[n]);
}
