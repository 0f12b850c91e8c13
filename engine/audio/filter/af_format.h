// The processing core of the "format" filter: what its converter must
// produce, and the relabelling of the converted frames with another rate or
// layout without converting.
#pragma once

#include <stdbool.h>

#include "audio/chmap.h"
#include "options/m_option.h"

struct af_port;
struct qv_log;

// Zero and unset mean "not set"; a layout list holds one layout.
struct qv_af_format_opts {
    int in_format;
    int in_srate;
    struct m_channel_list in_channels;
    int out_srate;
    struct m_channel_list out_channels;
    bool fail;
};

// The filter's options ("format", "srate", "channels", "out-srate",
// "out-channels", "fail") and their defaults, for the filter registry.
extern const struct m_option af_format_options[];
extern const struct qv_af_format_opts af_format_defaults;

// What the converter in front is allowed to produce (0 or empty: anything).
struct qv_af_format_targets {
    int format;
    int rate;
    struct qv_chmap chmap;
};
struct qv_af_format_targets qv_af_format_get_targets(const struct qv_af_format_opts *opts);

// One step over the converter's output, run when the output wants data.
void qv_af_format_process(const struct qv_af_format_opts *opts, struct qv_log *log, const struct af_port *port);
