// The VO thread's frame timing: display-synced repeats, the late-frame
// drop rule, the paused redraw limit, queue parameters, the display rate
// override, and the vsync estimate over reported presentation times.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <atomic>

#include "video/test/vo_fixture.h"

namespace {

using qov_test::DrawnFrame;
using qov_test::TestVo;

constexpr int64_t kSecond = INT64_C(1000000000);

TEST(VoThread, DisplaySyncedFrameShownForItsVsyncs)
{
    TestVo t;
    t.display_fps = 60;
    ASSERT_TRUE(t.create());
    ASSERT_EQ(t.configure(), 0);
    ASSERT_TRUE(vo_is_ready_for_frame(t.v, -1));
    vo_queue_frame(t.v, TestVo::frame(0, -1, 3));
    ASSERT_TRUE(t.wait_until([&] { return t.drawn_frames().size() >= 3; }));
    vo_wait_frame(t.v);
    std::vector<DrawnFrame> d = t.drawn_frames();
    ASSERT_EQ(d.size(), 3u); // no fourth draw once the vsyncs are used up
    double interval = 1e9 / 60;
    for (int n = 0; n < 3; n++) {
        EXPECT_EQ(d[n].repeat, n > 0) << n;
        EXPECT_FALSE(d[n].redraw);
        EXPECT_NEAR(d[n].vsync_offset, n * interval, 1) << n;
    }
    EXPECT_TRUE(vo_is_ready_for_frame(t.v, -1));
    EXPECT_GT(t.wakeups, 0);
    EXPECT_EQ(t.flip_count(), 3);
}

// A late frame is dropped only after a frame was drawn since the last reset
// and while the last presentation is recent (under 0.1 s). The reported
// presentation time decides "recent", so the test does not race the clock.
TEST(VoThread, LateFrameRule)
{
    TestVo t;
    // The clock starts near 0 at process start: "long ago" is time 1, once
    // the clock is past 0.2 s.
    const int64_t long_ago = INT64_MIN;
    while (qv_time_ns() < kSecond / 5)
        qv_sleep_ns(kSecond / 100);
    std::atomic<int64_t> report_offset{0};
    t.display_time = [&] { return report_offset == long_ago ? 1 : qv_time_ns() + report_offset.load(); };
    ASSERT_TRUE(t.create());
    ASSERT_EQ(t.configure(), 0);
    struct {
        int64_t report;   // presentation time reported for this frame, from now
        bool seek_before;
        bool drawn;
    } steps[] = {
        {long_ago, false, true},      // first frame after a reset: always drawn
        {10 * kSecond, false, true},  // the last presentation was long ago: drawn
        {10 * kSecond, false, false}, // the last one is "just now": dropped
        {10 * kSecond, true, true},   // after a seek: drawn again
    };
    int64_t drawn = 0;
    for (auto &s : steps) {
        SCOPED_TRACE(&s - steps);
        if (s.seek_before)
            vo_seek_reset(t.v);
        report_offset = s.report;
        int64_t drops = vo_get_drop_count(t.v);
        ASSERT_TRUE(t.wait_until([&] { return vo_is_ready_for_frame(t.v, -1); }));
        vo_queue_frame(t.v, TestVo::frame(qv_time_ns() - kSecond, 1e7));
        vo_wait_frame(t.v);
        drawn += s.drawn;
        EXPECT_EQ((int64_t)t.drawn_frames().size(), drawn);
        EXPECT_EQ(vo_get_drop_count(t.v), drops + !s.drawn);
    }
}

TEST(VoThread, PausedLateFrameDrawnAndRedrawsLimited)
{
    TestVo t; // no display rate: redraws at most every 1/(1.1 * 10) s
    ASSERT_TRUE(t.create());
    ASSERT_EQ(t.configure(), 0);
    vo_set_paused(t.v, true);
    vo_queue_frame(t.v, TestVo::frame(qv_time_ns() - kSecond, 1e7));
    ASSERT_TRUE(t.wait_until([&] { return t.drawn_frames().size() == 1; }));
    for (int n = 0; n < 3; n++) {
        size_t before = t.drawn_frames().size();
        vo_redraw(t.v);
        ASSERT_TRUE(t.wait_until([&] { return t.drawn_frames().size() > before; }));
    }
    std::vector<DrawnFrame> d = t.drawn_frames();
    ASSERT_EQ(d.size(), 4u);
    int64_t min_gap = (int64_t)(1e9 / 10 / 1.1);
    for (size_t n = 1; n < d.size(); n++) {
        EXPECT_TRUE(d[n].redraw && d[n].still) << n;
        if (n >= 2) {
            EXPECT_GE(d[n].at - d[n - 1].at, min_gap) << n;
        }
    }
    std::lock_guard<std::mutex> g(t.lock);
    EXPECT_NE(std::find(t.controls.begin(), t.controls.end(), VO_CTRL_PAUSE), t.controls.end());
    EXPECT_NE(std::find(t.controls.begin(), t.controls.end(), VO_CTRL_PRE_REDRAW), t.controls.end());
}

TEST(VoThread, QueueParamsAndDisplayRate)
{
    {
        TestVo t;
        ASSERT_TRUE(t.create());
        vo_set_queue_params(t.v, 0, 0);
        EXPECT_EQ(vo_get_num_req_frames(t.v), 1);
        vo_set_queue_params(t.v, 0, 25);
        EXPECT_EQ(vo_get_num_req_frames(t.v), 10);
        // No rate known: no vsync interval.
        ASSERT_EQ(t.configure(), 0);
        EXPECT_EQ(vo_get_vsync_interval(t.v), -1);
    }
    TestVo t;
    t.display_fps = 60;
    t.env.set("display-fps-override", "50");
    ASSERT_TRUE(t.create());
    ASSERT_EQ(t.configure(), 0);
    EXPECT_EQ(vo_get_vsync_interval(t.v), 2e7);
    EXPECT_EQ(vo_get_display_fps(t.v), 50);
}

// Presentations reported at 59.94 Hz on a display announced as 60 Hz: the
// nominal interval holds until 500 samples exist, then the estimate takes
// over; with large jitter the nominal interval stays.
TEST(VoThread, VsyncEstimateReplacesNominalFrom500Samples)
{
    struct {
        double jitter; // relative, alternating sign
        bool estimate_used;
    } cases[] = {{0, true}, {0.3, false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.jitter);
        TestVo t;
        t.display_fps = 60;
        const double period = 1e9 / 59.94;
        std::atomic<int64_t> presented{0};
        int64_t base = qv_time_ns();
        t.display_time = [&] {
            int64_t n = ++presented;
            double j = c.jitter ? (n % 2 ? c.jitter : -c.jitter) * period : 0;
            return base + (int64_t)(n * period + j);
        };
        std::vector<double> intervals;
        t.on_draw = [&](vo *v) { intervals.push_back(vo_get_vsync_interval(v)); };
        ASSERT_TRUE(t.create());
        ASSERT_EQ(t.configure(), 0);
        vo_queue_frame(t.v, TestVo::frame(0, -1, 530));
        ASSERT_TRUE(t.wait_until([&] { return t.drawn_frames().size() >= 530; }));
        vo_wait_frame(t.v);
        t.destroy();
        // Draw k sees the interval after k presentations: 10 set the base,
        // and every later one is a sample.
        ASSERT_GE(intervals.size(), 530u);
        for (int k = 0; k < 530; k++) {
            int samples = k - 10;
            double want = c.estimate_used && samples >= 500 ? period : 1e9 / 60;
            double tol = want * (c.estimate_used && samples >= 500 ? 1e-3 : 1e-9);
            EXPECT_NEAR(intervals[k], want, tol) << k;
            if (HasFailure())
                break;
        }
    }
}

} // namespace
