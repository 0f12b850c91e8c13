// "frame_duration": holds each video frame until the next one arrives, and
// gives it the distance to the next frame's pts as its duration.
#include "common/common.h"
#include "filters/f_utils.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"
#include "video/image.h"

namespace {

template <typename T>
void free_and_clear(T *&ptr)
{
    ta_free(ptr);
    ptr = nullptr;
}

struct frame_duration_priv {
    qv_image *buffered;
};

void frame_duration_process(qv_filter *f)
{
    frame_duration_priv *p = (frame_duration_priv *)f->priv;
    if (!qv_pin_can_transfer_data(f->ppins[1], f->ppins[0]))
        return;
    qv_frame frame = qv_pin_out_read(f->ppins[0]);
    if (frame.type == QV_FRAME_EOF && p->buffered) {
        qv_pin_in_write(f->ppins[1], qv_make_frame(QV_FRAME_VIDEO, p->buffered));
        p->buffered = nullptr;
        qv_pin_out_repeat_eof(f->ppins[0]);  // passes next time
        return;
    }
    if (frame.type != QV_FRAME_VIDEO) {
        qv_pin_in_write(f->ppins[1], frame);
        return;
    }
    qv_image *next = (qv_image *)frame.data;
    if (p->buffered) {
        double pts = p->buffered->pts;
        if (pts != QV_NOPTS_VALUE && next->pts != QV_NOPTS_VALUE && pts <= next->pts)
            p->buffered->pkt_duration = next->pts - pts;
        qv_pin_in_write(f->ppins[1], qv_make_frame(QV_FRAME_VIDEO, p->buffered));
    } else {
        qv_pin_out_request_data(f->ppins[0]);
    }
    p->buffered = next;
}

void frame_duration_reset(qv_filter *f)
{
    frame_duration_priv *p = (frame_duration_priv *)f->priv;
    free_and_clear(p->buffered);
}

const qv_filter_info filter_frame_duration = {
    .name = "frame_duration",
    .priv_size = sizeof(frame_duration_priv),
    .destroy = frame_duration_reset,
    .process = frame_duration_process,
    .reset = frame_duration_reset,
};

}  // namespace

qv_filter *qv_compute_frame_duration_create(qv_filter *parent)
{
    qv_filter *f = qv_filter_create(parent, &filter_frame_duration);
    if (!f)
        return nullptr;
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    return f;
}
