// Demux packets: constructors and their limits, attributes, shortening,
// side data, the memory estimate and the packet pool.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/hdr_dynamic_metadata.h>
#include <libavutil/intreadwrite.h>
}

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "ta/ta.h"

namespace {

struct PoolEnv {
    qov_global *global = ta_xnew(nullptr, qov_global);
    demux_packet_pool *pool;
    PoolEnv()
    {
        global->log = qv_null_log;
        demux_packet_pool_init(global);
        pool = demux_packet_pool_get(global);
    }
    ~PoolEnv() { ta_free(global); }
};

void expect_fresh(const demux_packet *dp)
{
    EXPECT_EQ(dp->pts, QV_NOPTS_VALUE);
    EXPECT_EQ(dp->dts, QV_NOPTS_VALUE);
    EXPECT_EQ(dp->clip_start, QV_NOPTS_VALUE);
    EXPECT_EQ(dp->clip_end, QV_NOPTS_VALUE);
    EXPECT_EQ(dp->duration, -1.0);
    EXPECT_EQ(dp->pos, -1);
    EXPECT_EQ(dp->stream, -1);
    EXPECT_EQ(dp->sub_state, -1);
    EXPECT_FALSE(dp->keyframe);
    EXPECT_FALSE(dp->is_cached);
    EXPECT_FALSE(dp->from_segment);
    EXPECT_EQ(dp->next, nullptr);
    EXPECT_EQ(dp->queue_offset, 0u);
    ASSERT_NE(dp->avpacket, nullptr);
    EXPECT_EQ(dp->buffer, dp->avpacket->data);
    EXPECT_EQ(dp->len, (size_t)dp->avpacket->size);
}

bool padding_is_zero(const demux_packet *dp)
{
    for (int i = 0; i < DEMUX_PACKET_PADDING; i++) {
        if (dp->buffer[dp->len + i])
            return false;
    }
    return true;
}

// An AVPacket that claims `size` bytes over a small real buffer: referencing
// it must not touch the payload, so sizes near the limits cost no memory.
AVPacket *claimed_size_packet(int size)
{
    AVPacket *pkt = av_packet_alloc();
    av_new_packet(pkt, 16);
    pkt->size = size;
    return pkt;
}

TEST(DemuxPacket, ConstructorsStartFreshAndHoldTheirPayload)
{
    const char bytes[] = "payload";
    demux_packet *a = new_demux_packet(nullptr, 100);
    demux_packet *b = new_demux_packet_from(nullptr, bytes, sizeof(bytes));
    AVBufferRef *buf = av_buffer_alloc(40);
    demux_packet *c = new_demux_packet_from_buf(nullptr, buf);
    for (demux_packet *dp : {a, b, c}) {
        ASSERT_NE(dp, nullptr);
        expect_fresh(dp);
    }
    EXPECT_EQ(a->len, 100u);
    EXPECT_TRUE(padding_is_zero(a));
    EXPECT_EQ(b->len, sizeof(bytes));
    EXPECT_EQ(memcmp(b->buffer, bytes, sizeof(bytes)), 0);
    EXPECT_EQ(c->buffer, buf->data) << "a buffer is referenced, not copied";
    EXPECT_EQ(c->len, 40u);
    EXPECT_EQ(new_demux_packet_from_buf(nullptr, nullptr), nullptr);
    av_buffer_unref(&buf);
    for (demux_packet *dp : {a, b, c})
        free_demux_packet(dp);
}

TEST(DemuxPacket, SizeLimits)
{
    EXPECT_EQ(new_demux_packet(nullptr, (size_t)1 << 31), nullptr);
    EXPECT_EQ(new_demux_packet(nullptr, SIZE_MAX), nullptr);

    // Referenced payloads: 10^9 bytes are accepted (without a copy), one more is not.
    AVPacket *ok = claimed_size_packet(1000000000);
    AVPacket *big = claimed_size_packet(1000000001);
    demux_packet *ref = new_demux_packet_from_avpacket(nullptr, ok);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->len, 1000000000u);
    EXPECT_EQ(ref->buffer, ok->data);
    EXPECT_EQ(new_demux_packet_from_avpacket(nullptr, big), nullptr);

    demux_packet *copy = demux_copy_packet(nullptr, ref);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->len, 1000000000u);
    ref->avpacket->size = 1000000001;
    EXPECT_EQ(demux_copy_packet(nullptr, ref), nullptr);
    ref->avpacket->size = 16;

    for (AVPacket *p : {ok, big}) {
        p->size = 16;
        av_packet_free(&p);
    }
    copy->avpacket->size = 16;
    free_demux_packet(ref);
    free_demux_packet(copy);
}

