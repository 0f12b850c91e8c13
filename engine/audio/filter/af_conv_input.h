// Shared set-up of the audio user filters whose core needs converted input:
// the filter with pins "in" and "out" owning its options record, and a
// format converter between the "in" pin and the core's port.
#pragma once

struct af_pin_port;
struct qv_autoconvert;
struct qv_filter;
struct qv_filter_info;

// The filter, with `options` (a ta record, or null) made its child; null
// when it cannot be created, the options being freed then.
struct qv_filter *af_conv_filter_create(struct qv_filter *parent, const struct qv_filter_info *info,
                                        void *options);
// Creates the converter (ending the process when that fails), connects the
// filter's input to it and points the port at its output. The caller adds
// the allowed formats.
struct qv_autoconvert *af_conv_input_attach(struct qv_filter *f, struct af_pin_port *pp);
