// The utility filters: fixed-size audio re-cutting, frame durations, chains
// of filters and the sub-filter slot.
#include <gtest/gtest.h>
#include <math.h>

#include "filters/f_utils.h"
#include "filters/test/graph_fixture.h"

namespace qov_test {
namespace {

qv_aframe *aframe_of(qv_frame f)
{
    return f.type == QV_FRAME_AUDIO ? (qv_aframe *)f.data : nullptr;
}

// Audio through "fixed_aframe_size", read by the owner.
struct FixedSize {
    Graph g;
    Source src{g.root};
    qv_filter *fixed = nullptr;
    Reader r;
    // Input writes done when each output came out.
    std::vector<int> written_at;

    FixedSize(int samples, bool pad)
    {
        fixed = qv_fixed_aframe_size_create(g.root, samples, pad);
        qv_pin_connect(fixed->pins[0], src.out());
    }
    void read_all()
    {
        while (!r.eof && !r.stalled) {
            size_t before = r.frames.size();
            r.read_all(fixed->pins[1], 1);
            if (r.frames.size() > before)
                written_at.push_back(src.written);
        }
    }
    std::vector<int> sizes() const
    {
        std::vector<int> res;
        for (qv_frame f : r.frames)
            res.push_back(qv_aframe_get_size(aframe_of(f)));
        return res;
    }
    float sample(size_t frame, int n) const
    {
        return ((const float *)qv_aframe_get_data_ro(aframe_of(r.frames[frame]))[0])[2 * n];
    }
};

TEST(FixedAframeSize, RefusesSizesBelowOne)
{
    Graph g;
    EXPECT_EQ(qv_fixed_aframe_size_create(g.root, 0, true), nullptr);
    EXPECT_EQ(qv_fixed_aframe_size_create(g.root, -1536, false), nullptr);
}

TEST(FixedAframeSize, RecutsTo1536PaddingOrCuttingTheLastFrame)
{
    for (bool pad : {true, false}) {
        SCOPED_TRACE(pad ? "pad" : "cut");
        FixedSize t(1536, pad);
        // 4 x 1024 + 100 samples: two full frames, then 1124 samples.
        for (int n = 0; n < 4; n++)
            t.src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(1024, n * 1024, n * 1024 / 48000.0)));
        t.src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(100, 4096, 4096 / 48000.0)));
        t.src.push(QV_EOF_FRAME);
        t.read_all();
        ASSERT_TRUE(t.r.eof);
        EXPECT_EQ(t.sizes(), (std::vector<int>{1536, 1536, pad ? 1536 : 1124}));
        // The first output needs the second input (1024 + 512); the rest of
        // the second input starts the next one.
        EXPECT_EQ(t.written_at, (std::vector<int>{2, 3, 6}));
        EXPECT_EQ(t.sample(0, 0), 0);
        EXPECT_EQ(t.sample(0, 1535), 1535);
        EXPECT_EQ(t.sample(1, 0), 1536);
        EXPECT_EQ(t.sample(2, 1123), 4195);
        if (pad) {
            EXPECT_EQ(t.sample(2, 1124), 0);  // silence
        }
        EXPECT_DOUBLE_EQ(qv_aframe_get_pts(aframe_of(t.r.frames[1])), 1536 / 48000.0);
        EXPECT_DOUBLE_EQ(qv_aframe_get_pts(aframe_of(t.r.frames[2])), 3072 / 48000.0);
    }
}

TEST(FixedAframeSize, FormatChangeFinishesThePartialFrameFirst)
{
    FixedSize t(1536, false);
    t.src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(1024, 0, 0)));
    t.src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(2000, 0, 1, AF_FORMAT_S16)));
    t.src.push(QV_EOF_FRAME);
    t.read_all();
    ASSERT_TRUE(t.r.eof);
    EXPECT_EQ(t.sizes(), (std::vector<int>{1024, 1536, 464}));
    EXPECT_EQ(qv_aframe_get_format(aframe_of(t.r.frames[0])), AF_FORMAT_FLOAT);
    EXPECT_EQ(qv_aframe_get_format(aframe_of(t.r.frames[1])), AF_FORMAT_S16);
    EXPECT_EQ(qv_aframe_get_format(aframe_of(t.r.frames[2])), AF_FORMAT_S16);
}

