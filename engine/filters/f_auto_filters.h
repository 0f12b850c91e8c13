// The automatic filters of the output chains: each inserts a real filter
// only while the stream needs it and otherwise passes frames through.
//   "deint"      deinterlaces (per the "deinterlace" options);
//   "autorotate" rotates video the output cannot rotate by itself;
//   "autovflip"  flips video the output cannot flip by itself;
//   "autoaspeed" changes audio speed by time-stretching or dropping.
// All have public pins "in" and "out" and answer QV_FILTER_COMMAND_IS_ACTIVE
// with whether a real filter is inserted.
#pragma once

#include <stdbool.h>

struct qv_filter;

struct qv_filter *qv_deint_create(struct qv_filter *parent);
// Whether the deinterlacer decided to deinterlace the current stream.
bool qv_deint_active(struct qv_filter *deint);
struct qv_filter *qv_autorotate_create(struct qv_filter *parent);
struct qv_filter *qv_autovflip_create(struct qv_filter *parent);
// Takes QV_FILTER_COMMAND_SET_SPEED and QV_FILTER_COMMAND_SET_SPEED_DROP.
struct qv_filter *qv_autoaspeed_create(struct qv_filter *parent);
