// The memory estimate of a packet, which the demuxer's byte budgets count.
#include "demux/packet.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
}

#include "misc/qv_assert.h"

// The record and its allocator header.
static const size_t PACKET_RECORD_COST = 272;
// The AVPacket and its buffer bookkeeping.
static const size_t AVPACKET_COST = 272;

static size_t round16(size_t x)
{
    return (x + 15) & ~(size_t)15;
}

static size_t wrapped_frame_size(const AVFrame *frame)
{
    size_t size = 0;
    if (frame->hw_frames_ctx) {
        const AVHWFramesContext *hwctx = (const AVHWFramesContext *)frame->hw_frames_ctx->data;
        int r = av_image_get_buffer_size(hwctx->sw_format, hwctx->width, hwctx->height, 16);
        qv_assert(r >= 0);
        size += round16(r);
    }
    for (int n = 0; n < AV_NUM_DATA_POINTERS && frame->buf[n]; n++)
        size += round16(frame->buf[n]->size);
    size += round16(sizeof(AVBufferRef *) * frame->nb_extended_buf);
    for (int n = 0; n < frame->nb_extended_buf; n++)
        size += round16(frame->extended_buf[n]->size) + 32;
    size += round16(sizeof(AVFrameSideData *) * frame->nb_side_data);
    for (int n = 0; n < frame->nb_side_data; n++)
        size += round16(frame->side_data[n]->size) + 48;
    return size;
}

size_t demux_packet_estimate_total_size(demux_packet *dp)
{
    size_t size = PACKET_RECORD_COST;
    if (dp->avpacket) {
        qv_assert(!dp->is_cached);
        size += round16(dp->len) + AVPACKET_COST;
        size += round16(24 * (size_t)dp->avpacket->side_data_elems);
        for (int n = 0; n < dp->avpacket->side_data_elems; n++)
            size += round16(dp->avpacket->side_data[n].size);
    }
    if (dp->is_wrapped_avframe) {
        qv_assert(dp->buffer);
        size += wrapped_frame_size((const AVFrame *)dp->buffer);
    }
    return size;
}