TEST(FixedAframeSize, EmptyInputFramesAreDroppedSoTheEndArrives)
{
    // An empty frame first, then the end of stream: nothing but the EOF.
    {
        FixedSize t(1536, true);
        t.src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(0, 0, 0)));
        t.src.push(QV_EOF_FRAME);
        t.read_all();
        EXPECT_TRUE(t.r.eof);
        EXPECT_FALSE(t.r.stalled);
        EXPECT_TRUE(t.r.frames.empty());
    }
    // Empty frames between samples change nothing.
    {
        FixedSize t(1536, false);
        t.src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(0, 0, 0)));
        t.src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(1000, 0, 0)));
        t.src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(0, 0, 0, AF_FORMAT_S16)));
        t.src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(1000, 1000, 1000 / 48000.0)));
        t.src.push(QV_EOF_FRAME);
        t.read_all();
        ASSERT_TRUE(t.r.eof);
        EXPECT_EQ(t.sizes(), (std::vector<int>{1536, 464}));
        EXPECT_EQ(t.sample(1, 0), 1536);
    }
}

TEST(FixedAframeSize, OtherFrameTypesFailTheFilter)
{
    FixedSize t(1536, true);
    t.src.push(video_frame(0));
    t.g.log.lines();
    t.read_all();
    EXPECT_TRUE(t.r.stalled);
    EXPECT_TRUE(qv_filter_has_failed(t.fixed));
    EXPECT_TRUE(qv_filter_has_failed(t.g.root));
    EXPECT_EQ(t.g.log.lines(), (std::vector<std::string>{"error [fixed_aframe_size] unsupported frame type\n"}));
}

TEST(FrameDuration, EachFrameLeavesOneLateWithTheDistanceToTheNext)
{
    Graph g;
    Source src(g.root);
    qv_filter *dur = qv_compute_frame_duration_create(g.root);
    qv_pin_connect(dur->pins[0], src.out());
    // pts: 0, 0.04, 0.1, then an earlier one, one without pts, one more.
    for (double pts : {0.0, 0.04, 0.1, 0.05, QV_NOPTS_VALUE, 0.2})
        src.push(video_frame(pts));
    src.push(QV_EOF_FRAME);
    std::vector<int> written_at;
    Reader r;
    while (!r.eof && !r.stalled) {
        size_t before = r.frames.size();
        r.read_all(dur->pins[1], 1);
        if (r.frames.size() > before)
            written_at.push_back(src.written);
    }
    ASSERT_TRUE(r.eof);
    ASSERT_EQ(r.frames.size(), 6u);
    EXPECT_EQ(written_at, (std::vector<int>{2, 3, 4, 5, 6, 7}));
    std::vector<double> durations;
    for (qv_frame f : r.frames)
        durations.push_back(((qv_image *)f.data)->pkt_duration);
    // No duration before an earlier or missing pts, none after a missing
    // one, none for the last frame.
    EXPECT_NEAR(durations[0], 0.04, 1e-12);
    EXPECT_NEAR(durations[1], 0.06, 1e-12);
    EXPECT_EQ(durations[2], 0);
    EXPECT_EQ(durations[3], 0);
    EXPECT_EQ(durations[4], 0);
    EXPECT_EQ(durations[5], 0);
    EXPECT_EQ(frame_pts(r.frames[3]), 0.05);
}

