// Software blending of OSD and subtitle bitmaps into images of any format
// the repackers can unpack, with premultiplied alpha. All bitmaps are first
// composed into one BGRA overlay, converted once to the video's layout, and
// blended only where something was drawn.
#pragma once

#include "common/common.h"
#include "sub/osd.h"

struct qov_global;
struct qv_draw_sub_cache;

qv_draw_sub_cache *qv_draw_sub_alloc(void *ta_parent, qov_global *global);
// Blends the list into dst (at least as large as the list). False when the
// format cannot be blended into or a conversion failed.
bool qv_draw_sub_bitmaps(qv_draw_sub_cache *cache, qv_image *dst, sub_bitmap_list *sbs_list);
// The whole OSD as one premultiplied BGRA image owned by the cache (valid
// until the next call), with the rectangles that hold OSD now and those that
// changed since the previous call. Null on failure.
qv_image *qv_draw_sub_overlay(qv_draw_sub_cache *cache, sub_bitmap_list *sbs_list, qv_rect *act_rc,
                              int max_act_rc, int *num_act_rc, qv_rect *mod_rc, int max_mod_rc,
                              int *num_mod_rc);
char *qv_draw_sub_get_dbg_info(qv_draw_sub_cache *cache);
// Test use: a cache without parent, prepared for empty parameters.
qv_draw_sub_cache *qv_draw_sub_alloc_test(void);
