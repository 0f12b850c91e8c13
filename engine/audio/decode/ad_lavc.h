// The libavcodec audio decoder "ad_lavc": demuxed packets of one audio
// stream in, audio frames out, with forced layouts, optional downmix and
// dynamic range settings, interpolated timestamps and the removal of encoder
// delay and trailing filler samples.
#pragma once

#include <stdbool.h>

#include "filters/f_decoder_wrapper.h"
#include "options/m_option.h"

// Options "ad-lavc-*" (group ad_lavc_conf, mounted as "ad-lavc").
struct ad_lavc_params {
    float ac3drc;
    bool downmix;
    int threads;
    char **avopts;
};

extern const struct m_sub_options ad_lavc_conf;
extern const struct qv_decoder_driver ad_lavc;