TEST(DemuxPacket, AvpacketWithoutDataGetsAZeroedBuffer)
{
    AVPacket *empty = av_packet_alloc();
    empty->size = 32;
    demux_packet *dp = new_demux_packet_from_avpacket(nullptr, empty);
    ASSERT_NE(dp, nullptr);
    EXPECT_EQ(dp->len, 32u);
    EXPECT_NE(dp->buffer, nullptr);
    EXPECT_TRUE(padding_is_zero(dp));
    empty->size = 0;
    av_packet_free(&empty);
    free_demux_packet(dp);
}

TEST(DemuxPacket, CopyTakesAttributesButNotQueueOrSubtitleState)
{
    demux_packet *src = new_demux_packet_from(nullptr, "abc", 3);
    src->pts = 1.5;
    src->dts = 1.25;
    src->duration = 0.04;
    src->pos = 4096;
    src->stream = 2;
    src->keyframe = true;
    src->backward_restart = true;
    src->backward_preroll = true;
    src->from_segment = true;
    src->clip_start = 1.0;
    src->clip_end = 9.0;
    src->sub_state = 1;
    src->seen = true;
    src->queue_offset = 777;
    av_packet_new_side_data(src->avpacket, AV_PKT_DATA_SKIP_SAMPLES, 10);

    demux_packet *dst = demux_copy_packet(nullptr, src);
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(dst->pts, 1.5);
    EXPECT_EQ(dst->dts, 1.25);
    EXPECT_EQ(dst->duration, 0.04);
    EXPECT_EQ(dst->pos, 4096);
    EXPECT_EQ(dst->stream, 2);
    EXPECT_TRUE(dst->keyframe);
    EXPECT_TRUE(dst->backward_restart);
    EXPECT_TRUE(dst->backward_preroll);
    EXPECT_TRUE(dst->from_segment);
    EXPECT_EQ(dst->clip_start, 1.0);
    EXPECT_EQ(dst->clip_end, 9.0);
    EXPECT_EQ(dst->sub_state, -1);
    EXPECT_FALSE(dst->seen);
    EXPECT_EQ(dst->queue_offset, 0u);
    EXPECT_EQ(dst->buffer, src->buffer) << "payload shared by reference";
    EXPECT_EQ(dst->avpacket->side_data_elems, 1) << "side data travels with the packet";
    free_demux_packet(src);
    free_demux_packet(dst);
}

TEST(DemuxPacket, ShortenRestoresPaddingAndNeverGrows)
{
    demux_packet *dp = new_demux_packet(nullptr, 100);
    memset(dp->buffer, 0xAB, 100 + DEMUX_PACKET_PADDING);
    demux_packet_shorten(dp, 100);
    EXPECT_EQ(dp->len, 100u);
    EXPECT_TRUE(padding_is_zero(dp));
    EXPECT_EQ(dp->buffer[99], 0xAB);

    demux_packet_shorten(dp, 10);
    EXPECT_EQ(dp->len, 10u);
    EXPECT_EQ(dp->avpacket->size, 10);
    EXPECT_TRUE(padding_is_zero(dp));
    EXPECT_EQ(dp->buffer[9], 0xAB);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(demux_packet_shorten(dp, 11), "len <= dp->len");
    free_demux_packet(dp);
}

TEST(DemuxPacket, UnrefKeepsAttributes)
{
    demux_packet *dp = new_demux_packet(nullptr, 10);
    dp->pts = 3.0;
    dp->is_wrapped_avframe = false;
    demux_packet_unref_contents(dp);
    EXPECT_EQ(dp->buffer, nullptr);
    EXPECT_EQ(dp->len, 0u);
    EXPECT_EQ(dp->pts, 3.0);
    free_demux_packet(dp);
}

TEST(DemuxPacket, SkipSamplesSideData)
{
    demux_packet bare = {};
    EXPECT_EQ(demux_packet_set_padding(&bare, 0, 0), 0) << "nothing to add needs no AVPacket";
    EXPECT_EQ(demux_packet_set_padding(&bare, 1, 0), -1);

    demux_packet *dp = new_demux_packet(nullptr, 4);
    EXPECT_EQ(demux_packet_set_padding(dp, 0, 0), 0);
    EXPECT_EQ(dp->avpacket->side_data_elems, 0);
    EXPECT_EQ(demux_packet_set_padding(dp, 1024, 0x01020304), 0);
    size_t size = 0;
    uint8_t *sd = av_packet_get_side_data(dp->avpacket, AV_PKT_DATA_SKIP_SAMPLES, &size);
    ASSERT_NE(sd, nullptr);
    const uint8_t want[10] = {0x00, 0x04, 0, 0, 0x04, 0x03, 0x02, 0x01, 0, 0};
    ASSERT_EQ(size, 10u);
    EXPECT_EQ(memcmp(sd, want, 10), 0);
    free_demux_packet(dp);
}

