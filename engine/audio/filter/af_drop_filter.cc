// The "drop" filter over the drop core.
#include "audio/filter/af_drop_filter.h"

#include "audio/filter/af_drop.h"
#include "audio/filter/af_pin_port.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"

namespace {

struct drop_priv {
    qv_af_drop *core;
    af_pin_port port;
};

drop_priv *P(qv_filter *f)
{
    return (drop_priv *)f->priv;
}

void drop_process(qv_filter *f)
{
    if (!qv_pin_in_needs_data(f->ppins[1]))
        return;
    qv_af_drop_process(P(f)->core, &P(f)->port.port);
}

void drop_reset(qv_filter *f)
{
    qv_af_drop_reset(P(f)->core);
    af_pin_port_reset(&P(f)->port);
}

bool drop_command(qv_filter *f, struct qv_filter_command *cmd)
{
    if (cmd->type != QV_FILTER_COMMAND_SET_SPEED)
        return false;
    qv_af_drop_set_speed(P(f)->core, cmd->speed);
    return true;
}

const qv_filter_info drop_filter = {
    .name = "drop",
    .priv_size = sizeof(drop_priv),
    .destroy = drop_reset,
    .process = drop_process,
    .reset = drop_reset,
    .command = drop_command,
};

}  // namespace

qv_filter *af_drop_create(qv_filter *parent, void *options)
{
    qv_filter *f = qv_filter_create(parent, &drop_filter);
    if (!f) {
        ta_free(options);
        return nullptr;
    }
    if (options)
        ta_set_parent(options, f);
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    P(f)->core = qv_af_drop_create(f, f->log);
    af_pin_port_init(&P(f)->port, f);
    return f;
}
