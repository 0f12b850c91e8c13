// The "format" user filter: forces sample format, rate or layout through a
// format converter, and can relabel rate and layout afterwards.
#pragma once

struct qv_filter;

// options: a qv_af_format_opts ta record (owned from here), or null for the defaults.
struct qv_filter *af_format_create(struct qv_filter *parent, void *options);
