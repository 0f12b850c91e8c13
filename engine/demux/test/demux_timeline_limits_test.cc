// The repeat's past-the-end rules on timelines built directly from script
// sources: 16 non-key video packets past the end, a keyframe there ending
// the part at once, the 100-packet bound, and the timeline the builder
// interface makes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "demux/test/demux_env.h"
#include "demux/timeline.h"

using qov_test::DemuxEnv;

namespace {

struct Got {
    int stream;
    double pts;
    bool key;
    double clip_start;
};

struct LimitsEnv : DemuxEnv {
    std::vector<std::string> texts;

    demuxer *source(const std::string &text)
    {
        texts.push_back(text);
        stream *s = stream_memory_open(global, texts.back().data(), (int)texts.back().size());
        demux_open_params params = {};
        return demux_open_desc(&script_demux::desc, s, &params, nullptr, global);
    }
    // A repeating one-part timeline over the source.
    demuxer *open_repeat(demuxer *src, double period)
    {
        timeline *tl = ta_xnew(nullptr, timeline);
        tl->global = global;
        tl->log = cap.log;
        tl->format_name = "test";
        timeline_add_source(tl, src);
        timeline_lane *lane = timeline_add_lane(tl);
        lane->repeat = true;
        lane->layout_source = src;
        timeline_lane_add_part(lane, 0, period, 0, nullptr, src);
        tl->metadata_source = src;
        demux_open_params params = {};
        params.is_top_level = true;
        params.timeline = tl;
        d = demux_open_desc(&demuxer_desc_timeline, nullptr, &params, nullptr, global);
        if (!d) {
            timeline_destroy(tl);
            return nullptr;
        }
        for (int n = 0; n < demux_get_num_stream(d); n++)
            demuxer_select_track(d, demux_get_stream(d, n), QV_NOPTS_VALUE, true);
        return d;
    }
    std::vector<Got> read_all(size_t max)
    {
        std::vector<Got> res;
        while (res.size() < max) {
            demux_packet *dp = demux_read_any_packet(d);
            if (!dp)
                break;
            res.push_back({dp->stream, dp->pts, dp->keyframe, dp->clip_start});
            free_demux_packet(dp);
        }
        return res;
    }
};

// Video rows every 0.1 s from 0 to `end`, keyframes at the listed times.
std::string video_rows(double end, const std::vector<double> &keys)
{
    std::string text = "#script\nstream video\n";
    int row = 0;
    for (double t = 0; t < end - 1e-9; t += 0.1, row++) {
        bool key = false;
        for (double k : keys)
            key |= std::fabs(k - t) < 1e-6;
        char line[100];
        snprintf(line, sizeof(line), "0 %.1f %.1f %d 100 %d\n", t, t, key, row * 100);
        text += line;
    }
    return text;
}

TEST(TimelineLimits, VideoPastTheEndOfAPass)
{
    struct Case {
        const char *what;
        std::vector<double> keys;
        int past_end; // non-key packets delivered at or past the period's end
    };
    for (const Case &c : {Case{"non-key packets only", {0.0}, 16}, Case{"a keyframe at 1.2", {0.0, 1.2}, 2}}) {
        SCOPED_TRACE(c.what);
        LimitsEnv env;
        demuxer *src = env.source(video_rows(3.0, c.keys));
        ASSERT_NE(src, nullptr);
        ASSERT_NE(env.open_repeat(src, 1.0), nullptr);
        std::vector<Got> got = env.read_all(200);
        std::vector<int> past(3), per_pass(3);
        for (const Got &g : got) {
            int k = (int)std::lround(g.clip_start);
            if (k > 2)
                break;
            per_pass[k]++;
            if (g.pts >= k + 1.0 - 1e-9) {
                past[k]++;
                EXPECT_FALSE(g.key);
            }
        }
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(past[k], c.past_end) << "pass " << k;
            EXPECT_EQ(per_pass[k], 10 + c.past_end) << "pass " << k;
        }
        // The wrap seeks the source back to the part's start.
        EXPECT_GE(script_demux::counters.seeks.load(), 2);
    }
}

// An audio stream past the end while the video has ended: the part ends
// after 100 packets past its end at most, and none of them is delivered.
TEST(TimelineLimits, HundredPacketBound)
{
    std::string text = "#script\nstream video\nstream audio\n";
    for (int n = 0; n < 10; n++)
        text += "0 " + std::to_string(n * 0.1) + " " + std::to_string(n * 0.1) + " 1 100 -\n";
    for (int n = 0; n < 400; n++)
        text += "1 " + std::to_string(n * 0.05) + " " + std::to_string(n * 0.05) + " 1 10 -\n";
    LimitsEnv env;
    demuxer *src = env.source(text);
    ASSERT_NE(env.open_repeat(src, 1.0), nullptr);
    std::vector<Got> got = env.read_all(1000);
    bool wrapped = false;
    for (const Got &g : got) {
        int k = (int)std::lround(g.clip_start);
        wrapped |= k >= 1;
        EXPECT_LT(g.pts, k + 1.0 - 1e-9);
    }
    EXPECT_TRUE(wrapped);
    // Per pass the source reads its 10 video and 20 audio packets, then 100
    // more past the end before the part counts as done.
    EXPECT_GE(script_demux::counters.reads.load(), 130);
}

// What the timeline demuxer refuses: no lane, a lane without parts, a
// repeat that is not alone or starts late.
TEST(TimelineLimits, RefusedTimelines)
{
    struct Case {
        const char *what;
        std::function<void(timeline *, demuxer *)> build;
    };
    const Case cases[] = {
        {"no lane", [](timeline *, demuxer *) {}},
        {"no part", [](timeline *tl, demuxer *) { timeline_add_lane(tl); }},
        {"repeat from 0.5",
         [](timeline *tl, demuxer *src) {
             timeline_lane *lane = timeline_add_lane(tl);
             lane->repeat = true;
             lane->layout_source = src;
             timeline_lane_add_part(lane, 0.5, 1.5, 0, nullptr, src);
         }},
        {"repeat of endless length",
         [](timeline *tl, demuxer *src) {
             timeline_lane *lane = timeline_add_lane(tl);
             lane->repeat = true;
             lane->layout_source = src;
             timeline_lane_add_part(lane, 0, INFINITY, 0, nullptr, src);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LimitsEnv env;
        demuxer *src = env.source(video_rows(1.0, {0.0}));
        timeline *tl = ta_xnew(nullptr, timeline);
        tl->global = env.global;
        tl->log = env.cap.log;
        tl->format_name = "test";
        timeline_add_source(tl, src);
        c.build(tl, src);
        demux_open_params params = {};
        params.timeline = tl;
        EXPECT_EQ(demux_open_desc(&demuxer_desc_timeline, nullptr, &params, nullptr, env.global), nullptr);
        timeline_destroy(tl);
    }
}

}  // namespace
