// The af_port operations over a filter's private pins.
#include "audio/filter/af_pin_port.h"

#include "audio/aframe.h"
#include "filters/filter_internal.h"

namespace {

af_pin_port *P(void *ctx)
{
    return (af_pin_port *)ctx;
}

qv_pin *input(void *ctx)
{
    return P(ctx)->in;
}

qv_pin *output(void *ctx)
{
    return P(ctx)->f->ppins[1];
}

af_port_read port_read(void *ctx, qv_aframe **frame)
{
    qv_frame fr = qv_pin_out_read(input(ctx));
    switch (fr.type) {
    case QV_FRAME_NONE:
        return AF_PORT_NONE;
    case QV_FRAME_EOF:
        return AF_PORT_EOF;
    case QV_FRAME_AUDIO:
        if (!fr.data)
            return AF_PORT_EOF;  // an audio entry without a frame ends the stream
        *frame = (qv_aframe *)fr.data;
        return AF_PORT_FRAME;
    default:
        qv_frame_unref(&P(ctx)->other);
        P(ctx)->other = fr;
        return AF_PORT_OTHER;
    }
}

void port_unread(void *ctx, qv_aframe *frame)
{
    qv_pin_out_unread(input(ctx), qv_make_frame(QV_FRAME_AUDIO, frame));
}

void port_repeat_eof(void *ctx)
{
    qv_pin_out_repeat_eof(input(ctx));
}

void port_write(void *ctx, qv_aframe *frame)
{
    qv_pin_in_write(output(ctx), frame ? qv_make_frame(QV_FRAME_AUDIO, frame) : QV_EOF_FRAME);
}

void port_write_other(void *ctx)
{
    qv_pin_in_write(output(ctx), P(ctx)->other);
    P(ctx)->other = QV_NO_FRAME;
}

void port_progress(void *ctx)
{
    qv_filter_internal_mark_progress(P(ctx)->f);
}

void port_request_input(void *ctx)
{
    // A frame already waiting means the step can run again at once.
    if (qv_pin_out_request_data(input(ctx)))
        qv_filter_internal_mark_progress(P(ctx)->f);
}

void port_failed(void *ctx)
{
    qv_filter_internal_mark_failed(P(ctx)->f);
}

}  // namespace

void af_pin_port_init(af_pin_port *pp, qv_filter *f)
{
    af_pin_port_init_from(pp, f, f->ppins[0]);
}

void af_pin_port_init_from(af_pin_port *pp, qv_filter *f, qv_pin *in)
{
    pp->f = f;
    pp->in = in;
    pp->other = QV_NO_FRAME;
    pp->port = af_port{
        .ctx = pp,
        .read = port_read,
        .unread = port_unread,
        .repeat_eof = port_repeat_eof,
        .write = port_write,
        .write_other = port_write_other,
        .progress = port_progress,
        .request_input = port_request_input,
        .failed = port_failed,
    };
}

void af_pin_port_reset(af_pin_port *pp)
{
    qv_frame_unref(&pp->other);
}
