// What the OSD and the text subtitle renderer share of libass: the library
// with the engine's fonts and log, renderer fonts, text styles, packing of
// rendered images into one bitmap set per part, and bounding boxes.
#pragma once

#include <ass/ass.h>

#include "sub/osd.h"

struct qov_global;
struct qv_log;
struct osd_style_opts;
struct qv_ass_packer;

// Most BGRA regions per part.
#define SUB_BB_LIST_MAX 15

ASS_Library *qv_ass_init(qov_global *global, const osd_style_opts *opts, qv_log *log);
void qv_ass_configure_fonts(ASS_Renderer *renderer, const osd_style_opts *opts, qov_global *global, qv_log *log);
// Fills a libass style from an engine text style at script height res_y.
void qv_ass_set_style(ASS_Style *style, double res_y, const osd_style_opts *opts);

qv_ass_packer *qv_ass_packer_alloc(void *ta_parent);
// Packs the image lists into out (owned by the packer, valid until the next
// call). Unchanged lists in the same format return the cached result with
// change_id 0; a failed pack returns an empty set.
void qv_ass_packer_pack(qv_ass_packer *p, ASS_Image **image_lists, int num_image_lists, bool image_lists_changed,
                        bool video_color_space, int preferred_osd_format, sub_bitmaps *out);

// Bounding box of an image list in script coordinates {x0, y0, x1, y1};
// out_rc is left alone when the scale is not positive.
void qv_ass_get_bb(ASS_Image *image_list, ASS_Track *track, const osd_res *res, double *out_rc);
