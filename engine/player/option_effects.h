// Acting on option changes while the player runs: the change callback the
// option set calls, the queue of deferred side effects the core loop
// drains, and the side effects themselves.
#pragma once

#include <stdbool.h>

struct QVContext;
struct m_config_option;

struct qv_option_callback {
    struct m_config_option *co; // or null for flags alone
    int flags;
};

void qv_option_change_callback(void *ctx, struct m_config_option *co, int flags, bool self_update);
void qv_option_run_callback(struct QVContext *qvctx, struct qv_option_callback cb);
// Runs the queued side effects in queue order; once per core iteration.
void qv_run_queued_option_callbacks(struct QVContext *qvctx);
// The side effects tied to particular options.
void qv_option_run_named_effects(struct QVContext *qvctx, struct m_config_option *co);
// "lavfi-complex" changed: rebuilds the complex filter graph of the playing
// file and restarts its output from the current position.
void update_lavfi_complex(struct QVContext *qvctx);
