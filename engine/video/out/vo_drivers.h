// The driver tables of the registry, in registry order.
#pragma once

#include "video/out/vo.h"

extern const struct vo_driver video_out_gpu_next;
extern const struct vo_driver video_out_gpu;
extern const struct vo_driver video_out_libqov;
extern const struct vo_driver video_out_null;
extern const struct vo_driver video_out_image;
extern const struct vo_driver video_out_tct;
extern const struct vo_driver video_out_kitty;
extern const struct vo_driver video_out_lavc;
