// The processing core of the "drop" filter: changes the playback speed by
// dropping or repeating whole frames, which works for every format,
// S/PDIF data included.
#pragma once

#include <stdbool.h>

struct af_port;
struct qv_log;

struct qv_af_drop;

struct qv_af_drop *qv_af_drop_create(void *ta_parent, struct qv_log *log);
// The set-speed command.
void qv_af_drop_set_speed(struct qv_af_drop *d, double speed);
// One step, run when the output wants data.
void qv_af_drop_process(struct qv_af_drop *d, const struct af_port *port);
void qv_af_drop_reset(struct qv_af_drop *d);
