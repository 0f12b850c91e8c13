// The "drop" user filter: the drop core on pins "in" and "out", speed set by
// the set-speed command.
#pragma once

struct qv_filter;

// Takes the (empty) options record, or null.
struct qv_filter *af_drop_create(struct qv_filter *parent, void *options);
