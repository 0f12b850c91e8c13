// A frame queue between two filter graphs on different threads: the
// producing graph holds the input end ("async_queue_in", pin "in"), the
// consuming graph the output end ("async_queue_out", pin "out"). Frames are
// buffered up to the configured limits; each side wakes the other when
// something changed. Nothing leaves until the queue is resumed.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "filters/filter.h"

enum {
    AQUEUE_UNIT_FRAME = 0,    // count frames
    AQUEUE_UNIT_SAMPLES = 1,  // count audio samples (other frames count 1)
};

struct qv_async_queue_config {
    int64_t max_bytes = {};    // full at this summed approximate frame size (at least 1)
    int sample_unit = {};      // AQUEUE_UNIT_*
    int64_t max_samples = {};  // full at this count in sample_unit (at least 1)
    double max_duration = {};  // full at this pts span of the queue; <= 0: no limit
};

// The creator's handle; freeing it (ta_free) drops its reference.
struct qv_async_queue {
    struct async_queue *q;
};

struct qv_async_queue *qv_async_queue_create(void);
void qv_async_queue_set_config(struct qv_async_queue *queue, struct qv_async_queue_config cfg);
// Drops the queued frames and stops both directions.
void qv_async_queue_reset(struct qv_async_queue *queue);
// Lets frames leave; the consumer's first request starts the producer side.
void qv_async_queue_resume(struct qv_async_queue *queue);
// Lets frames leave and starts the producer side at once.
void qv_async_queue_resume_reading(struct qv_async_queue *queue);
bool qv_async_queue_is_active(struct qv_async_queue *queue);
bool qv_async_queue_is_full(struct qv_async_queue *queue);
int64_t qv_async_queue_get_samples(struct qv_async_queue *queue);
int qv_async_queue_get_frames(struct qv_async_queue *queue);

// The input end (QV_PIN_IN) or output end (QV_PIN_OUT) as a child of parent;
// called on the thread of the graph that receives it.
struct qv_filter *qv_async_queue_create_filter(struct qv_filter *parent, enum qv_pin_dir dir,
                                               struct qv_async_queue *queue);
// A filter of the producing graph woken when the queue becomes full or
// empty; called on the input end's graph thread.
void qv_async_queue_set_notifier(struct qv_filter *f, struct qv_filter *notify);
