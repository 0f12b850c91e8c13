// The interface for filter implementations: the kind descriptor, creation,
// pins, and what a filter's process step may ask of the scheduler.
#pragma once

#include <stddef.h>

#include "filters/filter.h"

struct qv_filter_params;

// The operations of one filter kind; one static instance per kind.
struct qv_filter_info {
    const char *name = nullptr;  // kind name and log prefix
    size_t priv_size = 0;        // bytes of zero-filled private state (0: none)
    // Called last during creation; false frees the filter again.
    bool (*init)(struct qv_filter *f, struct qv_filter_params *params) = nullptr;
    // First step of the filter's destruction.
    void (*destroy)(struct qv_filter *f) = nullptr;
    // Called by the scheduler when the filter is pending.
    void (*process)(struct qv_filter *f) = nullptr;
    // Called by qv_filter_reset after the filter's pins were cleared.
    void (*reset)(struct qv_filter *f) = nullptr;
    // False: not handled.
    bool (*command)(struct qv_filter *f, struct qv_filter_command *cmd) = nullptr;
};

struct qv_filter_params {
    const struct qv_filter_info *info = nullptr;
    struct qv_filter *parent = nullptr;
    struct qov_global *global = nullptr;  // required without parent
    void *params = nullptr;
};

struct qv_filter *qv_filter_create(struct qv_filter *parent, const struct qv_filter_info *info);
struct qv_filter *qv_filter_create_with_params(struct qv_filter_params *params);
const struct qv_filter_info *qv_filter_get_info(struct qv_filter *f);

// Adds a pin pair: the public pin of the direction and name, and returns its
// private twin of the opposite direction, through which the filter itself
// moves data.
struct qv_pin *qv_filter_add_pin(struct qv_filter *f, enum qv_pin_dir dir, const char *name);
void qv_filter_remove_pin(struct qv_filter *f, struct qv_pin *p);

// Run again within the current run (only during a run).
void qv_filter_internal_mark_progress(struct qv_filter *f);
// Marks the filter and its ancestors failed, up to the first that has an
// error handler, which is scheduled.
void qv_filter_internal_mark_failed(struct qv_filter *f);
