// The processing core of the "format" filter.
#include "audio/filter/af_format.h"

#include "audio/aframe.h"
#include "audio/filter/af_port.h"
#include "common/msg.h"
#include "options/tables/rows.h"
#include "ta/ta.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT qv_af_format_opts

const struct m_option af_format_options[] = {
    {OPT("format", afmt, 0, in_format)},
    {OPT("srate", int, 0, in_srate), OPT_RANGE(1000, 384000)},
    {OPT("channels", channels, OPTF_CHANNELS_LIMITED, in_channels)},
    {OPT("out-srate", int, 0, out_srate), OPT_RANGE(1000, 384000)},
    {OPT("out-channels", channels, OPTF_CHANNELS_LIMITED, out_channels)},
    {OPT("fail", bool, 0, fail)},
    {},
};

const qv_af_format_opts af_format_defaults = {};

// The first layout of a list, or the empty map.
static qv_chmap first_layout(const m_channel_list *list)
{
    return list->num_chmaps > 0 ? list->chmaps[0] : qv_chmap{};
}

qv_af_format_targets qv_af_format_get_targets(const qv_af_format_opts *opts)
{
    return {.format = opts->in_format, .rate = opts->in_srate, .chmap = first_layout(&opts->in_channels)};
}

void qv_af_format_process(const qv_af_format_opts *opts, qv_log *log, const af_port *port)
{
    qv_aframe *frame = nullptr;
    af_port_read kind = port->read(port->ctx, &frame);
    if (kind == AF_PORT_NONE)
        return;
    const char *error = nullptr;
    if (opts->fail) {
        error = "Failing on purpose.\n";
    } else if (kind == AF_PORT_FRAME) {
        qv_chmap out_channels = first_layout(&opts->out_channels);
        if (out_channels.num && !qv_aframe_set_chmap(frame, &out_channels))
            error = "could not force output channels\n";
        else if (opts->out_srate)
            qv_aframe_set_rate(frame, opts->out_srate);
    } else if (kind == AF_PORT_OTHER) {
        error = "audio frame expected\n";
    }
    if (error) {
        QV_ERR(log, "%s", error);
        ta_free(frame);
        port->failed(port->ctx);
        return;
    }
    port->write(port->ctx, kind == AF_PORT_FRAME ? frame : nullptr);
}
