// Backward playback on real H.264 and AAC files with a fixed group of
// pictures: batches of whole groups in forward order, newest batch first;
// the preroll marks of audio; the start of the file; two streams where one
// waits for the other and a single seek 60 s back serves both, the other
// stream resuming exactly where it stood. Every packet of the played part
// comes out exactly once outside the preroll groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demux/demux_internal.h"
#include "demux/test/media_env.h"

using qov_test::MediaEnv;
using qov_test::ProbedPacket;

namespace {

struct Media {
    qov_test::TempDir tmp{"qov-backward"};
    // 1 s groups (10 frames at 10 fps) of H.264, AAC at 8 kHz.
    std::string file(int seconds) { return qov_test::make_av(tmp.path, "64x48", 10, seconds); }
};

Media &media()
{
    static Media m;
    return m;
}

struct Out {
    double pts;
    int size;
    bool key, restart, preroll;
};

using Batch = std::vector<Out>;

// The stream's packets in the file's order, as ffprobe sees them.
std::vector<ProbedPacket> probed(const std::string &file, int stream)
{
    std::vector<ProbedPacket> res;
    for (const ProbedPacket &p : qov_test::probe_packets(file)) {
        if (p.stream == stream)
            res.push_back(p);
    }
    return res;
}

struct BackEnv : MediaEnv {
    // A seekable cache keeps what the batches walk back through.
    BackEnv() { set("cache", "yes"); }
    // Reads the selected streams round robin until each ends or a batch
    // starts before stop_before; the batches per stream index.
    std::vector<std::vector<Batch>> play(const std::vector<int> &streams, double stop_before)
    {
        std::vector<std::vector<Batch>> res(demux_get_num_stream(d));
        std::vector<bool> done(res.size(), false);
        for (bool any = true; any;) {
            any = false;
            for (int s : streams) {
                if (done[s])
                    continue;
                demux_packet *pkt = nullptr;
                int r = read(sh(s), &pkt);
                if (r <= 0) {
                    EXPECT_EQ(r, -1) << "stream " << s << " stalled";
                    done[s] = true;
                    continue;
                }
                any = true;
                if (pkt->backward_restart && pkt->pts < stop_before) {
                    done[s] = true;
                } else {
                    if (pkt->backward_restart || res[s].empty())
                        res[s].push_back({});
                    res[s].back().push_back(
                        {pkt->pts, (int)pkt->len, pkt->keyframe, pkt->backward_restart, pkt->backward_preroll});
                }
                free_demux_packet(pkt);
            }
        }
        return res;
    }
};

// The packets outside the preroll groups, batches taken oldest first, must
// be the file's packets from the first one played up to the batch end of
// the newest batch, each exactly once.
void expect_covers(const std::vector<Batch> &batches, const std::vector<ProbedPacket> &file, const char *what)
{
    ASSERT_FALSE(batches.empty()) << what;
    std::vector<Out> played;
    for (auto b = batches.rbegin(); b != batches.rend(); ++b) {
        for (const Out &o : *b) {
            if (!o.preroll)
                played.push_back(o);
        }
    }
    ASSERT_FALSE(played.empty()) << what;
    size_t first = 0;
    while (first < file.size() && std::abs(file[first].pts - played[0].pts) > 1e-5)
        first++;
    ASSERT_LT(first, file.size()) << what << ": first played packet not in the file";
    ASSERT_LE(first + played.size(), file.size()) << what;
    for (size_t n = 0; n < played.size(); n++) {
        EXPECT_NEAR(played[n].pts, file[first + n].pts, 1e-5) << what << " packet " << n;
        EXPECT_EQ(played[n].size, file[first + n].size) << what << " packet " << n;
    }
}

} // namespace

static void expect_single_groups(BackEnv &env, const std::string &file);

// With the read-ahead thread and without it (the reader runs its steps).
TEST(DemuxBackward, VideoBatchesAreSingleGroupsDownToTheStart)
{
    for (bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        BackEnv env;
        std::string file = media().file(20);
        ASSERT_NE(env.open_file(file, {true, false}, threaded), nullptr) << env.log_text();
        ASSERT_TRUE(demux_seek(env.d, 12.5, DEMUX_SEEK_BACKWARD));
        expect_single_groups(env, file);
    }
}

static void expect_single_groups(BackEnv &env, const std::string &file)
{
    auto batches = env.play({0}, -1e9)[0];
    // Groups 12, 11, ..., 0: each batch one whole group of 10 frames.
    ASSERT_EQ(batches.size(), 13u) << env.log_text();
    for (size_t n = 0; n < batches.size(); n++) {
        const Batch &b = batches[n];
        ASSERT_EQ(b.size(), 10u) << "batch " << n;
        EXPECT_TRUE(b[0].key && b[0].restart) << "batch " << n;
        EXPECT_NEAR(b[0].pts, 12.0 - n, 1e-6) << "batch " << n;
        for (size_t i = 1; i < b.size(); i++) {
            EXPECT_FALSE(b[i].key || b[i].restart || b[i].preroll) << "batch " << n << " packet " << i;
        }
    }
    EXPECT_EQ(env.count_logged("BOF for stream 0"), 1);
    expect_covers(batches, probed(file, 0), "video");
}

