// The display-synchronised schedule of a frame: whole vsyncs per frame with
// the rounding error carried over, drops and repeats against the A/V
// difference with their clamps, and the cases that play unsynchronised.
#include <gtest/gtest.h>
#include <math.h>
#include <pthread.h>

#include <algorithm>
#include <vector>

#include "audio/format.h"
#include "audio/out/ao.h"
#include "options/options.h"
#include "player/core.h"
#include "player/play.h"
#include "video/out/vo.h"
#include "video/out/vo_internal.h"

namespace {

// A player context scheduling onto a visible output with a fixed vsync
// interval; the frames' history says the frame duration.
struct Schedule {
    QVContext *qvctx = qv_create();
    vo v = {};
    vo_internal in = {};
    std::vector<frame_info> history = std::vector<frame_info>(4);

    Schedule(double display_hz, double frame_duration, int mode = 1)
    {
        pthread_mutex_init(&in.lock, nullptr);
        in.vsync_interval = 1e9 / display_hz;
        in.frame_visible = true;
        v.in = &in;
        qvctx->video_out = &v;
        qvctx->opts->vo->video_sync = mode;
        qvctx->video_status = QV_STATUS_SYNCING; // keeps the playback speed out
        qvctx->past_frames = history.data();
        qvctx->num_past_frames = 2;
        for (frame_info &f : history)
            f.approx_duration = frame_duration;
    }
    ~Schedule()
    {
        qvctx->video_out = nullptr;
        qvctx->past_frames = nullptr;
        qvctx->num_past_frames = 0;
        qv_destroy(qvctx);
        pthread_mutex_destroy(&in.lock);
    }
    // Schedules one frame with the A/V difference; its vsync count, or -1
    // when it is not display-synchronised.
    int frame(double av_difference = 0, bool can_drop = true)
    {
        qvctx->av_difference = av_difference;
        vo_frame f = {};
        f.can_drop = can_drop;
        schedule_frame(qvctx, &f);
        return f.display_synced ? f.num_vsyncs : -1;
    }
};

TEST(ScheduleFrame, WholeVsyncsPerFrameCarryTheRoundingError)
{
    struct Case {
        double hz, fps;
        int low, high; // the vsyncs a frame may get
    } cases[] = {
        {60, 24, 2, 3},
        {50, 25, 2, 2},
        {60, 30, 2, 2},
        {60, 60, 1, 1},
        {60, 50, 1, 2},
    };
    for (const Case &c : cases) {
        Schedule s(c.hz, 1 / c.fps);
        std::vector<int> got;
        for (int n = 0; n < 120; n++)
            got.push_back(s.frame());
        int total = 0;
        for (size_t n = 0; n < got.size(); n++) {
            EXPECT_TRUE(got[n] >= c.low && got[n] <= c.high) << c.fps << " on " << c.hz << ": " << got[n];
            total += got[n];
            // The error carried over keeps every stretch within a vsync of
            // the exact count.
            EXPECT_NEAR(total, (n + 1) * c.hz / c.fps, 1.0) << c.fps << " on " << c.hz << " frame " << n;
        }
        if (c.low != c.high) { // both counts occur: 24 on 60 takes 2 and 3 in turn
            EXPECT_NE(std::count(got.begin(), got.end(), c.low), 0);
            EXPECT_NE(std::count(got.begin(), got.end(), c.high), 0);
        }
    }
}

TEST(ScheduleFrame, DropsAndRepeatsFollowTheAvDifference)
{
    struct Case {
        double av_difference;
        bool can_drop;
        int want;         // vsyncs of a 30 fps frame on 60 Hz (2 when on time)
        bool mistimed;
    } cases[] = {
        {0.019, true, 2, false},   // below the 20 ms threshold
        {0.021, true, 1, true},    // audio ahead by more than a vsync: one dropped
        {-0.021, true, 3, true},   // audio behind: one repeated
        {-0.4, true, 22, true},    // repeats clamp at 20, ten times the frame's vsyncs
        {1.0, true, 0, true},      // drops clamp at -2: the frame is not shown
        {0.021, false, 2, false},  // a frame that may not be dropped
    };
    for (const Case &c : cases) {
        Schedule s(60, 1 / 30.0);
        int before = s.qvctx->mistimed_frame_count;
        EXPECT_EQ(s.frame(c.av_difference, c.can_drop), c.want) << c.av_difference;
        EXPECT_EQ(s.qvctx->mistimed_frame_count > before, c.mistimed) << c.av_difference;
    }
}

TEST(ScheduleFrame, UnsynchronisedCases)
{
    {
        Schedule s(60, 0.6); // frames longer than half a second
        EXPECT_EQ(s.frame(), -1);
        EXPECT_FALSE(s.qvctx->display_sync_active);
    }
    {
        Schedule s(60, 1 / 30.0, 0); // video-sync=audio
        EXPECT_EQ(s.frame(), -1);
    }
    {
        Schedule s(60, 1 / 30.0);
        s.in.frame_visible = false;
        EXPECT_EQ(s.frame(), -1);
    }
    {
        // Passthrough audio cannot be resampled: only the modes that leave
        // the audio alone keep display sync.
        ao passthrough = {};
        passthrough.format = AF_FORMAT_S_AC3;
        for (int mode : {1, 6}) {
            Schedule s(60, 1 / 30.0, mode);
            s.qvctx->ao = &passthrough;
            EXPECT_EQ(s.frame() > 0, mode == 6) << mode;
            s.qvctx->ao = nullptr;
        }
    }
}

} // namespace