TEST(ChainFilters, JoinsFiltersInOrderSkippingAbsentOnes)
{
    Graph g;
    std::vector<std::string> trace;
    Source src(g.root);
    qv_filter *nop1 = qv_bidir_nop_filter_create(g.root);
    qv_filter *nop2 = qv_bidir_nop_filter_create(g.root);
    Probe sink_probe{.tag = "sink", .trace = &trace};
    Reader r;
    sink_probe.on_process = [&](qv_filter *f) {
        while (true) {
            qv_frame fr = qv_pin_out_read(f->ppins[0]);
            if (!fr.type)
                break;
            r.frames.push_back(fr);
        }
    };
    qv_filter *sink = make_probe(g.root, &sink_probe, {QV_PIN_IN});
    qv_filter *list[] = {nop1, nullptr, nop2};
    qv_chain_filters(src.out(), sink->pins[0], list, 3);
    for (double pts : {1.0, 2.0, 3.0})
        src.push(video_frame(pts));
    for (int n = 0; n < 3; n++)
        qv_filter_graph_run(g.root);
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(frame_pts(r.frames[2]), 3.0);
    EXPECT_FALSE(qv_pin_is_connected(nop1->pins[0]) && qv_pin_get_manual_connection(nop1->pins[0]));

    // Without filters the source is joined to the destination directly.
    qv_chain_filters(src.out(), sink->pins[0], nullptr, 0);
    src.push(video_frame(4));
    qv_filter_graph_run(g.root);
    ASSERT_EQ(r.frames.size(), 4u);
    EXPECT_EQ(frame_pts(r.frames[3]), 4.0);
}

// A filter that runs "frame_duration" as its sub-filter until asked to drain
// it, then passes frames on directly.
struct SubfilterOwner {
    qv_subfilter sub;
    bool drain = false;
};

const qv_filter_info subfilter_owner_info = {
    .name = "owner",
    .priv_size = sizeof(SubfilterOwner *),
    .process =
        [](qv_filter *f) {
            SubfilterOwner *p = *(SubfilterOwner **)f->priv;
            if (p->drain)
                qv_subfilter_drain_destroy(&p->sub);
            if (qv_subfilter_read(&p->sub))
                qv_subfilter_continue(&p->sub);
        },
};

TEST(Subfilter, DrainsTheSubFilterThenPassesFramesDirectly)
{
    Graph g;
    Source src(g.root);
    SubfilterOwner owner;
    qv_filter *f = qv_filter_create(g.root, &subfilter_owner_info);
    *(SubfilterOwner **)f->priv = &owner;
    owner.sub.in = qv_filter_add_pin(f, QV_PIN_IN, "in");
    owner.sub.out = qv_filter_add_pin(f, QV_PIN_OUT, "out");
    owner.sub.filter = qv_compute_frame_duration_create(f);
    qv_pin_connect(f->pins[0], src.out());
    for (double pts : {0.0, 1.0, 2.0, 3.0})
        src.push(video_frame(pts));
    src.push(QV_EOF_FRAME);

    Reader r;
    r.read_all(f->pins[1], 2);
    ASSERT_EQ(r.frames.size(), 2u);
    // The sub-filter holds frame 2 and has asked for nothing: the drain waits
    // for its request instead of losing the end of stream.
    owner.drain = true;
    g.log.lines();
    r.read_all(f->pins[1]);
    ASSERT_TRUE(r.eof) << (r.stalled ? "stalled" : "");
    ASSERT_EQ(r.frames.size(), 4u);
    EXPECT_EQ(owner.sub.filter, nullptr);
    EXPECT_FALSE(owner.sub.draining);
    std::vector<double> pts, durations;
    for (qv_frame fr : r.frames) {
        pts.push_back(frame_pts(fr));
        durations.push_back(((qv_image *)fr.data)->pkt_duration);
    }
    EXPECT_EQ(pts, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(durations, (std::vector<double>{1, 1, 0, 0}));
    EXPECT_EQ(g.log.text().find("losing frame"), std::string::npos);
    qv_subfilter_reset(&owner.sub);
    qv_subfilter_destroy(&owner.sub);
}

}  // namespace
}  // namespace qov_test
