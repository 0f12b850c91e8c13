// Cached ranges and seeking, read synchronously (no thread): seeks served
// from the cache, precise and normal targets, older ranges and joining,
// pruning, the range limit, and the refresh seek of a newly selected track.
#include <gtest/gtest.h>

#include <math.h>

#include "demux/test/demux_env.h"

using qov_test::DemuxEnv;
using script_demux::Builder;
using script_demux::counters;

namespace {

std::string av_script(double secs)
{
    return Builder().stream("video").stream("audio").video(0, secs, 25, 1, 5000).audio(1, 0, secs, 0.02, 400).text();
}

double next_pts(DemuxEnv &env, int stream, bool *key = nullptr)
{
    demux_packet *pkt = nullptr;
    if (env.read(env.sh(stream), &pkt) <= 0)
        return QV_NOPTS_VALUE;
    double pts = pkt->pts;
    if (key)
        *key = pkt->keyframe;
    free_demux_packet(pkt);
    return pts;
}

void consume_both(DemuxEnv &env, double t)
{
    env.consume_until(env.sh(0), t);
    env.consume_until(env.sh(1), t);
}

demux_reader_state state(DemuxEnv &env)
{
    demux_reader_state st;
    demux_get_reader_state(env.d, &st);
    return st;
}

struct SeekCase {
    double target;
    int flags;
    double video_pts, audio_pts;
};

TEST(DemuxSeek, InCacheSeeksLandOnKeyframesWithoutSourceSeek)
{
    DemuxEnv env;
    env.set("demuxer-seekable-cache", "yes");
    ASSERT_TRUE(env.open(av_script(20), false));
    consume_both(env, 8.0);
    const SeekCase cases[] = {
        {5.5, 0, 5.0, 5.0},                   // audio starts at the video key frame
        {5.5, DEMUX_SEEK_PRECISE, 5.0, 5.5},  // precise: audio keeps the exact target
        {5.5, DEMUX_SEEK_FORWARD, 6.0, 6.0},
        {-3.0, 0, 0.0, 0.0},                  // before everything: the first key frame
        {7.9, 0, 7.0, 7.0},
    };
    for (const SeekCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "seek to " << c.target << " flags " << c.flags);
        ASSERT_TRUE(demux_seek(env.d, c.target, c.flags));
        bool key = false;
        EXPECT_NEAR(next_pts(env, 0, &key), c.video_pts, 1e-6);
        EXPECT_TRUE(key);
        EXPECT_NEAR(next_pts(env, 1), c.audio_pts, 1e-6);
        EXPECT_EQ(counters.seeks, 0);
    }
    EXPECT_EQ(state(env).low_level_seeks, 0);

    // A fraction seek always goes to the source.
    ASSERT_TRUE(demux_seek(env.d, 0.5, DEMUX_SEEK_FRACTION));
    EXPECT_EQ(counters.seeks, 1);
    bool key = false;
    EXPECT_NEAR(next_pts(env, 0, &key), 9.0, 1e-6);
    EXPECT_TRUE(key);
}

TEST(DemuxSeek, RefusedSeeks)
{
    DemuxEnv env;
    ASSERT_TRUE(env.open(Builder().stream("video").video(0, 4, 25, 1, 100).text("seekable no\n"), false));
    EXPECT_FALSE(demux_seek(env.d, 2.0, 0));
    EXPECT_TRUE(env.logged("Cannot seek in this file.\n"));
    EXPECT_FALSE(demux_seek(env.d, 2.0, DEMUX_SEEK_CACHED_ONLY));
    EXPECT_TRUE(env.logged("Cached seek not possible.\n"));
    EXPECT_FALSE(demux_seek(env.d, QV_NOPTS_VALUE, 0));
    EXPECT_EQ(counters.seeks, 0);
    EXPECT_NEAR(next_pts(env, 0), 0.0, 1e-9) << "refused seeks change nothing";
}

// Video pts values must follow each other at 25 fps without repeats or gaps.
void expect_contiguous(const std::vector<double> &pts)
{
    for (size_t n = 1; n < pts.size(); n++)
        ASSERT_NEAR(pts[n] - pts[n - 1], 0.04, 1e-6) << "at " << pts[n - 1];
}

