// The demuxer input filter: reads one stream's packets from the demuxer
// without blocking and hands them on; the stream's wakeup wakes the filter.
#include "common/msg.h"
#include "demux/demux.h"
#include "demux/packet.h"
#include "demux/stheader.h"
#include "filters/f_decoder_wrapper.h"
#include "filters/filter_internal.h"

namespace {

struct demux_in_state {
    sh_stream *stream;
    bool eof_sent;
};

void wakeup(void *ctx)
{
    qv_filter_wakeup((qv_filter *)ctx);
}

void demux_process(qv_filter *f)
{
    demux_in_state *p = (demux_in_state *)f->priv;
    if (!qv_pin_in_needs_data(f->ppins[0]))
        return;
    demux_packet *pkt = nullptr;
    if (demux_read_packet_async(p->stream, &pkt) == 0)
        return;
    if (pkt) {
        if (p->eof_sent)
            QV_VERBOSE(f->log, "unset EOF on stream %d\n", p->stream->index);
        qv_pin_in_write(f->ppins[0], qv_make_frame(QV_FRAME_PACKET, pkt));
        p->eof_sent = false;
    } else if (!p->eof_sent) {
        qv_pin_in_write(f->ppins[0], QV_EOF_FRAME);
        p->eof_sent = true;
    }
}

void demux_reset(qv_filter *f)
{
    ((demux_in_state *)f->priv)->eof_sent = false;
}

void demux_destroy(qv_filter *f)
{
    demux_set_stream_wakeup_cb(((demux_in_state *)f->priv)->stream, nullptr, nullptr);
}

const qv_filter_info demux_filter = {
    .name = "demux_in",
    .priv_size = sizeof(demux_in_state),
    .destroy = demux_destroy,
    .process = demux_process,
    .reset = demux_reset,
};

}  // namespace

qv_filter *qv_demux_in_create(qv_filter *parent, sh_stream *src)
{
    qv_filter *f = qv_filter_create(parent, &demux_filter);
    if (!f)
        return nullptr;
    demux_in_state *p = (demux_in_state *)f->priv;
    p->stream = src;
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    demux_set_stream_wakeup_cb(src, wakeup, f);
    return f;
}
