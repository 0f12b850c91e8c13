// Frames: the per-type table, references, timestamps, sizes and the
// conversion to and from libavutil frames.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "filters/test/graph_fixture.h"

namespace qov_test {
namespace {

TEST(Frame, TypeTable)
{
    struct Row {
        int type;
        const char *name;
        bool is_data, is_signaling;
    };
    const Row rows[] = {
        {QV_FRAME_NONE, "none", false, false},   {QV_FRAME_VIDEO, "video", true, false},
        {QV_FRAME_AUDIO, "audio", true, false},  {QV_FRAME_PACKET, "packet", true, false},
        {QV_FRAME_EOF, "eof", false, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(qv_frame_type_str(r.type), r.name);
        qv_frame f = {r.type, nullptr};
        EXPECT_EQ(qv_frame_is_data(f), r.is_data);
        EXPECT_EQ(qv_frame_is_signaling(f), r.is_signaling);
    }
}

TEST(Frame, SignalFramesHaveNoPayloadTimeOrSize)
{
    qv_frame eof = QV_EOF_FRAME;
    EXPECT_EQ(qv_frame_get_pts(eof), QV_NOPTS_VALUE);
    qv_frame_set_pts(eof, 3);
    EXPECT_EQ(qv_frame_get_pts(eof), QV_NOPTS_VALUE);
    EXPECT_EQ(qv_frame_approx_size(eof), 0);
    qv_frame ref = qv_frame_ref(eof);
    EXPECT_EQ(ref.type, QV_FRAME_EOF);
    EXPECT_EQ(ref.data, nullptr);
    qv_frame_unref(&ref);
    EXPECT_EQ(ref.type, QV_FRAME_NONE);
    qv_frame_unref(&ref);  // twice is harmless
    qv_frame_unref(nullptr);
    EXPECT_EQ(qv_frame_to_av(eof, nullptr), nullptr);
}

TEST(Frame, DataFramesAreReferencedTimedAndSized)
{
    qv_frame video = video_frame(1.5);
    qv_frame audio = qv_make_frame(QV_FRAME_AUDIO, counting_aframe(480, 0, 2.0));
    for (qv_frame f : {video, audio}) {
        SCOPED_TRACE(qv_frame_type_str(f.type));
        qv_frame ref = qv_frame_ref(f);
        ASSERT_EQ(ref.type, f.type);
        EXPECT_NE(ref.data, f.data);
        qv_frame_set_pts(ref, 7.25);
        EXPECT_EQ(qv_frame_get_pts(ref), 7.25);
        EXPECT_NE(qv_frame_get_pts(f), 7.25);  // the new reference has its own attributes
        EXPECT_GT(qv_frame_approx_size(f), 0);
        qv_frame_unref(&ref);
    }
    EXPECT_GE(qv_frame_approx_size(audio), 480 * 2 * 4);
    qv_frame_unref(&video);
    qv_frame_unref(&audio);
}

TEST(Frame, AvConversionCarriesThePtsInTheTimebase)
{
    AVRational tb = {1, 90000};
    qv_frame video = video_frame(1.5);
    AVFrame *av = qv_frame_to_av(video, &tb);
    ASSERT_TRUE(av);
    EXPECT_EQ(av->pts, 135000);
    qv_frame back = qv_frame_from_av(QV_FRAME_VIDEO, av, &tb);
    ASSERT_EQ(back.type, QV_FRAME_VIDEO);
    EXPECT_DOUBLE_EQ(qv_frame_get_pts(back), 1.5);
    qv_frame_unref(&back);
    av_frame_free(&av);

    // No timebase, or a degenerate one, counts as microseconds; no pts
    // becomes libavutil's no-timestamp value and back.
    AVRational bad = {0, 1};
    qv_frame audio = qv_make_frame(QV_FRAME_AUDIO, counting_aframe(64, 0, 0.25));
    for (AVRational *t : {(AVRational *)nullptr, &bad}) {
        av = qv_frame_to_av(audio, t);
        ASSERT_TRUE(av);
        EXPECT_EQ(av->pts, 250000);
        av_frame_free(&av);
    }
    qv_frame_set_pts(audio, QV_NOPTS_VALUE);
    av = qv_frame_to_av(audio, &tb);
    ASSERT_TRUE(av);
    EXPECT_EQ(av->pts, AV_NOPTS_VALUE);
    back = qv_frame_from_av(QV_FRAME_AUDIO, av, &tb);
    ASSERT_EQ(back.type, QV_FRAME_AUDIO);
    EXPECT_EQ(qv_frame_get_pts(back), QV_NOPTS_VALUE);
    EXPECT_EQ(qv_aframe_get_size((qv_aframe *)back.data), 64);
    qv_frame_unref(&back);
    // Types without a libavutil form give none.
    EXPECT_EQ(qv_frame_from_av(QV_FRAME_EOF, av, &tb).type, QV_FRAME_NONE);
    EXPECT_EQ(qv_frame_from_av(QV_FRAME_PACKET, av, &tb).type, QV_FRAME_NONE);
    av_frame_free(&av);
    qv_frame_unref(&video);
    qv_frame_unref(&audio);
}

TEST(Frame, PacketFramesAreCopiedButNeitherTimedNorSized)
{
    demux_packet *dp = new_demux_packet_from(nullptr, "abcd", 4);
    ASSERT_TRUE(dp);
    dp->pts = 2.0;
    qv_frame f = qv_make_frame(QV_FRAME_PACKET, dp);
    EXPECT_EQ(qv_frame_get_pts(f), QV_NOPTS_VALUE);
    qv_frame_set_pts(f, 5.0);
    EXPECT_EQ(dp->pts, 2.0);
    EXPECT_EQ(qv_frame_approx_size(f), 0);  // packets count towards no byte limit
    EXPECT_EQ(qv_frame_to_av(f, nullptr), nullptr);
    qv_frame ref = qv_frame_ref(f);
    ASSERT_EQ(ref.type, QV_FRAME_PACKET);
    demux_packet *copy = (demux_packet *)ref.data;
    ASSERT_NE(copy, dp);
    EXPECT_EQ(copy->len, 4u);
    EXPECT_EQ(memcmp(copy->buffer, "abcd", 4), 0);
    EXPECT_EQ(copy->pts, 2.0);
    qv_frame_unref(&ref);
    qv_frame_unref(&f);
}

TEST(Frame, FiltersUseTheInstancesPacketPool)
{
    Graph g;
    EXPECT_EQ(g.root->packet_pool, nullptr);  // this instance has none
    qov_global *global = ta_xnew(nullptr, qov_global);  // the pool lives under it
    global->log = g.log.global.log;
    demux_packet_pool_init(global);
    qv_filter *root = qv_filter_create_root(global);
    Probe probe{.tag = "child"};
    qv_filter *child = make_probe(root, &probe);
    EXPECT_NE(root->packet_pool, nullptr);
    EXPECT_EQ(child->packet_pool, root->packet_pool);
    EXPECT_EQ(child->global, global);
    ta_free(root);
    ta_free(global);
}

}  // namespace
}  // namespace qov_test
