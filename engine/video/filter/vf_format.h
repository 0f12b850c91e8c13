// Parameter overrides of the "format" video filter: colour, geometry and
// HDR values that replace those of the frames passing the filter.
#pragma once

#include "video/image_params.h"

struct format_filter_opts {
    int fmt;
    int colormatrix;
    int colorlevels;
    int primaries;
    int gamma;
    float sig_peak;
    int light;
    int chroma_location;
    int stereo_in;
    int rotate;
    int alpha;
    int w, h;
    int dw, dh;
    double dar;
    bool convert;
    int force_scaler;
    bool dovi;
    bool hdr10plus;
    float min_luma, max_luma, max_cll, max_fall;
    bool film_grain;
};

// The options' defaults: every field 0 except rotate -1 and the three
// metadata keepers on.
format_filter_opts vf_format_default_opts(void);

// Applies the set options to params; the picture size only when
// set_size is true (the filter's convert mode).
void vf_format_set_params(const format_filter_opts *p, qv_image_params *out, bool set_size);

struct qv_filter;
struct m_option;

// The "format" filter's option rows.
extern const struct m_option vf_format_options[];

// Filter "format" (pins "in", "out") taking over the options (a ta block):
// relabels the frames' parameters, or converts them to the parameters
// asked for ("convert"). Null (with the options freed) on failure.
struct qv_filter *vf_format_create(struct qv_filter *parent, void *options);
