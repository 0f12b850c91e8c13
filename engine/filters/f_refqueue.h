// The reference queue: for deinterlacing filters that need past and future
// frames around the one they output. It reads the owning filter's input
// through a format converter (restricting the formats the filter takes),
// keeps the frames around the current one, and writes into the filter's
// output pin. A frame of a new format ends the current run (the queued
// frames are output without waiting for future ones) and is then handed to
// the filter through qv_refqueue_execute_reinit.
#pragma once

#include <stdbool.h>

struct qv_filter;
struct qv_image;
struct qv_refqueue;

enum {
    QV_REFQUEUE_DEINT = 1,            // deinterlacing is on
    QV_REFQUEUE_FIELDS = 2,           // output each field as its own frame
    QV_REFQUEUE_INTERLACED_ONLY = 4,  // deinterlace only frames flagged interlaced
};

// A queue under the filter f (a child of it), between f's private pins: it
// reads the input through its converter and writes f's output.
struct qv_refqueue *qv_refqueue_alloc(struct qv_filter *f);
// Drops every queued frame and the held frame of a new format.
void qv_refqueue_flush(struct qv_refqueue *q);
// Allows an input format (subfmt: hardware sub-format, 0 for any/none).
void qv_refqueue_add_in_format(struct qv_refqueue *q, int fmt, int subfmt);
// Frames kept before and after the current one (future at least 1).
void qv_refqueue_set_refs(struct qv_refqueue *q, int past, int future);
void qv_refqueue_set_mode(struct qv_refqueue *q, int flags);
// 0 top field first, 1 bottom field first, other values: from the frame.
void qv_refqueue_set_parity(struct qv_refqueue *q, int parity);
// True when a frame can be output now: the output wants one and the current
// frame has its future frames (or the input ended). Reads input otherwise.
bool qv_refqueue_can_output(struct qv_refqueue *q);
// When the queue ran empty and a frame of a new format waits: makes it the
// first frame of the new format and returns it (not a new reference), so
// that the caller reconfigures. Null otherwise.
struct qv_image *qv_refqueue_execute_reinit(struct qv_refqueue *q);
// Writes img (taking it) to the output and moves to the next field or frame.
// Null marks the filter failed.
void qv_refqueue_write_out_pin(struct qv_refqueue *q, struct qv_image *img);
bool qv_refqueue_should_deint(struct qv_refqueue *q);
bool qv_refqueue_is_top_field(struct qv_refqueue *q);
bool qv_refqueue_top_field_first(struct qv_refqueue *q);
bool qv_refqueue_is_second_field(struct qv_refqueue *q);
// The frame `pos` frames after the current one (negative: before it), or
// null; the queue keeps it.
struct qv_image *qv_refqueue_get(struct qv_refqueue *q, int pos);
// The frame holding the field `field` fields after the current one.
struct qv_image *qv_refqueue_get_field(struct qv_refqueue *q, int field);
// A data-less reference of the current format, or null.
struct qv_image *qv_refqueue_get_format(struct qv_refqueue *q);
