// Filters with a format converter in front of their core.
#include "audio/filter/af_conv_input.h"

#include "audio/filter/af_pin_port.h"
#include "filters/f_autoconvert.h"
#include "filters/filter_internal.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

qv_filter *af_conv_filter_create(qv_filter *parent, const qv_filter_info *info, void *options)
{
    qv_filter *f = qv_filter_create(parent, info);
    if (!f) {
        ta_free(options);
        return nullptr;
    }
    if (options)
        ta_set_parent(options, f);
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    return f;
}

qv_autoconvert *af_conv_input_attach(qv_filter *f, af_pin_port *pp)
{
    qv_autoconvert *conv = qv_autoconvert_create(f);
    qv_assert(conv);
    qv_pin_connect(conv->f->pins[0], f->ppins[0]);
    af_pin_port_init_from(pp, f, conv->f->pins[1]);
    return conv;
}
