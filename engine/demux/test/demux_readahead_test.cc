// The read-ahead thread: where it stops (time target, byte budget,
// hysteresis), the overflow warning, the reader-state snapshot, a reader
// thread against the real "demux" thread, and freeing in the background.
#include <gtest/gtest.h>

#include <thread>

#include "demux/test/demux_env.h"

using qov_test::DemuxEnv;
using script_demux::Builder;

namespace {

// 25 fps video with a key frame every second (5000-byte packets), 20 ms
// audio packets of 400 bytes, 30 s long.
std::string av_script(double secs = 30)
{
    return Builder().stream("video").stream("audio").video(0, secs, 25, 1, 5000).audio(1, 0, secs, 0.02, 400).text();
}

struct BudgetCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> opts;
    double min_secs, max_secs;  // buffered time ahead of the readers
    int64_t max_fw_bytes;       // bytes ahead of the readers
};

TEST(DemuxReadahead, StopsAtTimeTargetAndByteBudget)
{
    const BudgetCase cases[] = {
        {"defaults: 1 s", {}, 1.0, 1.1, 230000},
        {"10 s target", {{"demuxer-readahead-secs", "10"}}, 10.0, 10.1, 1950000},
        {"byte budget before the time target",
         {{"demuxer-readahead-secs", "10"}, {"demuxer-max-bytes", "200KiB"}},
         0.5, 2.0, 200 * 1024 + 6000},
        {"cache on: reads to the end", {{"cache", "yes"}, {"demuxer-max-bytes", "100MiB"}}, 29.9, 30, 10000000},
    };
    for (const BudgetCase &c : cases) {
        SCOPED_TRACE(c.name);
        DemuxEnv env;
        for (auto &[k, v] : c.opts)
            env.set(k, v);
        ASSERT_TRUE(env.open(av_script(), true));
        demux_packet *pkt = nullptr;
        ASSERT_EQ(env.read(env.sh(0), &pkt), 1);
        free_demux_packet(pkt);
        demux_reader_state st = env.wait_idle();
        EXPECT_GE(st.cache_duration, c.min_secs);
        EXPECT_LE(st.cache_duration, c.max_secs);
        EXPECT_LE(st.fw_bytes, c.max_fw_bytes);
        EXPECT_GT(st.fw_bytes, 0);
        EXPECT_GE(st.total_bytes, st.fw_bytes);
        EXPECT_FALSE(env.logged("Too many packets")) << "no stream starves here";
    }
}

TEST(DemuxReadahead, HysteresisDelaysTheRefill)
{
    DemuxEnv env;
    env.set("demuxer-readahead-secs", "10");
    env.set("demuxer-hysteresis-secs", "5");
    ASSERT_TRUE(env.open(av_script(), true));
    demux_reader_state st = env.wait_idle();
    ASSERT_GE(st.cache_duration, 10.0);
    double filled_to = st.ts_last;

    // Down to 6 s buffered: above the hysteresis, nothing is read.
    env.consume_until(env.sh(0), filled_to - 6.0);
    env.consume_until(env.sh(1), filled_to - 6.0);
    st = env.wait_idle();
    EXPECT_EQ(st.ts_last, filled_to);

    // Down to 5 s or less: reading resumes up to the 10 s target.
    env.consume_until(env.sh(0), filled_to - 4.9);
    env.consume_until(env.sh(1), filled_to - 4.9);
    st = env.wait_idle();
    EXPECT_GT(st.ts_last, filled_to + 4.5);
    // The refill may start as soon as the first stream is read down, and the
    // second is then read 1.1 s further: that much may be missing at idle.
    EXPECT_GE(st.cache_duration, 10.0 - 1.1);
}

TEST(DemuxReadahead, WithoutHysteresisEveryReadTopsUp)
{
    DemuxEnv env;
    env.set("demuxer-readahead-secs", "10");
    ASSERT_TRUE(env.open(av_script(), true));
    double filled_to = env.wait_idle().ts_last;
    env.consume_until(env.sh(0), 1.0);
    env.consume_until(env.sh(1), 1.0);
    EXPECT_GT(env.wait_idle().ts_last, filled_to + 0.9);
}

// Video fills the byte budget while the audio stream has no packet yet:
// the warning comes once and the starving stream ends instead of waiting.
TEST(DemuxReadahead, OverflowWarningEndsStarvingStreams)
{
    DemuxEnv env;
    env.set("demuxer-max-bytes", "300KiB");
    env.set("demuxer-readahead-secs", "20");
    std::string text =
        Builder().stream("video").stream("audio").video(0, 30, 25, 1, 20000).audio(1, 20, 30, 0.02, 400).text();
    ASSERT_TRUE(env.open(text, true));
    demux_packet *pkt = nullptr;
    EXPECT_EQ(env.read(env.sh(1), &pkt), -1);
    EXPECT_TRUE(env.logged("Too many packets in the demuxer packet queues:\n"));
    EXPECT_TRUE(env.logged("  audio/1: 0 packets, 0 bytes"));
    demux_reader_state st = env.wait_idle();
    EXPECT_LE(st.fw_bytes, 300 * 1024 + 21000);
    // Video is still there to read.
    ASSERT_EQ(env.read(env.sh(0), &pkt), 1);
    free_demux_packet(pkt);
}