TEST(DemuxSeek, OlderRangeBecomesCurrentAndJoinsTheNext)
{
    DemuxEnv env;
    env.set("demuxer-seekable-cache", "yes");
    ASSERT_TRUE(env.open(av_script(60), false));
    consume_both(env, 10.0);
    ASSERT_TRUE(demux_seek(env.d, 30.0, 0));
    EXPECT_EQ(counters.seeks, 1);
    consume_both(env, 35.0);
    demux_reader_state st = state(env);
    ASSERT_EQ(st.num_seek_ranges, 2);

    // Back into the first range: served from it, then the source resumes
    // just before its end.
    double first_end = st.seek_ranges[0].end;
    ASSERT_TRUE(demux_seek(env.d, 5.0, 0));
    EXPECT_EQ(counters.seeks, 2);
    EXPECT_NEAR(counters.last_seek_pts.load(), first_end - 1.0, 1e-9);
    EXPECT_TRUE(env.logged("resuming demuxer to end of cached range"));

    std::vector<double> pts;
    for (;;) {
        double t = next_pts(env, 0);
        if (t == QV_NOPTS_VALUE || t >= 40.0)
            break;
        pts.push_back(t);
        env.consume_until(env.sh(1), t);
    }
    ASSERT_FALSE(pts.empty());
    EXPECT_NEAR(pts.front(), 5.0, 1e-9);
    expect_contiguous(pts);
    EXPECT_TRUE(env.logged("ranges joined!\n"));
    EXPECT_EQ(counters.seeks, 3) << "after the join the source continues behind the joined data";
    st = state(env);
    ASSERT_EQ(st.num_seek_ranges, 1);
    EXPECT_LE(st.seek_ranges[0].start, 5.0);
    EXPECT_GE(st.seek_ranges[0].end, 38.0);
}

TEST(DemuxSeek, PruningKeepsTheBackBufferSeekable)
{
    DemuxEnv env;
    env.set("demuxer-seekable-cache", "yes");
    env.set("demuxer-max-back-bytes", "300KiB");
    env.set("demuxer-donate-buffer", "no");
    ASSERT_TRUE(env.open(av_script(60), false));
    consume_both(env, 40.0);
    demux_reader_state st = state(env);
    EXPECT_LE(st.total_bytes - st.fw_bytes, 300 * 1024);
    ASSERT_EQ(st.num_seek_ranges, 1);
    double start = st.seek_ranges[0].start;
    EXPECT_GT(start, 30.0);
    EXPECT_NEAR(start, round(start), 1e-9) << "the range starts at a key frame";

    ASSERT_TRUE(demux_seek(env.d, start, 0));
    bool key = false;
    EXPECT_NEAR(next_pts(env, 0, &key), start, 1e-9);
    EXPECT_TRUE(key);
    EXPECT_EQ(counters.seeks, 0);
}

TEST(DemuxSeek, DonatedForwardBudgetKeepsMoreBehind)
{
    DemuxEnv env;
    env.set("demuxer-seekable-cache", "yes");
    env.set("demuxer-max-back-bytes", "300KiB");
    ASSERT_TRUE(env.open(av_script(60), false));
    consume_both(env, 40.0);
    demux_reader_state st = state(env);
    EXPECT_GT(st.total_bytes - st.fw_bytes, 300 * 1024);
    ASSERT_EQ(st.num_seek_ranges, 1);
    EXPECT_EQ(st.seek_ranges[0].start, 0.0);
}

TEST(DemuxSeek, EleventhRangeDropsTheShortest)
{
    DemuxEnv env;
    env.set("demuxer-seekable-cache", "yes");
    ASSERT_TRUE(env.open(av_script(200), false));
    for (int k = 0; k < 11; k++) {
        double at = k * 15.0;
        if (k) {
            ASSERT_TRUE(demux_seek(env.d, at, 0));
        }
        consume_both(env, at + (k == 4 ? 2.5 : 4.5));
    }
    EXPECT_EQ(env.d->in->num_ranges, 10);
    demux_reader_state st = state(env);
    ASSERT_EQ(st.num_seek_ranges, 10);
    for (int n = 0; n < st.num_seek_ranges; n++)
        EXPECT_FALSE(st.seek_ranges[n].start == 60.0) << "the short range at 60 s was dropped";
}

TEST(DemuxSeek, SelectingATrackRefreshesWithoutDuplicates)
{
    DemuxEnv env;
    ASSERT_TRUE(env.open(av_script(20), false, false));
    demuxer_select_track(env.d, env.sh(0), QV_NOPTS_VALUE, true);
    std::vector<double> pts;
    for (int n = 0; n < 125; n++)
        pts.push_back(next_pts(env, 0));
    EXPECT_EQ(counters.seeks, 0);

    demuxer_select_track(env.d, env.sh(1), 5.0, true);
    EXPECT_EQ(counters.switched, 2);
    double audio = next_pts(env, 1);
    EXPECT_EQ(counters.seeks, 1);
    EXPECT_NEAR(counters.last_seek_pts.load(), pts.back() - 1.0, 1e-9) << "1 s before the readers";
    EXPECT_LE(audio, 5.0);
    EXPECT_GE(audio, 3.0);
    for (int n = 0; n < 50; n++)
        pts.push_back(next_pts(env, 0));
    expect_contiguous(pts);
}

TEST(DemuxSeek, FlushDropsEverything)
{
    DemuxEnv env;
    env.set("demuxer-seekable-cache", "yes");
    ASSERT_TRUE(env.open(av_script(10), false));
    consume_both(env, 3.0);
    demux_flush(env.d);
    demux_reader_state st = state(env);
    EXPECT_EQ(st.total_bytes, 0);
    EXPECT_EQ(st.num_seek_ranges, 0);
    EXPECT_FALSE(demux_seek(env.d, 1.0, DEMUX_SEEK_CACHED_ONLY)) << "nothing cached after a flush";
}

}  // namespace
