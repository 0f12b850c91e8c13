// The processing core of the "scaletempo2" filter: feeds planar float frames
// to the WSOLA stretcher at the playback speed and cuts its output into
// frames with timestamps, draining at the end of stream and on format changes.
#pragma once

#include "audio/filter/scaletempo2_internals.h"

struct af_port;
struct qv_log;

struct qv_scaletempo2_filter;

// opts: copied; null takes the defaults.
struct qv_scaletempo2_filter *qv_scaletempo2_filter_create(void *ta_parent, struct qv_log *log,
                                                           const struct qv_scaletempo2_opts *opts);
// The set-speed command.
void qv_scaletempo2_filter_set_speed(struct qv_scaletempo2_filter *p, double speed);
// One step, run when the output wants data.
void qv_scaletempo2_filter_process(struct qv_scaletempo2_filter *p, const struct af_port *port);
void qv_scaletempo2_filter_reset(struct qv_scaletempo2_filter *p);
