// The "swscale" filter: converts video frames to another image format and
// optionally to exact image parameters with libswscale. The format
// converter puts it between the hardware download and upload stages.
#pragma once

#include "video/image_params.h"

struct qv_filter;
struct qv_image_pool;
struct qv_sws_context;

struct qv_sws_filter {
    struct qv_filter *f;
    int out_format;  // 0: keep the input's format
    bool use_out_params;
    struct qv_image_params out_params;  // used with use_out_params
    int force_scaler;  // copied into the scaler context before each use
    struct qv_sws_context *sws;
    struct qv_image_pool *pool;
};

// Pins "in" and "out"; the scaler follows the user's scaler options.
struct qv_sws_filter *qv_sws_filter_create(struct qv_filter *parent);
// The best of the candidates the scaler can produce from in_format, 0 when
// it can produce none.
int qv_sws_find_best_out_format(struct qv_sws_filter *s, int in_format, const int *out_formats,
                                int num_out_formats);
// Whether libswscale takes the format as input.
bool qv_sws_supports_input(int imgfmt);