TEST(DemuxBackward, AudioBatchesHoldTenGroupsAfterAPrerollGroup)
{
    BackEnv env;
    std::string file = media().file(20);
    ASSERT_NE(env.open_file(file, {false, true}, true), nullptr) << env.log_text();
    ASSERT_TRUE(demux_seek(env.d, 6.0, DEMUX_SEEK_BACKWARD));
    auto batches = env.play({1}, -1e9)[1];
    ASSERT_GE(batches.size(), 3u) << env.log_text();
    // Every AAC packet is a group of its own: 1 preroll + 10 groups.
    for (size_t n = 0; n + 1 < batches.size(); n++) {
        const Batch &b = batches[n];
        ASSERT_EQ(b.size(), 11u) << "batch " << n;
        EXPECT_TRUE(b[0].restart && b[0].preroll) << "batch " << n;
        for (size_t i = 1; i < b.size(); i++)
            EXPECT_FALSE(b[i].preroll || b[i].restart) << "batch " << n << " packet " << i;
        // The preroll group is the last group the next (older) batch plays.
        EXPECT_EQ(b[0].pts, batches[n + 1].back().pts) << "batch " << n;
    }
    // At the start of the file the last batch is shorter and primes nothing.
    const Batch &last = batches.back();
    EXPECT_LE(last.size(), 11u);
    EXPECT_TRUE(last[0].restart);
    std::vector<ProbedPacket> all = probed(file, 1);
    EXPECT_NEAR(last[0].pts, all[0].pts, 1e-5);
    expect_covers(batches, all, "audio");
}

// A stream selected in backward playback before any packet was read since
// the seek or a flush starts looking for earlier data at the time it is
// selected at, not at the seek's target (or nowhere).
TEST(DemuxBackward, StreamSelectedBeforeAnyPacketTakesItsReferenceTime)
{
    for (bool flush : {false, true}) {
        SCOPED_TRACE(flush ? "after a flush" : "after the seek");
        BackEnv env;
        std::string file = media().file(20);
        ASSERT_NE(env.open_file(file, {false, true}), nullptr) << env.log_text();
        ASSERT_TRUE(demux_seek(env.d, 15.0, DEMUX_SEEK_BACKWARD));
        if (flush)
            demux_flush(env.d);
        demuxer_select_track(env.d, env.sh(0), 10.0, true);
        // Where the stream's backward playback looks for earlier data.
        EXPECT_EQ(env.sh(0)->ds->back_seek_pos, 10.0);
    }
}

// From 140 s back to 85 s: the audio stream needs data before the cache
// while video has not yet found its batch end, waits for it, and one seek
// about 60 s back serves both; video resumes exactly at its packet.
TEST(DemuxBackward, TwoStreamsShareOneSeekSixtySecondsBack)
{
    BackEnv env;
    std::string file = media().file(150);
    ASSERT_NE(env.open_file(file, {}, true), nullptr) << env.log_text();
    ASSERT_TRUE(demux_seek(env.d, 140.0, DEMUX_SEEK_BACKWARD));
    auto batches = env.play({0, 1}, 85.0);
    EXPECT_GE(env.count_logged("delaying stream"), 1) << env.log_text();
    EXPECT_EQ(env.count_logged("triggering backward seek to get more packets"), 1);
    EXPECT_FALSE(env.logged("Disabling backward demuxing."));
    ASSERT_EQ(batches[0].size(), 56u);
    EXPECT_NEAR(batches[0][0][0].pts, 140.0, 1e-6);
    EXPECT_NEAR(batches[0].back()[0].pts, 85.0, 1e-6);
    expect_covers(batches[0], probed(file, 0), "video");
    expect_covers(batches[1], probed(file, 1), "audio");
}

// A forward seek ends backward playback: packets carry no marks again.
TEST(DemuxBackward, ForwardSeekEndsBackwardPlayback)
{
    BackEnv env;
    std::string file = media().file(20);
    ASSERT_NE(env.open_file(file, {true, false}, true), nullptr);
    ASSERT_TRUE(demux_seek(env.d, 5.0, DEMUX_SEEK_BACKWARD));
    demux_packet *pkt = nullptr;
    ASSERT_EQ(env.read(env.sh(0), &pkt), 1);
    EXPECT_TRUE(pkt->backward_restart);
    free_demux_packet(pkt);
    ASSERT_TRUE(demux_seek(env.d, 5.0, 0));
    double last = -1;
    for (int n = 0; n < 30; n++) {
        ASSERT_EQ(env.read(env.sh(0), &pkt), 1);
        EXPECT_FALSE(pkt->backward_restart || pkt->backward_preroll);
        if (pkt->keyframe) {
            EXPECT_GT(pkt->pts, last);
            last = pkt->pts;
        }
        free_demux_packet(pkt);
    }
}
