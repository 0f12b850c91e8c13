// The af_port of an audio filter over its pins: the processing cores read
// from the filter's input pin and write to its output pin through it.
#pragma once

#include "audio/filter/af_port.h"
#include "filters/frame.h"

struct qv_filter;
struct qv_pin;

struct af_pin_port {
    struct qv_filter *f;   // output pin ppins[1]
    struct qv_pin *in;     // the pin read from: ppins[0], or a converter's output
    struct qv_frame other;  // a frame of another type, until written on
    struct af_port port;
};

void af_pin_port_init(struct af_pin_port *pp, struct qv_filter *f);
// The same, reading from another pin the filter serves (the output of a
// converter child in front of the filter's core).
void af_pin_port_init_from(struct af_pin_port *pp, struct qv_filter *f, struct qv_pin *in);
// Drops a held frame of another type (reset, destroy).
void af_pin_port_reset(struct af_pin_port *pp);
