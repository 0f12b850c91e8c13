// The "sub" video filter: burns subtitles into the frames that pass, through
// the OSD, optionally on black margins added above and below the picture.
#pragma once

struct qv_filter;

struct subtitle_filter_opts {
    int top_margin;     // "top-margin", 0..2000
    int bottom_margin;  // "bottom-margin", 0..2000
};

// A "sub" filter with pins "in" and "out"; the options become its child.
struct qv_filter *vf_sub_create(struct qv_filter *parent, subtitle_filter_opts *opts);
