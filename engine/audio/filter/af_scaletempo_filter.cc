// The "scaletempo" and "scaletempo2" filters over their cores.
#include "audio/filter/af_scaletempo_filter.h"

#include "audio/filter/af_conv_input.h"
#include "audio/filter/af_pin_port.h"
#include "audio/filter/scaletempo.h"
#include "audio/filter/scaletempo2.h"
#include "audio/format.h"
#include "filters/f_autoconvert.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"

namespace {

struct scaletempo_priv {
    qv_scaletempo *core;
    af_pin_port port;
};

struct scaletempo2_priv {
    qv_scaletempo2_filter *core;
    af_pin_port port;
};

template <typename T>
T *P(qv_filter *f)
{
    return (T *)f->priv;
}

void st_process(qv_filter *f)
{
    if (qv_pin_in_needs_data(f->ppins[1]))
        qv_scaletempo_process(P<scaletempo_priv>(f)->core, &P<scaletempo_priv>(f)->port.port);
}

void st_reset(qv_filter *f)
{
    qv_scaletempo_reset(P<scaletempo_priv>(f)->core);
    af_pin_port_reset(&P<scaletempo_priv>(f)->port);
}

void st_destroy(qv_filter *f)
{
    af_pin_port_reset(&P<scaletempo_priv>(f)->port);
}

bool st_command(qv_filter *f, struct qv_filter_command *cmd)
{
    if (cmd->type != QV_FILTER_COMMAND_SET_SPEED)
        return false;
    return qv_scaletempo_set_speed(P<scaletempo_priv>(f)->core, cmd->speed);
}

const qv_filter_info scaletempo_filter = {
    .name = "scaletempo",
    .priv_size = sizeof(scaletempo_priv),
    .destroy = st_destroy,
    .process = st_process,
    .reset = st_reset,
    .command = st_command,
};

void st2_process(qv_filter *f)
{
    if (qv_pin_in_needs_data(f->ppins[1]))
        qv_scaletempo2_filter_process(P<scaletempo2_priv>(f)->core, &P<scaletempo2_priv>(f)->port.port);
}

void st2_reset(qv_filter *f)
{
    qv_scaletempo2_filter_reset(P<scaletempo2_priv>(f)->core);
    af_pin_port_reset(&P<scaletempo2_priv>(f)->port);
}

void st2_destroy(qv_filter *f)
{
    af_pin_port_reset(&P<scaletempo2_priv>(f)->port);
}

bool st2_command(qv_filter *f, struct qv_filter_command *cmd)
{
    if (cmd->type != QV_FILTER_COMMAND_SET_SPEED)
        return false;
    qv_scaletempo2_filter_set_speed(P<scaletempo2_priv>(f)->core, cmd->speed);
    return true;
}

const qv_filter_info scaletempo2_filter = {
    .name = "scaletempo2",
    .priv_size = sizeof(scaletempo2_priv),
    .destroy = st2_destroy,
    .process = st2_process,
    .reset = st2_reset,
    .command = st2_command,
};

}  // namespace

qv_filter *af_scaletempo_create(qv_filter *parent, void *options)
{
    qv_filter *f = af_conv_filter_create(parent, &scaletempo_filter, options);
    if (!f)
        return nullptr;
    scaletempo_priv *p = P<scaletempo_priv>(f);
    p->core = qv_scaletempo_create(f, f->log, (const qv_scaletempo_opts *)options);
    qv_autoconvert *conv = af_conv_input_attach(f, &p->port);
    qv_autoconvert_add_afmt(conv, AF_FORMAT_S16);
    qv_autoconvert_add_afmt(conv, AF_FORMAT_FLOAT);
    return f;
}

qv_filter *af_scaletempo2_create(qv_filter *parent, void *options)
{
    qv_filter *f = af_conv_filter_create(parent, &scaletempo2_filter, options);
    if (!f)
        return nullptr;
    scaletempo2_priv *p = P<scaletempo2_priv>(f);
    p->core = qv_scaletempo2_filter_create(f, f->log, (const qv_scaletempo2_opts *)options);
    qv_autoconvert *conv = af_conv_input_attach(f, &p->port);
    qv_autoconvert_add_afmt(conv, AF_FORMAT_FLOATP);
    return f;
}
