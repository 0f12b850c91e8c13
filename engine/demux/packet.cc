#include "demux/packet.h"

#include <string.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/hdr_dynamic_metadata.h>
#include <libavutil/intreadwrite.h>
}

#include "common/common.h"
#include "common/compat/hdr_plus_t35.h"
#include "demux/packet_pool.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

// Largest payloads: own buffers stay below 2^31 bytes, referenced libav
// payloads at most 10^9 bytes.
static const size_t MAX_OWN_PAYLOAD = INT32_MAX;
static const int64_t MAX_LIBAV_PAYLOAD = 1000000000;

static void packet_destroy(void *ptr)
{
    demux_packet *dp = (demux_packet *)ptr;
    demux_packet_unref_contents(dp);
    av_packet_free(&dp->avpacket);
}

// A record with its initial values and an AVPacket, recycled from the pool
// when it has one. Never fails.
static demux_packet *packet_create(demux_packet_pool *pool)
{
    demux_packet *dp = pool ? demux_packet_pool_pop(pool) : nullptr;
    AVPacket *avpkt = nullptr;
    if (dp) {
        // A packet whose payload went to the on-disk cache has no AVPacket.
        avpkt = dp->avpacket;
        if (avpkt)
            av_packet_unref(avpkt);
        ta_free_children(dp);
    } else {
        dp = ta_xnew(nullptr, demux_packet);
        ta_set_destructor(dp, packet_destroy);
    }
    *dp = demux_packet{};
    dp->pts = dp->dts = QV_NOPTS_VALUE;
    dp->duration = -1.0;
    dp->pos = -1;
    dp->stream = -1;
    dp->clip_start = dp->clip_end = QV_NOPTS_VALUE;
    dp->sub_state = -1;
    dp->avpacket = avpkt ? avpkt : (AVPacket *)ta_oom_p(av_packet_alloc());
    return dp;
}

// Takes buffer and length from the AVPacket after a successful attach;
// frees the packet and gives null after a libav failure.
static demux_packet *packet_attached(demux_packet *dp, int av_result)
{
    if (av_result < 0) {
        free_demux_packet(dp);
        return nullptr;
    }
    dp->buffer = dp->avpacket->data;
    dp->len = dp->avpacket->size;
    return dp;
}

demux_packet *new_demux_packet(demux_packet_pool *pool, size_t len)
{
    if (len > MAX_OWN_PAYLOAD - 1)
        return nullptr;
    demux_packet *dp = packet_create(pool);
    return packet_attached(dp, av_new_packet(dp->avpacket, (int)len));
}

demux_packet *new_demux_packet_from(demux_packet_pool *pool, const void *data, size_t len)
{
    demux_packet *dp = new_demux_packet(pool, len);
    if (dp && len)
        memcpy(dp->buffer, data, len);
    return dp;
}

demux_packet *new_demux_packet_from_avpacket(demux_packet_pool *pool, AVPacket *avpkt)
{
    if (avpkt->size < 0 || avpkt->size > MAX_LIBAV_PAYLOAD)
        return nullptr;
    demux_packet *dp = packet_create(pool);
    int r = avpkt->data ? av_packet_ref(dp->avpacket, avpkt) : av_new_packet(dp->avpacket, avpkt->size);
    return packet_attached(dp, r);
}

demux_packet *new_demux_packet_from_buf(demux_packet_pool *pool, AVBufferRef *buf)
{
    if (!buf || buf->size > (size_t)MAX_LIBAV_PAYLOAD)
        return nullptr;
    demux_packet *dp = packet_create(pool);
    dp->avpacket->buf = av_buffer_ref(buf);
    if (!dp->avpacket->buf)
        return packet_attached(dp, AVERROR(ENOMEM));
    dp->avpacket->data = dp->avpacket->buf->data;
    dp->avpacket->size = (int)buf->size;
    return packet_attached(dp, 0);
}