// An HDR10+ message: one window, maximum luminance 400 cd/m2 (4,000,000 in
// units of 1/10000), no peak tables, maxscl 0.5/0.25/0.125, average 0.1,
// no percentiles, fraction 0.002, tone mapping with knee 0.25/0.5 and one
// anchor 0.75, no saturation mapping.
std::vector<uint8_t> hdr10_plus_message()
{
    std::vector<uint8_t> out = {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04};
    uint64_t acc = 0;
    int nbits = 0;
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; i--) {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++nbits == 8) {
                out.push_back((uint8_t)acc);
                acc = 0;
                nbits = 0;
            }
        }
    };
    put(1, 8);        // application_version
    put(1, 2);        // num_windows
    put(4000000, 27); // targeted_system_display_maximum_luminance
    put(0, 1);
    put(50000, 17), put(25000, 17), put(12500, 17);
    put(10000, 17);
    put(0, 4);        // no percentiles
    put(2, 10);       // fraction_bright_pixels
    put(0, 1);        // mastering display flag
    put(1, 1);        // tone_mapping_flag
    put(1024, 12), put(2048, 12);
    put(1, 4), put(767, 10);
    put(0, 1);        // color_saturation_mapping_flag
    if (nbits)
        put(0, 8 - nbits);
    return out;
}

TEST(DemuxPacket, BlockAdditions)
{
    demux_packet bare = {};
    EXPECT_EQ(demux_packet_add_blockadditional(&bare, 1, "x", 1), -1);

    demux_packet *dp = new_demux_packet(nullptr, 4);
    // Id 4 without the HDR10+ prefix stays a plain block addition.
    const uint8_t other[] = {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x05, 0x77};
    ASSERT_EQ(demux_packet_add_blockadditional(dp, 4, other, sizeof(other)), 0);
    size_t size = 0;
    uint8_t *sd = av_packet_get_side_data(dp->avpacket, AV_PKT_DATA_MATROSKA_BLOCKADDITIONAL, &size);
    ASSERT_NE(sd, nullptr);
    ASSERT_EQ(size, sizeof(other) + 8);
    EXPECT_EQ(AV_RB64(sd), 4u);
    EXPECT_EQ(memcmp(sd + 8, other, sizeof(other)), 0);

    std::vector<uint8_t> msg = hdr10_plus_message();
    ASSERT_EQ(demux_packet_add_blockadditional(dp, 4, msg.data(), msg.size()), 0);
    sd = av_packet_get_side_data(dp->avpacket, AV_PKT_DATA_DYNAMIC_HDR10_PLUS, &size);
    ASSERT_NE(sd, nullptr);
    const AVDynamicHDRPlus *hdr = (const AVDynamicHDRPlus *)sd;
    EXPECT_EQ(hdr->application_version, 1);
    EXPECT_EQ(hdr->num_windows, 1);
    EXPECT_DOUBLE_EQ(av_q2d(hdr->targeted_system_display_maximum_luminance), 400.0);
    EXPECT_DOUBLE_EQ(av_q2d(hdr->params[0].maxscl[1]), 0.25);
    EXPECT_DOUBLE_EQ(av_q2d(hdr->params[0].fraction_bright_pixels), 0.002);
    EXPECT_EQ(hdr->params[0].tone_mapping_flag, 1);
    EXPECT_EQ(hdr->params[0].knee_point_y.num, 2048);
    EXPECT_EQ(hdr->params[0].num_bezier_curve_anchors, 1);
    EXPECT_EQ(hdr->params[0].bezier_curve_anchors[0].num, 767);

    // A cut message is refused and leaves no side data behind.
    demux_packet *cut = new_demux_packet(nullptr, 4);
    EXPECT_EQ(demux_packet_add_blockadditional(cut, 4, msg.data(), 12), -1);
    EXPECT_EQ(demux_packet_add_blockadditional(cut, 4, msg.data(), 6), -1);
    EXPECT_EQ(cut->avpacket->side_data_elems, 0);
    free_demux_packet(cut);
    free_demux_packet(dp);
}

