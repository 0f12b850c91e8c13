// Small operations on OSD and subtitle bitmaps: blur, bounding box, and the
// reduction of a bitmap list to a few merged rectangles.
#pragma once

#include "common/common.h"
#include "sub/osd.h"

// Blurs the bitmap's BGRA pixels in place.
void qv_blur_rgba_sub_bitmap(sub_bitmap *d, double gblur);
// Bounding box of the destination rectangles; true when it is non-empty.
bool qv_sub_bitmaps_bb(sub_bitmaps *imgs, qv_rect *out_bb);
// Merged rectangles covering all bitmaps, at most rc_max; their number.
int qv_get_sub_bb_list(sub_bitmaps *sbs, qv_rect *out_rc_list, int rc_max);
// Merges rectangles that lie within 50 pixels of each other until none do.
void remove_intersecting_rcs(qv_rect *list, int *count);
