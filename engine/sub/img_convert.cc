#include "sub/img_convert.h"

#include <limits.h>
#include <stdlib.h>

#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/sws_utils.h"

namespace {

constexpr int MERGE_RC_PIXELS = 50;

bool rc_near(const qv_rect &a, const qv_rect &b)
{
    return b.x1 >= a.x0 - MERGE_RC_PIXELS && a.x1 + MERGE_RC_PIXELS >= b.x0 &&
           b.y1 >= a.y0 - MERGE_RC_PIXELS && a.y1 + MERGE_RC_PIXELS >= b.y0;
}

void remove_at(qv_rect *list, int *count, int at)
{
    qv_assert(at < *count);
    for (int n = at; n + 1 < *count; n++)
        list[n] = list[n + 1];
    (*count)--;
}

qv_rect bitmap_rc(const sub_bitmap &b)
{
    return {b.x, b.y, b.x + b.dw, b.y + b.dh};
}

} // namespace

void qv_blur_rgba_sub_bitmap(sub_bitmap *d, double gblur)
{
    qv_image *tmp = qv_image_alloc(IMGFMT_BGRA, d->w, d->h);
    if (!tmp)
        abort();
    qv_image s = {};
    qv_image_setfmt(&s, IMGFMT_BGRA);
    qv_image_set_size(&s, d->w, d->h);
    s.planes[0] = (uint8_t *)d->bitmap;
    s.stride[0] = d->stride;
    qv_image_copy(tmp, &s);
    qv_image_sw_blur_scale(&s, tmp, (float)gblur);
    ta_free(tmp);
}

bool qv_sub_bitmaps_bb(sub_bitmaps *imgs, qv_rect *out_bb)
{
    qv_rect bb = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int n = 0; n < imgs->num_parts; n++) {
        const sub_bitmap &p = imgs->parts[n];
        bb.x0 = QV_MIN(bb.x0, p.x);
        bb.y0 = QV_MIN(bb.y0, p.y);
        bb.x1 = QV_MAX(bb.x1, p.x + p.dw);
        bb.y1 = QV_MAX(bb.y1, p.y + p.dh);
    }
    bb.x0 = QV_MIN(bb.x0, bb.x1);
    bb.y0 = QV_MIN(bb.y0, bb.y1);
    *out_bb = bb;
    return bb.x0 < bb.x1 && bb.y0 < bb.y1;
}

void remove_intersecting_rcs(qv_rect *list, int *count)
{
    bool changed = true;
    while (changed) {
        changed = false;
        for (int i = 0; i < *count; i++) {
            for (int j = *count - 1; j > i; j--) {
                if (rc_near(list[i], list[j])) {
                    qv_rect_union(&list[i], &list[j]);
                    remove_at(list, count, j);
                    changed = true;
                }
            }
        }
    }
}

int qv_get_sub_bb_list(sub_bitmaps *sbs, qv_rect *out_rc_list, int rc_max)
{
    int num_rc = 0;
    if (rc_max <= 0)
        return 0;
    for (int n = 0; n < sbs->num_parts; n++) {
        qv_rect bb = bitmap_rc(sbs->parts[n]);
        if (num_rc == rc_max) {
            qv_rect_union(&out_rc_list[0], &bb);
            continue;
        }
        bool merged = false;
        for (int r = 0; r < num_rc; r++) {
            if (rc_near(out_rc_list[r], bb)) {
                qv_rect_union(&out_rc_list[r], &bb);
                merged = true;
                break;
            }
        }
        if (!merged) {
            out_rc_list[num_rc++] = bb;
            remove_intersecting_rcs(out_rc_list, &num_rc);
        }
    }
    remove_intersecting_rcs(out_rc_list, &num_rc);
    return num_rc;
}