TEST(DemuxPacket, MemoryEstimate)
{
    demux_packet bare = {};
    EXPECT_EQ(demux_packet_estimate_total_size(&bare), 272u);

    demux_packet *dp = new_demux_packet(nullptr, 100);
    EXPECT_EQ(demux_packet_estimate_total_size(dp), 272u + 112 + 272);
    demux_packet_set_padding(dp, 1, 1);                 // 10 bytes -> 16
    demux_packet_add_blockadditional(dp, 1, "abcdefgh", 8); // 16 bytes -> 16
    EXPECT_EQ(demux_packet_estimate_total_size(dp), 272u + 112 + 272 + 48 + 16 + 16);
    free_demux_packet(dp);
}

TEST(DemuxPacketPool, RecyclesRecordAndAvpacket)
{
    PoolEnv env;
    EXPECT_EQ(demux_packet_pool_pop(env.pool), nullptr);
    demux_packet *dp = new_demux_packet(env.pool, 50);
    ASSERT_NE(dp, nullptr);
    dp->pts = 7;
    dp->stream = 3;
    dp->keyframe = true;
    demux_packet_set_padding(dp, 5, 5);
    ta_xnew(dp, int);  // something hanging under the packet
    demux_packet *old = dp;
    AVPacket *old_av = dp->avpacket;
    demux_packet_pool_push(env.pool, dp);

    demux_packet *again = new_demux_packet(env.pool, 8);
    EXPECT_EQ(again, old);
    EXPECT_EQ(again->avpacket, old_av);
    expect_fresh(again);
    EXPECT_EQ(again->len, 8u);
    EXPECT_EQ(again->avpacket->side_data_elems, 0);
    EXPECT_EQ(demux_packet_pool_pop(env.pool), nullptr);
    free_demux_packet(again);
}

TEST(DemuxPacketPool, PrependChainAndClear)
{
    PoolEnv env;
    demux_packet *p[3];
    for (int i = 0; i < 3; i++)
        p[i] = new_demux_packet(env.pool, 4);
    p[0]->next = p[1];
    p[1]->next = p[2];
    demux_packet *pushed = new_demux_packet(env.pool, 4);
    demux_packet_pool_push(env.pool, pushed);
    demux_packet_pool_prepend(env.pool, p[0], p[2]);
    EXPECT_EQ(demux_packet_pool_pop(env.pool), p[0]);
    EXPECT_EQ(demux_packet_pool_pop(env.pool), p[1]);
    EXPECT_EQ(demux_packet_pool_pop(env.pool), p[2]);
    EXPECT_EQ(demux_packet_pool_pop(env.pool), pushed);
    demux_packet_pool_push(env.pool, nullptr);
    for (demux_packet *dp : {p[0], p[1], p[2]})
        demux_packet_pool_push(env.pool, dp);
    demux_packet_pool_push(env.pool, pushed);
    demux_packet_pool_clear(env.pool);
    EXPECT_EQ(demux_packet_pool_pop(env.pool), nullptr);
    // Packets left in the pool are freed with it (the leak checker watches).
    demux_packet_pool_push(env.pool, new_demux_packet(env.pool, 4));
}

TEST(DemuxPacketPool, SecondPoolIsRefused)
{
    PoolEnv env;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(demux_packet_pool_init(env.global), "packet_pool");
}

// A producer makes packets from the pool and hands them over; a consumer
// frees them back into the pool one by one and in chains.
TEST(DemuxPacketPool, FreeListAcrossThreads)
{
    PoolEnv env;
    const int count = 20000;
    std::vector<demux_packet *> slots(count);
    std::atomic<int> produced{0};
    std::thread producer([&] {
        for (int i = 0; i < count; i++) {
            demux_packet *dp = new_demux_packet(env.pool, 16 + i % 64);
            dp->pts = i;
            dp->buffer[0] = (uint8_t)i;
            slots[i] = dp;
            produced.store(i + 1, std::memory_order_release);
        }
    });
    int consumed = 0;
    long bad = 0;
    while (consumed < count) {
        int avail = produced.load(std::memory_order_acquire);
        if (avail - consumed >= 2) {
            demux_packet *a = slots[consumed], *b = slots[consumed + 1];
            bad += a->pts != consumed || a->buffer[0] != (uint8_t)consumed;
            bad += b->pts != consumed + 1 || b->buffer[0] != (uint8_t)(consumed + 1);
            a->next = b;
            b->next = nullptr;
            demux_packet_pool_prepend(env.pool, a, b);
            consumed += 2;
        } else if (avail > consumed) {
            demux_packet *a = slots[consumed];
            bad += a->pts != consumed;
            demux_packet_pool_push(env.pool, a);
            consumed++;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