demux_packet *demux_copy_packet(demux_packet_pool *pool, demux_packet *dp)
{
    demux_packet *n = dp->avpacket ? new_demux_packet_from_avpacket(pool, dp->avpacket)
                                   : new_demux_packet_from(pool, dp->buffer, dp->len);
    if (n)
        demux_packet_copy_attribs(n, dp);
    return n;
}

void demux_packet_copy_attribs(demux_packet *dst, demux_packet *src)
{
    dst->pts = src->pts;
    dst->dts = src->dts;
    dst->duration = src->duration;
    dst->pos = src->pos;
    dst->stream = src->stream;
    dst->keyframe = src->keyframe;
    dst->backward_restart = src->backward_restart;
    dst->backward_preroll = src->backward_preroll;
    dst->is_wrapped_avframe = src->is_wrapped_avframe;
    dst->from_segment = src->from_segment;
    dst->codec = src->codec;
    dst->clip_start = src->clip_start;
    dst->clip_end = src->clip_end;
}

void demux_packet_shorten(demux_packet *dp, size_t len)
{
    qv_assert(len <= dp->len);
    if (!dp->len)
        return;
    dp->len = len;
    if (dp->avpacket)
        dp->avpacket->size = (int)len;
    memset(dp->buffer + len, 0, DEMUX_PACKET_PADDING);
}

void demux_packet_unref_contents(demux_packet *dp)
{
    if (!dp->avpacket)
        return;
    qv_assert(!dp->is_cached);
    av_packet_unref(dp->avpacket);
    dp->buffer = nullptr;
    dp->len = 0;
    dp->is_wrapped_avframe = false;
}

void free_demux_packet(demux_packet *dp)
{
    ta_free(dp);
}

int demux_packet_set_padding(demux_packet *dp, int start, int end)
{
    if (!start && !end)
        return 0;
    if (!dp->avpacket)
        return -1;
    uint8_t *p = av_packet_new_side_data(dp->avpacket, AV_PKT_DATA_SKIP_SAMPLES, 10);
    if (!p)
        return -1;
    AV_WL32(p + 0, start);
    AV_WL32(p + 4, end);
    p[8] = p[9] = 0;
    return 0;
}

// ITU-T T.35 header of an HDR10+ message: United States, Samsung, provider
// oriented code 1, application identifier 4.
static const uint8_t hdr10_plus_t35_prefix[6] = {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04};

static int add_hdr10_plus(demux_packet *dp, const uint8_t *data, size_t size)
{
    size_t hdr_size = 0;
    AVDynamicHDRPlus *hdr = av_dynamic_hdr_plus_alloc(&hdr_size);
    if (!hdr)
        return -1;
    if (qv_dynamic_hdr_plus_from_t35(hdr, data, size) < 0 ||
        av_packet_add_side_data(dp->avpacket, AV_PKT_DATA_DYNAMIC_HDR10_PLUS, (uint8_t *)hdr, hdr_size) < 0) {
        av_free(hdr);
        return -1;
    }
    return 0;
}

int demux_packet_add_blockadditional(demux_packet *dp, uint64_t id, const void *data, size_t size)
{
    if (!dp->avpacket)
        return -1;
    const uint8_t *bytes = (const uint8_t *)data;
    if (id == 4 && size >= sizeof(hdr10_plus_t35_prefix) &&
        !memcmp(bytes, hdr10_plus_t35_prefix, sizeof(hdr10_plus_t35_prefix)))
        return add_hdr10_plus(dp, bytes + sizeof(hdr10_plus_t35_prefix), size - sizeof(hdr10_plus_t35_prefix));
    if (size > (size_t)INT32_MAX - 8)
        return -1;
    uint8_t *sd = av_packet_new_side_data(dp->avpacket, AV_PKT_DATA_MATROSKA_BLOCKADDITIONAL, size + 8);
    if (!sd)
        return -1;
    AV_WB64(sd, id);
    if (size)
        memcpy(sd + 8, data, size);
    return 0;
}