TEST(DemuxReadahead, ReaderStateSnapshot)
{
    DemuxEnv env;
    env.set("cache", "yes");
    ASSERT_TRUE(env.open(av_script(10), true));
    demux_set_ts_offset(env.d, 100.0);
    demux_packet *pkt = nullptr;
    ASSERT_EQ(env.read(env.sh(0), &pkt), 1);
    EXPECT_EQ(pkt->pts, 100.0) << "times leave the front end with the offset";
    free_demux_packet(pkt);
    env.consume_until(env.sh(1), 102.0);
    demux_reader_state st = env.wait_idle();
    EXPECT_TRUE(st.eof);
    EXPECT_TRUE(st.idle);
    EXPECT_FALSE(st.underrun);
    EXPECT_TRUE(st.bof_cached);
    EXPECT_TRUE(st.eof_cached);
    ASSERT_EQ(st.num_seek_ranges, 1);
    EXPECT_EQ(st.seek_ranges[0].start, 100.0);
    EXPECT_NEAR(st.seek_ranges[0].end, 109.98, 0.05);
    EXPECT_NEAR(st.reader_pts, 102.0, 0.01) << "the stream with the shorter buffer decides";
    EXPECT_NEAR(st.cache_end, 109.98, 0.05);
    EXPECT_NEAR(st.cache_duration, st.cache_end - st.reader_pts, 1e-9);
    EXPECT_NEAR(st.ts_last, 9.98, 0.05) << "the last read time stays in the source's time";
    EXPECT_EQ(st.low_level_seeks, 0);
    EXPECT_EQ(st.seeking, QV_NOPTS_VALUE);
    EXPECT_EQ(st.file_cache_bytes, -1);
    EXPECT_GT(st.total_bytes, st.fw_bytes);
    EXPECT_NEAR(st.per_type[SH_AUDIO].reader_pts, 2.0, 0.01) << "per-type times stay in the source's time";
    EXPECT_EQ(st.per_type[SH_SUB].cache_duration, -1);
}

// A reader thread takes every packet of both streams while the "demux"
// thread reads ahead and the test thread polls the state.
TEST(DemuxReadahead, ReaderThreadGetsEveryPacketInOrder)
{
    DemuxEnv env;
    env.set("demuxer-readahead-secs", "0.5");
    std::string text = av_script(8);
    ASSERT_TRUE(env.open(text, true));
    std::vector<int> rows[2];
    std::thread reader([&] {
        bool done[2] = {false, false};
        while (!done[0] || !done[1]) {
            for (int s = 0; s < 2; s++) {
                demux_packet *pkt = nullptr;
                int r = done[s] ? -1 : env.read(env.sh(s), &pkt);
                if (r > 0) {
                    rows[s].push_back(qov_test::row_of(pkt));
                    free_demux_packet(pkt);
                } else if (r < 0) {
                    done[s] = true;
                }
            }
        }
    });
    for (int n = 0; n < 50; n++) {
        demux_reader_state st;
        demux_get_reader_state(env.d, &st);
        std::this_thread::yield();
    }
    reader.join();
    EXPECT_EQ(rows[0].size(), 200u);
    EXPECT_EQ(rows[1].size(), 400u);
    for (int s = 0; s < 2; s++)
        EXPECT_TRUE(std::is_sorted(rows[s].begin(), rows[s].end()));
    EXPECT_EQ(script_demux::counters.seeks, 0);
}

TEST(DemuxReadahead, BackgroundFree)
{
    DemuxEnv env;
    ASSERT_TRUE(env.open(av_script(5), true));
    demux_packet *pkt = nullptr;
    ASSERT_EQ(env.read(env.sh(0), &pkt), 1);
    free_demux_packet(pkt);
    demux_free_async_state *h = demux_free_async(env.d);
    ASSERT_NE(h, nullptr);
    demux_free_async_force(h);
    bool finished = false;
    for (int n = 0; n < 4000 && !finished; n++) {
        finished = demux_free_async_finish(h);
        if (!finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(script_demux::counters.closes, 1);
    env.d = nullptr;
}

TEST(DemuxReadahead, UnthreadedDemuxerCannotFreeInBackground)
{
    DemuxEnv env;
    ASSERT_TRUE(env.open(av_script(2), false));
    EXPECT_EQ(demux_free_async(env.d), nullptr);
}

}  // namespace
