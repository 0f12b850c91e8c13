// The "sw" render backend's own query.
#pragma once

struct render_backend;

// How often the backend set its scaler up for a target (format, size or
// video change).
int render_sw_configurations(struct render_backend *ctx);
