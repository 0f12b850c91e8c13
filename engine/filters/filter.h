// The filter graph: filters with pins, connected into a graph that one owner
// thread runs. Data moves only on request: a reader asks for a frame on its
// pin, the filter serving the far end is scheduled, and exactly one frame can
// wait on a connection. The graph's root filter stands for the owner and
// holds the scheduler. This header is what owners and users of filters need;
// filter implementations also include filters/filter_internal.h.
//
// Threads: everything runs on the owner's thread, except qv_filter_wakeup,
// qv_filter_mark_async_progress, qv_filter_graph_set_wakeup_cb and
// qv_filter_graph_interrupt, which any thread may call.
#pragma once

#include <stdbool.h>

#include "filters/frame.h"

struct demux_packet_pool;
struct qv_hwdec_devices;
struct osd_state;
struct qov_global;
struct qv_filter_internal;
struct qv_hwdec_ctx;
struct qv_log;
struct qv_pin;
struct vo;

enum qv_pin_dir {
    QV_PIN_INVALID = 0,
    QV_PIN_IN = 1,   // frames are written into it
    QV_PIN_OUT = 2,  // frames are read from it
};

// What an owner attaches to a filter for the filters below it.
struct qv_stream_info {
    void *priv = {};
    double (*get_display_fps)(struct qv_stream_info *i) = {};
    void (*get_display_res)(struct qv_stream_info *i, int *res) = {};
    struct qv_hwdec_devices *hwdec_devs = {};
    struct osd_state *osd = {};
    bool vflip = {};     // the output flips images itself
    bool rotate90 = {};  // the output rotates by multiples of 90 degrees itself
    struct vo *dr_vo = {};
};

struct qv_filter {
    void *priv;  // the kind's private state, zero-filled; freed with the filter
    struct qov_global *global;
    struct qv_log *log;
    struct demux_packet_pool *packet_pool;
    // Public pins in creation order; ppins[n] is the private twin of pins[n].
    struct qv_pin **pins;
    int num_pins;
    struct qv_pin **ppins;
    struct qv_stream_info *stream_info;
    struct qv_filter_internal *in;
};

enum qv_filter_command_type {
    QV_FILTER_COMMAND_TEXT = 1,
    QV_FILTER_COMMAND_GET_META = 2,
    QV_FILTER_COMMAND_SET_SPEED = 3,
    QV_FILTER_COMMAND_SET_SPEED_RESAMPLE = 4,
    QV_FILTER_COMMAND_SET_SPEED_DROP = 5,
    QV_FILTER_COMMAND_IS_ACTIVE = 6,
};

struct qv_filter_command {
    int type = {};
    const char *target = {};
    const char *cmd = {};
    const char *arg = {};
    void *res = {};
    double speed = {};
    bool is_active = {};
};

// Graph: every call takes the root filter.
struct qv_filter *qv_filter_create_root(struct qov_global *global);
// Runs pending filters; true when pins the root serves changed state.
bool qv_filter_graph_run(struct qv_filter *root);
// Time budget of one run in seconds (+infinity by default).
void qv_filter_graph_set_max_run_time(struct qv_filter *root, double seconds);
// Stops the current or next run; any thread.
void qv_filter_graph_interrupt(struct qv_filter *root);
// Asks the owner to run the graph again. The callback runs with the graph's
// wakeup lock held, on the waking thread: it must only signal the owner (for
// example through qv_dispatch_interrupt or a condition on the engine's
// monotonic clock) and never call into the graph.
void qv_filter_graph_set_wakeup_cb(struct qv_filter *root, void (*wakeup_cb)(void *ctx), void *ctx);

// Filters, freed with ta_free (which unhooks them from the graph).
void qv_filter_free_children(struct qv_filter *f);
struct qv_pin *qv_filter_get_named_pin(struct qv_filter *f, const char *name);
const char *qv_filter_get_name(struct qv_filter *f);
void qv_filter_set_name(struct qv_filter *f, const char *name);
void qv_filter_set_high_priority(struct qv_filter *f, bool pri);
void qv_filter_set_error_handler(struct qv_filter *f, struct qv_filter *handler);
// Returns and clears the filter's failed flag.
bool qv_filter_has_failed(struct qv_filter *f);
// Drops every frame and request in the subtree, then calls the reset slots.
void qv_filter_reset(struct qv_filter *f);
bool qv_filter_command(struct qv_filter *f, struct qv_filter_command *cmd);
struct qv_stream_info *qv_filter_find_stream_info(struct qv_filter *f);
struct qv_hwdec_ctx *qv_filter_load_hwdec_device(struct qv_filter *f, int imgfmt, int device_type);
// Logs the subtree's pins and frames at warning level.
void qv_filter_dump_states(struct qv_filter *f);

// Wakes a filter from any thread, and asks the owner to run the graph.
void qv_filter_wakeup(struct qv_filter *f);
// The same without asking the owner.
void qv_filter_mark_async_progress(struct qv_filter *f);

// Connections.
void qv_pin_connect(struct qv_pin *dst, struct qv_pin *src);
void qv_pin_disconnect(struct qv_pin *p);
bool qv_pin_is_connected(struct qv_pin *p);
void qv_pin_set_manual_connection(struct qv_pin *p, bool connected);
void qv_pin_set_manual_connection_for(struct qv_pin *p, struct qv_filter *f);
struct qv_filter *qv_pin_get_manual_connection(struct qv_pin *p);
const char *qv_pin_get_name(struct qv_pin *p);
enum qv_pin_dir qv_pin_get_dir(struct qv_pin *p);

// Data on input-direction pins.
bool qv_pin_in_needs_data(struct qv_pin *p);
// Consumes the frame; false (and the frame dropped) when nobody asked for one.
bool qv_pin_in_write(struct qv_pin *p, struct qv_frame frame);

// Data on output-direction pins.
bool qv_pin_out_request_data(struct qv_pin *p);
void qv_pin_out_request_data_next(struct qv_pin *p);
bool qv_pin_out_has_data(struct qv_pin *p);
// The waiting frame, or the empty frame (data is requested then).
struct qv_frame qv_pin_out_read(struct qv_pin *p);
void qv_pin_out_unread(struct qv_pin *p, struct qv_frame frame);
void qv_pin_out_repeat_eof(struct qv_pin *p);

bool qv_pin_can_transfer_data(struct qv_pin *dst, struct qv_pin *src);
bool qv_pin_transfer_data(struct qv_pin *dst, struct qv_pin *src);
