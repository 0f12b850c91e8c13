// The "swresample" filter: the resampler core on pins "in" and "out". The
// creator sets the targets in the record before data flows; the output
// chain sends the resample share of the playback speed as a command.
#pragma once

#include "audio/chmap.h"

struct qv_filter;
struct resample_opts;

struct qv_swresample {
    struct qv_filter *filter;
    int target_rate;              // 0: the input's rate
    int target_format;            // 0: the input's sample format
    struct qv_chmap target_chmap; // empty: the input's layout
    double speed;                 // speed factor from the creator; 1.0 initially
};

// Without options the filter takes a snapshot of the "audio-resample-*"
// options (the built-in defaults when the instance has no options).
struct qv_swresample *qv_swresample_create(struct qv_filter *parent, const struct resample_opts *opts);
// Samples buffered in libswresample, in seconds; needs a configured resampler.
double qv_swresample_get_delay(struct qv_swresample *s);
