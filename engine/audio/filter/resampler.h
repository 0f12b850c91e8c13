// The resampler's processing core: converts audio frames to a target rate,
// sample format and layout with libswresample, and changes the playback speed
// by resampling (small changes by libswresample's compensation, larger ones
// by rebuilding). The "swresample" filter runs it through its pins.
#pragma once

#include <stdbool.h>

#include "audio/chmap.h"

struct af_port;
struct m_sub_options;
struct qv_log;

struct resample_opts {
    int filter_size;
    int phase_shift;
    bool linear;
    double cutoff;
    bool normalize;
    double max_output_frame_size;  // input converted per step, in milliseconds
    char **avopts;                 // further libswresample options, key/value pairs
};

extern const struct resample_opts resample_opts_defaults;
// The options "audio-resample-*", "audio-normalize-downmix", "audio-swresample-o".
extern const struct m_sub_options resample_conf;

struct qv_resampler {
    // Set by the creator: 0 or empty means "as the input".
    int target_rate;
    int target_format;
    struct qv_chmap target_chmap;
    double speed;  // 1.0 initially
};

// A private copy of the options is taken (the defaults without any).
struct qv_resampler *qv_resampler_create(void *ta_parent, struct qv_log *log, const struct resample_opts *opts);
// The "resample" share of the playback speed.
void qv_resampler_set_resample_speed(struct qv_resampler *r, double speed);
// Delay buffered in libswresample, in seconds; needs a configured resampler.
double qv_resampler_get_delay(struct qv_resampler *r);
// One step, run when the output wants data.
void qv_resampler_process(struct qv_resampler *r, const struct af_port *port);
void qv_resampler_reset(struct qv_resampler *r);
