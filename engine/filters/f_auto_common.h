// What the automatic filters share. Each keeps its qv_subfilter as the first
// field of its private state, between its private pins "in" and "out".
#pragma once

#include "filters/f_utils.h"

struct qv_filter_command;
struct qv_image;

// Adds the pins "in" and "out" and sets up the slot.
void qv_auto_filter_init(struct qv_filter *f);
struct qv_subfilter *qv_auto_filter_sub(struct qv_filter *f);
// The held video frame to decide on, or null: nothing held, a signal frame
// (passed on), or another frame type ("video input required!" logged,
// *wrong_type set; the frame stays held).
struct qv_image *qv_auto_filter_read_video(struct qv_filter *f, bool *wrong_type);
// Reset, destroy and command slots: the slot is reset (and its filter
// freed), and QV_FILTER_COMMAND_IS_ACTIVE answers whether it holds one.
void qv_auto_filter_reset(struct qv_filter *f);
void qv_auto_filter_destroy(struct qv_filter *f);
bool qv_auto_filter_is_active(struct qv_filter *f, struct qv_filter_command *cmd);
