// Small building blocks for filters: a slot for one replaceable sub-filter,
// connecting filters in a row, pass-through and empty container filters,
// re-cutting audio into frames of a fixed size, and filling in video frame
// durations.
#pragma once

#include "filters/filter.h"

// Lets a filter run one sub-filter (a child of its own) between two of its
// private pins, and replace or drain it between frames.
struct qv_subfilter {
    struct qv_pin *in = nullptr;      // the owner's private pin it reads from
    struct qv_pin *out = nullptr;     // the owner's private pin it finally writes to
    struct qv_frame frame = {};       // held for the owner's decision
    struct qv_filter *filter = nullptr;  // fed from frame, read into out; may be null
    bool draining = false;  // an EOF went into the sub-filter; its rest is passed on
};

// True when `frame` holds a frame for the owner to decide on.
bool qv_subfilter_read(struct qv_subfilter *sub);
// Hands `frame` on to the sub-filter (or to `out` without one).
void qv_subfilter_continue(struct qv_subfilter *sub);
void qv_subfilter_reset(struct qv_subfilter *sub);
// Frees the sub-filter at once, without draining it.
void qv_subfilter_destroy(struct qv_subfilter *sub);
// Drains the sub-filter and frees it after its EOF came out; true when no
// sub-filter is left.
bool qv_subfilter_drain_destroy(struct qv_subfilter *sub);

// Joins src to the first filter's first pin, its second pin to the next
// filter, and so on, and the last to dst. Null entries are skipped; every
// filter must have exactly two pins.
void qv_chain_filters(struct qv_pin *src, struct qv_pin *dst, struct qv_filter **filters, int num_filters);

// "nop": pins "in" and "out" joined inside, so frames pass without a process call.
struct qv_filter *qv_bidir_nop_filter_create(struct qv_filter *parent);
// "dummy": pins "in" and "out" with nothing between; the creator fills it.
struct qv_filter *qv_bidir_dummy_filter_create(struct qv_filter *parent);

// "fixed_aframe_size": audio frames of exactly `samples` samples; the last
// one before a format change or the end is padded with silence, then cut to
// its samples unless pad_silence is set. Null for samples <= 0.
struct qv_filter *qv_fixed_aframe_size_create(struct qv_filter *parent, int samples, bool pad_silence);

// "frame_duration": each video frame leaves one frame late, with its duration
// taken from the next frame's pts.
struct qv_filter *qv_compute_frame_duration_create(struct qv_filter *parent);
