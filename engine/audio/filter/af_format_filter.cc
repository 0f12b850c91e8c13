// The "format" filter over its core and converter.
#include "audio/filter/af_format_filter.h"

#include "audio/filter/af_conv_input.h"
#include "audio/filter/af_format.h"
#include "audio/filter/af_pin_port.h"
#include "filters/f_autoconvert.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"

namespace {

struct format_priv {
    qv_af_format_opts *opts;
    af_pin_port port;
};

format_priv *P(qv_filter *f)
{
    return (format_priv *)f->priv;
}

void format_process(qv_filter *f)
{
    if (!qv_pin_in_needs_data(f->ppins[1]))
        return;
    qv_af_format_process(P(f)->opts, f->log, &P(f)->port.port);
}

void format_reset(qv_filter *f)
{
    af_pin_port_reset(&P(f)->port);
}

const qv_filter_info format_filter = {
    .name = "format",
    .priv_size = sizeof(format_priv),
    .destroy = format_reset,
    .process = format_process,
    .reset = format_reset,
};

}  // namespace

qv_filter *af_format_create(qv_filter *parent, void *options)
{
    qv_filter *f = af_conv_filter_create(parent, &format_filter, options);
    if (!f)
        return nullptr;
    format_priv *p = P(f);
    p->opts = options ? (qv_af_format_opts *)options : ta_xnew(f, qv_af_format_opts);
    if (!options)
        *p->opts = af_format_defaults;
    qv_autoconvert *conv = af_conv_input_attach(f, &p->port);
    qv_af_format_targets t = qv_af_format_get_targets(p->opts);
    if (t.format)
        qv_autoconvert_add_afmt(conv, t.format);
    if (t.rate)
        qv_autoconvert_add_srate(conv, t.rate);
    if (t.chmap.num)
        qv_autoconvert_add_chmap(conv, &t.chmap);
    return f;
}
