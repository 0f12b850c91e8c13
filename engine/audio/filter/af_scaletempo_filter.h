// The time-stretching user filters "scaletempo" and "scaletempo2": their
// cores behind a format converter that gives them the sample format they
// work on.
#pragma once

struct qv_filter;

// options: a qv_scaletempo_opts ta record (owned from here), or null.
struct qv_filter *af_scaletempo_create(struct qv_filter *parent, void *options);
// options: a qv_scaletempo2_opts ta record (owned from here), or null.
struct qv_filter *af_scaletempo2_create(struct qv_filter *parent, void *options);
