// Which part of the video is shown, where it lands in the output surface,
// and the OSD geometry, from the "vo" options.
#pragma once

#include "common/common.h"
#include "sub/osd.h"

struct qv_log;
struct qv_vo_opts;
struct qv_image_params;

void qv_get_src_dst_rects(struct qv_log *log, const struct qv_vo_opts *opts, int vo_caps,
                          const struct qv_image_params *video, int window_w, int window_h, double monitor_par,
                          struct qv_rect *out_src, struct qv_rect *out_dst, struct osd_res *out_osd);
