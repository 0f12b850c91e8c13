// The graph's own records, shared by the files of the graph core only:
// a filter's framework state, the scheduler, and pins.
#pragma once

#include <pthread.h>

#include <atomic>

#include "filters/filter_internal.h"

struct filter_runner;

struct qv_filter_internal {
    const struct qv_filter_info *info;
    struct qv_filter *parent;
    struct filter_runner *runner;
    struct qv_filter **children;
    int num_children;
    struct qv_filter *error_handler;
    char *name;
    bool high_priority;
    bool pending;        // in the runner's pending list
    bool async_pending;  // in the runner's external-wakeup list
    bool failed;
};

struct filter_runner {
    struct qov_global *global;
    void (*wakeup_cb)(void *ctx);
    void *wakeup_ctx;
    struct qv_filter *root_filter;
    double max_run_time;
    std::atomic<bool> interrupt_flag;
    bool filtering;
    // The pin through which the owner started a run from outside.
    struct qv_pin *recursive;
    struct qv_filter **pending;
    int num_pending;
    // A pin served by the root changed state; returned by the next run.
    bool outside_pending;
    // Guards the wakeup callback, async_wakeup_sent and the external wakeups.
    pthread_mutex_t async_lock;
    bool async_wakeup_sent;
    struct qv_filter **async_pending;
    int num_async_pending;
    // Set under async_lock while async_wakeup_sent or an external wakeup
    // waits to be taken in: a run reads it to skip the lock when there is
    // nothing to take.
    std::atomic<bool> async_to_take;
};

struct qv_pin {
    const char *name;
    enum qv_pin_dir dir;
    struct qv_pin *other;  // the twin (public <-> private)
    struct qv_filter *owner;
    struct qv_pin *user_conn;  // joined with qv_pin_connect
    // Far end of the established connection; only on the two chain ends.
    struct qv_pin *conn;
    // The filter that serves this pin: the owner's parent for a public pin,
    // the owner for a private one.
    struct qv_filter *manual_connection;
    bool within_conn;  // an inner link of a connection: no data here
    bool data_requested;
    struct qv_frame data;
};

// Scheduling (runner.cc).
void qv_filter_add_pending(struct qv_filter *f);
void qv_filter_runner_take_async_wakeups(struct filter_runner *r);
struct filter_runner *qv_filter_runner_create(struct qv_filter *root, struct qov_global *global);
void qv_filter_runner_unhook(struct qv_filter *f);
void qv_filter_runner_destroy(struct filter_runner *r);

// Connections (pins.cc).
void qv_pin_init_connection(struct qv_pin *p);
void qv_pin_reset(struct qv_pin *p);
