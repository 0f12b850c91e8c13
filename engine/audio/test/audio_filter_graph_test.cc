// The audio filters as filters of a graph: "swresample" and "drop" between
// a source filter and the graph's owner.
#include <gtest/gtest.h>
#include <math.h>

#include "audio/filter/af_drop_filter.h"
#include "audio/filter/swresample.h"
#include "filters/test/graph_fixture.h"

namespace qov_test {
namespace {

qv_aframe *sine_frame(int samples, int rate, int64_t first, double pts)
{
    qv_aframe *f = counting_aframe(samples, 0, pts);
    qv_aframe_set_rate(f, rate);
    float *d = (float *)qv_aframe_get_data_rw(f)[0];
    for (int n = 0; n < samples; n++)
        d[2 * n] = d[2 * n + 1] = (float)sin(2 * M_PI * 1000.0 * (double)(first + n) / rate);
    return f;
}

qv_aframe *A(qv_frame f)
{
    return (qv_aframe *)f.data;
}

TEST(AudioFilterGraph, SwresampleConvertsRateWithContinuousTimestamps)
{
    Graph g;
    Source src(g.root);
    qv_swresample *s = qv_swresample_create(g.root, nullptr);
    ASSERT_TRUE(s);
    EXPECT_STREQ(qv_filter_get_info(s->filter)->name, "swresample");
    EXPECT_EQ(s->speed, 1.0);
    s->target_rate = 48000;
    qv_pin_connect(qv_filter_get_named_pin(s->filter, "in"), src.out());
    const int frames = 40, size = 1024;
    for (int n = 0; n < frames; n++)
        src.push(qv_make_frame(QV_FRAME_AUDIO, sine_frame(size, 44100, (int64_t)n * size, n * size / 44100.0)));
    src.push(QV_EOF_FRAME);

    Reader r;
    r.read_all(qv_filter_get_named_pin(s->filter, "out"));
    ASSERT_TRUE(r.eof);
    ASSERT_GT(r.frames.size(), 10u);
    int total = 0;
    for (size_t n = 0; n < r.frames.size(); n++) {
        qv_aframe *f = A(r.frames[n]);
        EXPECT_EQ(qv_aframe_get_rate(f), 48000);
        total += qv_aframe_get_size(f);
        if (n) {
            EXPECT_NEAR(qv_aframe_get_pts(f), qv_aframe_end_pts(A(r.frames[n - 1])), 1.0 / 48000);
        }
    }
    EXPECT_NEAR(total, frames * size * 48000.0 / 44100, 3);
    EXPECT_FALSE(qv_filter_has_failed(g.root));

    struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_SET_SPEED_RESAMPLE, .speed = 1.004};
    EXPECT_TRUE(qv_filter_command(s->filter, &cmd));
    cmd.type = QV_FILTER_COMMAND_SET_SPEED;
    EXPECT_FALSE(qv_filter_command(s->filter, &cmd));
}

TEST(AudioFilterGraph, SwresampleConvertsFormatAndRefusesOtherFrames)
{
    Graph g;
    Source src(g.root);
    qv_swresample *s = qv_swresample_create(g.root, nullptr);
    s->target_format = AF_FORMAT_S16;
    qv_pin_connect(qv_filter_get_named_pin(s->filter, "in"), src.out());
    qv_pin *out = qv_filter_get_named_pin(s->filter, "out");
    src.push(qv_make_frame(QV_FRAME_AUDIO, sine_frame(4800, 48000, 0, 0)));
    Reader r;
    r.read_all(out, 1);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(qv_aframe_get_format(A(r.frames[0])), AF_FORMAT_S16);
    qv_filter_reset(g.root);
    EXPECT_FALSE(qv_filter_has_failed(s->filter));
    // A video frame is refused with the filter marked failed.
    src.push(video_frame(1));
    Reader r2;
    r2.read_all(out);
    EXPECT_TRUE(r2.stalled);
    EXPECT_TRUE(qv_filter_has_failed(s->filter));
    EXPECT_NE(g.log.text().find("Unsupported frame type."), std::string::npos);
}

TEST(AudioFilterGraph, DropAtDoubleSpeedDropsEverySecondFrameAndPassesOthers)
{
    Graph g;
    Source src(g.root);
    qv_filter *drop = af_drop_create(g.root, ta_xnew_context(nullptr));
    ASSERT_TRUE(drop);
    struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_SET_SPEED_DROP, .speed = 2.0};
    EXPECT_FALSE(qv_filter_command(drop, &cmd));
    cmd.type = QV_FILTER_COMMAND_SET_SPEED;
    EXPECT_TRUE(qv_filter_command(drop, &cmd));
    qv_pin_connect(qv_filter_get_named_pin(drop, "in"), src.out());
    // Ten 10 ms frames, numbered by their pts; a video frame passes untouched.
    for (int n = 1; n <= 10; n++) {
        src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(480, 0, n * 0.01)));
        if (n == 5)
            src.push(video_frame(99));
    }
    src.push(QV_EOF_FRAME);
    Reader r;
    r.read_all(qv_filter_get_named_pin(drop, "out"));
    ASSERT_TRUE(r.eof);
    std::vector<int> seen;
    for (qv_frame f : r.frames) {
        seen.push_back((int)lrint(qv_frame_get_pts(f) * (f.type == QV_FRAME_AUDIO ? 100 : 1)));
        if (f.type == QV_FRAME_AUDIO) {
            EXPECT_EQ(qv_aframe_get_speed(A(f)), 2.0);
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 99, 6, 8, 10}));
}

}  // namespace
}  // namespace qov_test
