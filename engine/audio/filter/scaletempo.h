// The processing core of the "scaletempo" filter: synchronous overlap-add on
// interleaved s16 or float samples. It outputs fixed strides of the input,
// advances by the stride times the tempo, and cross-fades each stride into
// the next at the offset where the two match best.
#pragma once

#include <stdbool.h>

struct af_port;
struct m_option;
struct qv_log;

enum {
    SCALE_NONE = 0,
    SCALE_TEMPO = 1,
    SCALE_PITCH = 2,
    SCALE_BOTH = 3,
};

struct qv_scaletempo_opts {
    float scale;
    float ms_stride;
    float factor_overlap;
    float ms_search;
    int speed_opt;
};

extern const struct qv_scaletempo_opts qv_scaletempo_opts_defaults;
// "scale", "stride", "overlap", "search", "speed", for the filter registry.
extern const struct m_option qv_scaletempo_options[];

struct qv_scaletempo;

struct qv_scaletempo *qv_scaletempo_create(void *ta_parent, struct qv_log *log,
                                           const struct qv_scaletempo_opts *opts);
// The set-speed command; true when the filter takes the speed as tempo.
bool qv_scaletempo_set_speed(struct qv_scaletempo *s, double speed);
// One step, run when the output wants data.
void qv_scaletempo_process(struct qv_scaletempo *s, const struct af_port *port);
void qv_scaletempo_reset(struct qv_scaletempo *s);

// Sizes of the current setup in sample frames, for inspection.
struct qv_scaletempo_sizes {
    int stride, overlap, search, queue_bytes;
    float stride_in;
};
struct qv_scaletempo_sizes qv_scaletempo_get_sizes(struct qv_scaletempo *s);
