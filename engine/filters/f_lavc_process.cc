// The send/receive step shared by the libavcodec decoder filters.
extern "C" {
#include <libavutil/error.h>
}

#include "common/msg.h"
#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "filters/f_decoder_wrapper.h"
#include "filters/filter_internal.h"

// Sends what pin 0 holds to the decoder, or passes the end of stream on
// when nothing was sent since the last one.
static void feed(qv_filter *f, lavc_process_state *state, int (*send)(qv_filter *f, demux_packet *pkt))
{
    qv_frame frame = qv_pin_out_read(f->ppins[0]);
    if (frame.type == QV_FRAME_NONE)
        return;
    if (frame.type == QV_FRAME_EOF && !state->fed_any) {
        qv_pin_in_write(f->ppins[1], QV_EOF_FRAME);
        return;
    }
    if (frame.type != QV_FRAME_EOF && frame.type != QV_FRAME_PACKET) {
        QV_ERR(f->log, "unexpected frame type\n");
        qv_frame_unref(&frame);
        qv_filter_internal_mark_failed(f);
        return;
    }
    demux_packet *pkt = frame.type == QV_FRAME_PACKET ? (demux_packet *)frame.data : nullptr;
    if (send(f, pkt) == AVERROR(EAGAIN)) {
        QV_WARN(f->log, "could not consume packet\n");
        qv_pin_out_unread(f->ppins[0], frame);
        qv_filter_wakeup(f);
        return;
    }
    state->fed_any = true;
    if (pkt) {
        if (f->packet_pool) {
            demux_packet_unref_contents(pkt);
            demux_packet_pool_push(f->packet_pool, pkt);
        } else {
            free_demux_packet(pkt);
        }
    }
    qv_filter_internal_mark_progress(f);
}

void lavc_process(qv_filter *f, lavc_process_state *state, int (*send)(qv_filter *f, demux_packet *pkt),
                  int (*receive)(qv_filter *f, qv_frame *res))
{
    if (!qv_pin_in_needs_data(f->ppins[1]))
        return;
    qv_frame frame = {};
    int r = receive(f, &frame);
    if (frame.type != QV_FRAME_NONE) {
        state->eof_sent = false;
        qv_pin_in_write(f->ppins[1], frame);
    } else if (r == AVERROR(EAGAIN)) {
        feed(f, state, send);
    } else if (r == AVERROR_EOF) {
        if (!state->eof_sent)
            qv_pin_in_write(f->ppins[1], QV_EOF_FRAME);
        state->eof_sent = true;
        state->fed_any = false;
    } else {
        qv_filter_internal_mark_progress(f);
    }
}
