// The reference queue under a small deinterlacer stand-in: readiness, field
// output timestamps, freeing of past frames, format changes, end of stream,
// field offsets and the parity queries.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include "filters/f_refqueue.h"
#include "filters/test/graph_fixture.h"

namespace qov_test {
namespace {

// What the filter saw at one output.
struct Seen {
    double pts = 0;
    bool deint = false, top = false, tff = false, second = false;
    double past_pts = NAN;    // frame before the current one, NAN when none
    bool has_past2 = false;   // a second past frame is still queued
    double future_pts = NAN;  // frame after the current one, NAN when none
};

// A filter that owns a queue and outputs a new reference of the current
// frame for every field or frame the queue offers.
struct Rig {
    Graph g;
    Source src{g.root};
    Probe probe;
    qv_filter *f = nullptr;
    qv_refqueue *q = nullptr;
    std::vector<Seen> seen;
    std::vector<int> reinit_widths;  // width of each frame reinit gave
    Reader r;

    Rig(int past, int future, int mode, int parity)
    {
        probe.tag = "deint";
        probe.on_process = [this](qv_filter *) { step(); };
        f = make_probe(g.root, &probe, {QV_PIN_IN, QV_PIN_OUT});
        q = qv_refqueue_alloc(f);
        qv_refqueue_set_refs(q, past, future);
        qv_refqueue_set_mode(q, mode);
        qv_refqueue_set_parity(q, parity);
        qv_pin_connect(f->pins[0], src.out());
    }
    void step()
    {
        if (qv_image *img = qv_refqueue_execute_reinit(q)) {
            reinit_widths.push_back(img->w);
            EXPECT_EQ(qv_refqueue_get_format(q)->w, img->w);
        }
        if (!qv_refqueue_can_output(q))
            return;
        // A frame of a new format waits, but reinit comes only when the old
        // frames are out.
        EXPECT_EQ(qv_refqueue_execute_reinit(q), nullptr);
        qv_image *cur = qv_refqueue_get(q, 0);
        Seen s;
        s.pts = cur->pts;
        s.deint = qv_refqueue_should_deint(q);
        s.top = qv_refqueue_is_top_field(q);
        s.tff = qv_refqueue_top_field_first(q);
        s.second = qv_refqueue_is_second_field(q);
        if (qv_image *p = qv_refqueue_get(q, -1))
            s.past_pts = p->pts;
        s.has_past2 = qv_refqueue_get(q, -2) != nullptr;
        if (qv_image *n = qv_refqueue_get(q, 1))
            s.future_pts = n->pts;
        seen.push_back(s);
        qv_refqueue_write_out_pin(q, qv_image_new_ref(cur));
    }
    qv_image *push(double pts, int fields = QV_FIELD_INTERLACED | QV_FIELD_TOP_FIRST, int w = 16)
    {
        qv_image *img = qv_image_alloc(IMGFMT_420P, w, 16);
        img->pts = pts;
        img->fields = fields;
        src.push(qv_make_frame(QV_FRAME_VIDEO, img));
        return img;
    }
    void run() { r.read_all(f->pins[1]); }
    std::vector<double> out_pts() const
    {
        std::vector<double> res;
        for (qv_frame fr : r.frames) {
            double pts = frame_pts(fr);
            res.push_back(pts == QV_NOPTS_VALUE ? pts : round(pts * 1000) / 1000);
        }
        return res;
    }
};

TEST(Refqueue, OutputsOnlyWhenTheFutureFramesAreThere)
{
    Rig t(0, 2, QV_REFQUEUE_DEINT, -1);
    t.push(0);
    t.push(1);
    t.r.read_all(t.f->pins[1], 1);
    EXPECT_TRUE(t.r.frames.empty()) << "two future frames are needed, one is there";
    t.push(2);
    qv_filter_wakeup(t.src.f);
    qv_filter_graph_run(t.g.root);
    t.r.read_all(t.f->pins[1], 1);
    ASSERT_EQ(t.r.frames.size(), 1u);
    EXPECT_EQ(frame_pts(t.r.frames[0]), 0);
    EXPECT_EQ(t.seen[0].future_pts, 1);
    // At the end the last frames go without their future frames.
    t.src.push(QV_EOF_FRAME);
    qv_filter_wakeup(t.src.f);
    qv_filter_graph_run(t.g.root);
    t.run();
    EXPECT_TRUE(t.r.eof);
    EXPECT_EQ(t.out_pts(), (std::vector<double>{0, 1, 2}));
}

TEST(Refqueue, FieldOutputAddsHalfTheGapOnlyBelowOneSecond)
{
    struct Case {
        const char *what;
        std::vector<double> in;
        int fields;
        int mode;
        std::vector<double> out;
    };
    const double none = QV_NOPTS_VALUE;
    const int il = QV_FIELD_INTERLACED | QV_FIELD_TOP_FIRST;
    const int fields = QV_REFQUEUE_DEINT | QV_REFQUEUE_FIELDS;
    const Case cases[] = {
        {"25 fps doubles, the last frame once", {0, 0.04, 0.08}, il, fields, {0, 0.02, 0.04, 0.06, 0.08}},
        {"a gap of one second or more is not split", {0, 1, 1.5, 3}, il, fields, {0, 1, 1.25, 1.5, 3}},
        {"a backward or equal timestamp is not split", {1, 0.5, 0.5}, il, fields, {1, 0.5, 0.5}},
        {"a missing timestamp is not split", {0, none, 0.08, 0.12}, il, fields, {0, none, 0.08, 0.1, 0.12}},
        {"without field output one frame each", {0, 0.04, 0.08}, il, QV_REFQUEUE_DEINT, {0, 0.04, 0.08}},
        {"without deinterlacing one frame each", {0, 0.04, 0.08}, il, QV_REFQUEUE_FIELDS, {0, 0.04, 0.08}},
        {"progressive frames with interlaced-only", {0, 0.04, 0.08}, 0, fields | QV_REFQUEUE_INTERLACED_ONLY,
         {0, 0.04, 0.08}},
        {"interlaced frames with interlaced-only", {0, 0.04}, il, fields | QV_REFQUEUE_INTERLACED_ONLY,
         {0, 0.02, 0.04}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig t(1, 1, c.mode, -1);
        for (double pts : c.in)
            t.push(pts, c.fields);
        t.src.push(QV_EOF_FRAME);
        t.run();
        EXPECT_TRUE(t.r.eof);
        std::vector<double> want;
        for (double pts : c.out)
            want.push_back(pts == none ? none : round(pts * 1000) / 1000);
        EXPECT_EQ(t.out_pts(), want);
    }
}

TEST(Refqueue, KeepsOnlyTheNeededPastFrames)
{
    for (int past : {0, 1, 2}) {
        SCOPED_TRACE(past);
        Rig t(past, 1, 0, -1);
        for (int n = 0; n < 5; n++)
            t.push(n);
        t.src.push(QV_EOF_FRAME);
        t.run();
        ASSERT_EQ(t.seen.size(), 5u);
        for (int n = 0; n < 5; n++) {
            SCOPED_TRACE(n);
            const Seen &s = t.seen[n];
            if (past >= 1 && n >= 1)
                EXPECT_EQ(s.past_pts, n - 1);
            else
                EXPECT_TRUE(isnan(s.past_pts));
            EXPECT_EQ(s.has_past2, past >= 2 && n >= 2);
        }
    }
}

// Counts the pictures the queue holds: each frame carries a custom
// reference whose release is counted.
TEST(Refqueue, FreesPastFramesAsItMovesOn)
{
    static int alive;
    alive = 0;
    Rig t(1, 1, 0, -1);
    struct Originals {
        std::vector<qv_image *> list;
        ~Originals()
        {
            for (qv_image *img : list)
                ta_free(img);
        }
    } originals;
    for (int n = 0; n < 6; n++) {
        qv_image *img = qv_image_alloc(IMGFMT_420P, 16, 16);
        img->pts = n;
        originals.list.push_back(img);
        alive++;
        t.src.push(qv_make_frame(QV_FRAME_VIDEO, qv_image_new_custom_ref(img, nullptr, [](void *) { alive--; })));
    }
    std::vector<int> queued_at;
    for (int n = 0; n < 4; n++) {
        Reader one;
        one.read_all(t.f->pins[1], 1);
        ASSERT_EQ(one.frames.size(), 1u);
        qv_frame_unref(&one.frames[0]);
        one.frames.clear();
        queued_at.push_back(alive - (int)t.src.frames.size());
    }
    // After each output the current frame moved on, with one frame before
    // it kept and nothing older.
    EXPECT_EQ(queued_at, (std::vector<int>{2, 2, 2, 2}));
    ta_free(t.f);
    t.f = nullptr;
    EXPECT_EQ(alive - (int)t.src.frames.size(), 0);
}

TEST(Refqueue, NewFormatDrainsTheQueueThenReinits)
{
    Rig t(1, 1, QV_REFQUEUE_DEINT, -1);
    t.push(0, 0, 16);
    t.push(1, 0, 16);
    t.push(2, 0, 16);
    t.push(3, 0, 32);
    t.push(4, 0, 32);
    t.src.push(QV_EOF_FRAME);
    t.run();
    EXPECT_TRUE(t.r.eof);
    EXPECT_EQ(t.out_pts(), (std::vector<double>{0, 1, 2, 3, 4}));
    // The last old frame went without a future frame, and the first new one
    // has no past frame of the old format.
    EXPECT_TRUE(isnan(t.seen[2].future_pts));
    EXPECT_TRUE(isnan(t.seen[3].past_pts));
    EXPECT_EQ(t.reinit_widths, (std::vector<int>{16, 32}));
}

TEST(Refqueue, EndOfStreamPassesAfterTheQueuedFrames)
{
    {
        SCOPED_TRACE("empty stream");
        Rig t(1, 2, 0, -1);
        t.src.push(QV_EOF_FRAME);
        t.run();
        EXPECT_TRUE(t.r.eof);
        EXPECT_TRUE(t.r.frames.empty());
    }
    {
        SCOPED_TRACE("two frames, two future frames wanted");
        Rig t(1, 2, 0, -1);
        t.push(0);
        t.push(1);
        t.src.push(QV_EOF_FRAME);
        t.run();
        EXPECT_TRUE(t.r.eof);
        EXPECT_EQ(t.out_pts(), (std::vector<double>{0, 1}));
    }
}

TEST(Refqueue, ParityQueriesAndFieldOffsets)
{
    struct Case {
        int parity;
        int fields;  // of every frame
        // At the first and at the second field of frame 0.
        bool top[2], tff[2];
    };
    const int il = QV_FIELD_INTERLACED;
    const int tf = QV_FIELD_TOP_FIRST;
    const Case cases[] = {
        {-1, il | tf, {true, false}, {true, true}},
        {-1, il, {false, true}, {false, false}},
        {0, il, {true, false}, {true, true}},
        {1, il | tf, {false, true}, {false, false}},
    };
    // The frame (by number) holding fields -2..2 counted from the current
    // field, -1 for none: at the first field fields 0 and 1 are frame 0's,
    // at the second field fields -1 and 0.
    const std::vector<int> want[2] = {{-1, -1, 0, 0, 1}, {-1, 0, 0, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "parity " << c.parity << " fields " << c.fields);
        Rig t(1, 2, QV_REFQUEUE_DEINT | QV_REFQUEUE_FIELDS, c.parity);
        std::vector<qv_image *> imgs;
        for (int n = 0; n < 4; n++)
            imgs.push_back(t.push(n / 25.0, c.fields));
        std::vector<std::vector<int>> got;
        t.probe.on_process = [&](qv_filter *) {
            qv_refqueue_execute_reinit(t.q);
            if (!qv_refqueue_can_output(t.q))
                return;
            int k = qv_refqueue_is_second_field(t.q);
            EXPECT_EQ(qv_refqueue_is_top_field(t.q), c.top[k]);
            EXPECT_EQ(qv_refqueue_top_field_first(t.q), c.tff[k]);
            std::vector<int> row;
            for (int n = -2; n <= 2; n++) {
                auto it = std::find(imgs.begin(), imgs.end(), qv_refqueue_get_field(t.q, n));
                row.push_back(it == imgs.end() ? -1 : (int)(it - imgs.begin()));
            }
            got.push_back(row);
            qv_refqueue_write_out_pin(t.q, qv_image_new_ref(qv_refqueue_get(t.q, 0)));
        };
        Reader r;
        r.read_all(t.f->pins[1], 2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], want[0]);
        EXPECT_EQ(got[1], want[1]);
        // The queue stayed on frame 0 for its second field, its pts moved by
        // half the distance to frame 1.
        EXPECT_NEAR(frame_pts(r.frames[1]), 0.02, 1e-9);
    }
}

TEST(Refqueue, QueriesAreFalseWhileNothingIsReady)
{
    Rig t(0, 1, QV_REFQUEUE_DEINT, 0);
    EXPECT_FALSE(qv_refqueue_should_deint(t.q));
    EXPECT_FALSE(qv_refqueue_is_top_field(t.q));
    EXPECT_FALSE(qv_refqueue_top_field_first(t.q));
    EXPECT_FALSE(qv_refqueue_is_second_field(t.q));
    EXPECT_EQ(qv_refqueue_get(t.q, 0), nullptr);
    EXPECT_EQ(qv_refqueue_get_format(t.q), nullptr);
}

TEST(Refqueue, NonVideoInputFailsTheFilter)
{
    Rig t(0, 1, 0, -1);
    t.src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(16, 0, 0)));
    t.r.read_all(t.f->pins[1], 1);
    EXPECT_TRUE(t.r.frames.empty());
    EXPECT_NE(t.g.log.text().find("error: unsupported frame type\n"), std::string::npos);
    EXPECT_TRUE(qv_filter_has_failed(t.f));
}

TEST(Refqueue, MissingOutputImageFailsTheFilter)
{
    Rig t(0, 1, 0, -1);
    t.probe.on_process = [&](qv_filter *) {
        qv_refqueue_execute_reinit(t.q);
        if (qv_refqueue_can_output(t.q))
            qv_refqueue_write_out_pin(t.q, nullptr);
    };
    t.push(0);
    t.push(1);
    t.r.read_all(t.f->pins[1], 1);
    EXPECT_NE(t.g.log.text().find("warn: failed to output frame\n"), std::string::npos);
    EXPECT_TRUE(qv_filter_has_failed(t.f));
}

TEST(Refqueue, ConverterRestrictsTheInputFormats)
{
    Rig t(0, 1, 0, -1);
    qv_refqueue_add_in_format(t.q, IMGFMT_NV12, 0);
    t.push(0);
    t.src.push(QV_EOF_FRAME);
    t.run();
    ASSERT_EQ(t.r.frames.size(), 1u);
    EXPECT_EQ(((qv_image *)t.r.frames[0].data)->imgfmt, IMGFMT_NV12);
}

}  // namespace
}  // namespace qov_test
