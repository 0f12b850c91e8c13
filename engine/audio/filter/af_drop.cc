// The processing core of the "drop" filter. `excess` is the media time the
// output has claimed minus the media time taken from the input: above half a
// frame an input frame is dropped, below minus half a frame the last one is
// sent again.
#include "audio/filter/af_drop.h"

#include "audio/aframe.h"
#include "audio/filter/af_port.h"
#include "common/msg.h"
#include "ta/ta.h"

struct qv_af_drop {
    qv_log *log;
    double speed;
    double excess;
    qv_aframe *last_frame;
};

static void destroy(void *ptr)
{
    qv_af_drop_reset((qv_af_drop *)ptr);
}

qv_af_drop *qv_af_drop_create(void *ta_parent, qv_log *log)
{
    qv_af_drop *d = ta_xnew(ta_parent, qv_af_drop);
    ta_set_destructor(d, destroy);
    d->log = log;
    d->speed = 1.0;
    return d;
}

void qv_af_drop_set_speed(qv_af_drop *d, double speed)
{
    d->speed = speed;
}

void qv_af_drop_reset(qv_af_drop *d)
{
    ta_free(d->last_frame);
    d->last_frame = nullptr;
    d->excess = 0;
}

void qv_af_drop_process(qv_af_drop *d, const af_port *port)
{
    qv_aframe *frame = nullptr;
    af_port_read kind = AF_PORT_FRAME;
    if (d->last_frame && d->excess < 0 && -d->excess > qv_aframe_duration(d->last_frame) / 2) {
        QV_VERBOSE(d->log, "repeat\n");
        frame = d->last_frame;
        d->last_frame = nullptr;
    } else {
        kind = port->read(port->ctx, &frame);
        if (kind == AF_PORT_NONE)
            return;
        if (kind == AF_PORT_FRAME) {
            d->excess -= qv_aframe_duration(frame);
            if (d->excess > qv_aframe_duration(frame) / 2) {
                QV_VERBOSE(d->log, "drop\n");
                ta_free(frame);
                port->progress(port->ctx);
                return;
            }
        }
    }
    switch (kind) {
    case AF_PORT_FRAME:
        ta_free(d->last_frame);
        d->last_frame = qv_aframe_new_ref(frame);
        qv_aframe_mul_speed(frame, d->speed);
        d->excess += qv_aframe_duration(frame);
        qv_aframe_set_pts(d->last_frame, qv_aframe_end_pts(frame));
        port->write(port->ctx, frame);
        break;
    case AF_PORT_EOF:
        ta_free(d->last_frame);
        d->last_frame = nullptr;
        port->write(port->ctx, nullptr);
        break;
    default:
        port->write_other(port->ctx);
        break;
    }
}
