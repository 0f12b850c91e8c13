// The "swresample" filter over the resampler core.
#include "audio/filter/swresample.h"

#include "audio/filter/af_pin_port.h"
#include "audio/filter/resampler.h"
#include "common/global.h"
#include "filters/filter_internal.h"
#include "options/m_config_core.h"
#include "ta/ta.h"

namespace {

struct swresample_priv {
    qv_swresample pub;
    qv_resampler *core;
    af_pin_port port;
};

swresample_priv *P(qv_filter *f)
{
    return (swresample_priv *)f->priv;
}

void swresample_process(qv_filter *f)
{
    swresample_priv *p = P(f);
    if (!qv_pin_in_needs_data(f->ppins[1]))
        return;
    p->core->target_rate = p->pub.target_rate;
    p->core->target_format = p->pub.target_format;
    p->core->target_chmap = p->pub.target_chmap;
    p->core->speed = p->pub.speed;
    qv_resampler_process(p->core, &p->port.port);
}

void swresample_reset(qv_filter *f)
{
    qv_resampler_reset(P(f)->core);
    af_pin_port_reset(&P(f)->port);
}

void swresample_destroy(qv_filter *f)
{
    af_pin_port_reset(&P(f)->port);
    ta_free(P(f)->core);
}

bool swresample_command(qv_filter *f, struct qv_filter_command *cmd)
{
    if (cmd->type != QV_FILTER_COMMAND_SET_SPEED_RESAMPLE)
        return false;
    qv_resampler_set_resample_speed(P(f)->core, cmd->speed);
    return true;
}

const qv_filter_info swresample_filter = {
    .name = "swresample",
    .priv_size = sizeof(swresample_priv),
    .destroy = swresample_destroy,
    .process = swresample_process,
    .reset = swresample_reset,
    .command = swresample_command,
};

}  // namespace

qv_swresample *qv_swresample_create(qv_filter *parent, const resample_opts *opts)
{
    qv_filter *f = qv_filter_create(parent, &swresample_filter);
    if (!f)
        return nullptr;
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    swresample_priv *p = P(f);
    resample_opts *snapshot = nullptr;
    if (!opts && f->global->config)
        opts = snapshot = (resample_opts *)qv_get_config_group(nullptr, f->global, &resample_conf);
    p->core = qv_resampler_create(nullptr, f->log, opts);  // takes its own copy
    ta_free(snapshot);
    af_pin_port_init(&p->port, f);
    p->pub.filter = f;
    p->pub.speed = 1.0;
    return &p->pub;
}

double qv_swresample_get_delay(qv_swresample *s)
{
    return qv_resampler_get_delay(P(s->filter)->core);
}
