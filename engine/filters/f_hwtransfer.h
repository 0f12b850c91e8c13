// Filters moving video between software images and hardware frames:
// "hwupload" puts software images (or hardware frames of another device)
// into hardware frames of one target format; in sub-format conversion mode it
// picks a hardware sub-format and the device's conversion filter instead.
// "hwdownload" copies hardware frames into software images.
#pragma once

#include <stdbool.h>

struct qv_filter;
struct qv_image_pool;

struct qv_hwupload {
    bool successful_init = {};
    struct qv_filter *f = {};     // the uploader or conversion filter; may be null on success
    int selected_sw_imgfmt = {};  // input format the uploader takes (conversion mode: chosen sub-format)
};

struct qv_hwupload qv_hwupload_create(struct qv_filter *parent, int hw_imgfmt, int sw_imgfmt, bool src_is_same_hw);

struct qv_hwdownload {
    struct qv_filter *f;
    struct qv_image_pool *pool;
};

struct qv_hwdownload *qv_hwdownload_create(struct qv_filter *parent);

// Creates a user filter by name (the output chain's registry); absent while
// the output chain is not linked, and then no conversion filter is made.
struct qv_filter *qv_create_user_filter(struct qv_filter *parent, int frame_type, const char *name, char **args)
    __attribute__((weak));
