// Cache dumps and stream recording on real files, checked with ffprobe:
// a cached interval dumped to Matroska and MPEG-TS starts on a key frame
// and holds whole groups, two ranges are joined into one continuous
// timeline, a dump without an end goes on live, the status values, the
// probe of dump bounds, recording while reading and across seeks, and a
// dump blocked in its writes while the reader thread and the player's
// calls go on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "demux/test/media_env.h"

using qov_test::MediaEnv;
using qov_test::ProbedPacket;

namespace {

struct Media {
    qov_test::TempDir tmp{"qov-dump"};
    // 10 s, 1 s groups of H.264 at 10 fps, AAC.
    std::string file() { return qov_test::make_av(tmp.path, "320x240", 10, 10); }
};

Media &media()
{
    static Media m;
    return m;
}

std::vector<ProbedPacket> of_type(const std::string &file, const std::string &type)
{
    // Stream order differs between containers: find the index by type.
    std::string index = qov_test::probe_entry(file, "stream=index:stream=codec_type");
    int wanted = -1;
    size_t at = 0;
    while (at < index.size()) {
        size_t nl = index.find('\n', at);
        std::string idx = index.substr(at, nl - at);
        size_t nl2 = index.find('\n', nl + 1);
        std::string kind = index.substr(nl + 1, nl2 == std::string::npos ? std::string::npos : nl2 - nl - 1);
        if (kind == type)
            wanted = atoi(idx.c_str());
        at = nl2 == std::string::npos ? index.size() : nl2 + 1;
    }
    std::vector<ProbedPacket> res;
    for (const ProbedPacket &p : qov_test::probe_packets(file)) {
        if (p.stream == wanted)
            res.push_back(p);
    }
    return res;
}

// Presentation times increasing, consecutive ones at most max_step apart.
void expect_one_timeline(const std::vector<ProbedPacket> &packets, double max_step, const std::string &what)
{
    std::vector<double> pts;
    for (const ProbedPacket &p : packets)
        pts.push_back(p.pts);
    std::sort(pts.begin(), pts.end());
    for (size_t n = 1; n < pts.size(); n++) {
        EXPECT_GT(pts[n], pts[n - 1] + 0.001) << what << " packet " << n;
        EXPECT_LT(pts[n], pts[n - 1] + max_step) << what << " packet " << n;
    }
}

// Video in the file: starts on a key frame, only whole 10-frame groups,
// one frame every 0.1 s.
void expect_whole_groups(const std::vector<ProbedPacket> &video, size_t groups, const std::string &what)
{
    ASSERT_FALSE(video.empty()) << what;
    EXPECT_TRUE(video[0].key) << what;
    size_t keys = 0, run = 0;
    for (const ProbedPacket &p : video) {
        if (p.key) {
            if (keys) {
                EXPECT_EQ(run, 10u) << what << " group " << keys;
            }
            keys++;
            run = 0;
        }
        run++;
    }
    EXPECT_EQ(keys, groups) << what;
    EXPECT_EQ(run, 10u) << what << " last group";
    expect_one_timeline(video, 0.15, what);
}

struct DumpEnv : MediaEnv {
    qov_test::TempDir out{"qov-dump-out"};
    std::string path(const char *name) { return out.path + "/" + name; }
    // Reads video, and audio alongside, up to time t. Audio is taken only up
    // to the video just read: draining it as fast as the read-ahead thread
    // adds it would let the audio reader run ahead while the video reader
    // waits for the processor, and the thread would read ahead for audio far
    // past t.
    void play_to(double t)
    {
        demux_packet *pkt = nullptr;
        double last = -1;
        while (last < t && read(sh(0), &pkt) > 0) {
            last = pkt->pts;
            free_demux_packet(pkt);
            while (demux_read_packet_async(sh(1), &pkt) > 0) {
                double audio_pts = pkt->pts;
                free_demux_packet(pkt);
                if (audio_pts >= last)
                    break;
            }
        }
    }
};

} // namespace

// Also with the payloads in the on-disk cache, read back by the dump.
TEST(DemuxDump, CachedIntervalToMatroskaAndTransportStream)
{
    struct Case {
        const char *name;
        bool disk;
    } cases[] = {{"cut.mkv", false}, {"cut.ts", false}, {"cut-disk.mkv", true}};
    for (const Case &c : cases) {
        const char *name = c.name;
        DumpEnv env;
        env.set("cache", "yes");
        if (c.disk) {
            env.set("cache-on-disk", "yes");
            env.set("demuxer-cache-dir", env.out.path.c_str());
        }
        ASSERT_NE(env.open_file(media().file(), {}, true), nullptr) << env.log_text();
        env.play_to(100);
        std::string out = env.path(name);
        ASSERT_TRUE(demux_cache_dump_set(env.d, 3.5, 6.5, out.c_str()));
        EXPECT_EQ(demux_cache_dump_get_status(env.d), 0) << env.log_text();
        demux_reader_state st;
        demux_get_reader_state(env.d, &st);
        EXPECT_EQ(st.file_cache_bytes > 0, c.disk) << name;
        // Groups 3 to 6: from the key frame before the start up to the
        // first key frame at or after the end.
        std::vector<ProbedPacket> video = of_type(out, "video");
        expect_whole_groups(video, 4, name);
        EXPECT_EQ(video.size(), 40u) << name;
        std::vector<ProbedPacket> audio = of_type(out, "audio");
        ASSERT_FALSE(audio.empty()) << name;
        double span = audio.back().pts - audio.front().pts;
        EXPECT_NEAR(span, 3.5, 0.3) << name;
    }
}

TEST(DemuxDump, TwoRangesBecomeOneTimelineWithADiscontinuity)
{
    DumpEnv env;
    env.set("cache", "yes");
    env.set("cache-secs", "0.5");
    ASSERT_NE(env.open_file(media().file(), {}, true), nullptr);
    env.play_to(3.0);
    ASSERT_TRUE(demux_seek(env.d, 7.0, 0));
    env.play_to(100);
    demux_reader_state st;
    demux_get_reader_state(env.d, &st);
    ASSERT_EQ(st.num_seek_ranges, 2) << st.seek_ranges[0].start << "-" << st.seek_ranges[0].end << "\n"
                                     << env.log_text();
    std::string out = env.path("two.mkv");
    ASSERT_TRUE(demux_cache_dump_set(env.d, 1.0, 9.0, out.c_str()));
    EXPECT_EQ(demux_cache_dump_get_status(env.d), 0);
    // The first range from group 1 to what it holds, then groups 7 and 8
    // whole, in one timeline.
    std::vector<ProbedPacket> video = of_type(out, "video");
    ASSERT_GE(video.size(), 40u);
    EXPECT_TRUE(video[0].key);
    std::vector<ProbedPacket> tail(video.end() - 20, video.end());
    expect_whole_groups(tail, 2, "second range");
    expect_one_timeline(video, 1.0, "two ranges");
    expect_one_timeline(of_type(out, "audio"), 1.0, "two ranges audio");
    // Each range is preceded by a discontinuity; the first one starts the file at 0.
    EXPECT_EQ(env.count_logged("Discontinuity at timestamp"), 2);
    EXPECT_EQ(env.count_logged("Discontinuity at timestamp 0.000000"), 1);
}

TEST(DemuxDump, LiveDumpGoesOnWithNewPackets)
{
    DumpEnv env;
    env.set("cache", "yes");
    env.set("cache-secs", "0.5");
    ASSERT_NE(env.open_file(media().file(), {}, true), nullptr);
    env.play_to(3.0);
    std::string out = env.path("live.mkv");
    ASSERT_TRUE(demux_cache_dump_set(env.d, 0.0, QV_NOPTS_VALUE, out.c_str()));
    EXPECT_EQ(demux_cache_dump_get_status(env.d), 1);
    env.play_to(100);
    EXPECT_EQ(demux_cache_dump_get_status(env.d), 1);
    EXPECT_FALSE(demux_cache_dump_set(env.d, 0.0, 0.0, nullptr));
    EXPECT_EQ(demux_cache_dump_get_status(env.d), 0);
    std::vector<ProbedPacket> video = of_type(out, "video");
    EXPECT_EQ(video.size(), 100u);
    expect_whole_groups(video, 10, "live");
    // Only the one in front of the cached range: the live packets follow it.
    EXPECT_EQ(env.count_logged("Discontinuity at timestamp"), 1);
}

TEST(DemuxDump, StatusValues)
{
    DumpEnv env;
    env.set("cache", "yes");
    ASSERT_NE(env.open_file(media().file(), {}, true), nullptr);
    env.play_to(2.0);
    std::string ok = env.path("ok.mkv");
    struct Step {
        double start;
        const char *file;
        bool result;
        int status;
    } steps[] = {
        {0.0, ok.c_str(), true, 1},                  // no end: running
        {0.0, "", false, 0},                         // stopped
        {0.0, "/nonexistent-dir/x.mkv", true, -2},   // the recorder does not open
        {0.0, nullptr, false, -2},                   // a failure stays
        {QV_NOPTS_VALUE, ok.c_str(), false, -2},     // no start: only stops
        {0.0, ok.c_str(), true, 1},                  // a new dump starts afresh
    };
    for (const Step &s : steps) {
        EXPECT_EQ(demux_cache_dump_set(env.d, s.start, QV_NOPTS_VALUE, s.file), s.result) << (s.file ? s.file : "-");
        EXPECT_EQ(demux_cache_dump_get_status(env.d), s.status) << (s.file ? s.file : "-");
    }
    EXPECT_TRUE(env.logged("Failed opening output file."));
}

TEST(DemuxDump, ProbeMovesBoundsToWhatADumpWrites)
{
    DumpEnv env;
    env.set("cache", "yes");
    env.set("cache-secs", "1");
    ASSERT_NE(env.open_file(media().file(), {}, true), nullptr);
    env.play_to(5.0);
    EXPECT_NEAR(demux_probe_cache_dump_target(env.d, 3.5, false), 3.0, 1e-6);
    // The last video frame before the key frame at 4.0.
    EXPECT_NEAR(demux_probe_cache_dump_target(env.d, 3.5, true), 3.9, 1e-6);
    // Past the cached data there is nothing to dump, unless the read-ahead
    // has already cached the end of the file (on a slow run it may have):
    // then the end of the file bounds the dump.
    double beyond = demux_probe_cache_dump_target(env.d, 1000.0, false);
    if (beyond != QV_NOPTS_VALUE) {
        demux_reader_state st;
        demux_get_reader_state(env.d, &st);
        EXPECT_TRUE(st.eof_cached) << beyond;
        EXPECT_LT(beyond, 10.0);
    }
    EXPECT_EQ(demux_probe_cache_dump_target(env.d, QV_NOPTS_VALUE, false), QV_NOPTS_VALUE);

    // Without a seekable cache nothing can be dumped.
    DumpEnv plain;
    ASSERT_NE(plain.open_file(media().file(), {}, true), nullptr);
    plain.play_to(5.0);
    EXPECT_EQ(demux_probe_cache_dump_target(plain.d, 4.5, false), QV_NOPTS_VALUE);
}

// Recording while reading, through a seek forward and one back: the file
// holds one timeline, each segment from key frames on.
TEST(DemuxDump, StreamRecordKeepsOneTimelineAcrossSeeks)
{
    DumpEnv env;
    std::string out = env.path("rec.mkv");
    env.set("stream-record", out.c_str());
    ASSERT_NE(env.open_file(media().file(), {}, true), nullptr);
    env.play_to(3.0);
    ASSERT_TRUE(demux_seek(env.d, 6.0, 0));
    env.play_to(8.0);
    ASSERT_TRUE(demux_seek(env.d, 2.0, 0));
    env.play_to(100);
    env.close();
    EXPECT_EQ(env.count_logged("Discontinuity at timestamp"), 2) << env.log_text();
    std::vector<ProbedPacket> video = of_type(out, "video");
    ASSERT_GE(video.size(), 100u);
    ASSERT_TRUE(video[0].key);
    // Each segment from a key frame on: no group longer than 10 frames.
    for (size_t n = 0, run = 0; n < video.size(); n++, run++) {
        if (video[n].key)
            run = 0;
        EXPECT_LT(run, 10u) << n;
    }
    // One timeline without overlap, also after the seek back.
    expect_one_timeline(video, 1.0, "recording");
    std::vector<ProbedPacket> audio = of_type(out, "audio");
    expect_one_timeline(audio, 1.0, "recording audio");
    for (size_t n = 1; n < audio.size(); n++)
        EXPECT_GT(audio[n].dts, audio[n - 1].dts) << n;
}

TEST(DemuxDump, RecordingWritesEveryPacketRead)
{
    DumpEnv env;
    std::string out = env.path("all.ts");
    env.set("stream-record", out.c_str());
    ASSERT_NE(env.open_file(media().file(), {}, true), nullptr);
    env.play_to(100);
    env.close();
    EXPECT_EQ(of_type(out, "video").size(), of_type(media().file(), "video").size());
    EXPECT_EQ(of_type(out, "audio").size(), of_type(media().file(), "audio").size());
}

// The dump writes into a pipe nobody drains: while it is stuck in a write,
// the demux thread reads on and the player's calls are answered.
TEST(DemuxDump, ReadingGoesOnWhileALargeDumpIsWritten)
{
    DumpEnv env;
    env.set("cache", "yes");
    env.set("cache-secs", "1");
    ASSERT_NE(env.open_file(media().file(), {}, true), nullptr);
    env.play_to(5.0);
    std::string fifo = env.path("pipe.ts");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // A small pipe, opened before the dump so that its writer need not wait.
    int rfd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rfd, 0);
    fcntl(rfd, F_SETPIPE_SZ, 4096);
    fcntl(rfd, F_SETFL, 0);
    std::atomic<bool> dump_done{false};
    std::thread dumper([&] {
        EXPECT_TRUE(demux_cache_dump_set(env.d, 0.0, 5.0, fifo.c_str()));
        dump_done = true;
    });
    // Until the writer has opened the pipe, a read gives 0.
    char head[512];
    ssize_t got = 0;
    for (int tries = 0; tries < 4000 && got == 0; tries++) {
        got = read(rfd, head, sizeof(head));
        if (got == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(got, 0);

    // With the pipe full the dump cannot finish; the calls must not wait for it.
    std::atomic<int> status_seen{0};
    auto calls = std::async(std::launch::async, [&] {
        auto t0 = std::chrono::steady_clock::now();
        status_seen = demux_cache_dump_get_status(env.d);
        env.play_to(9.0);
        demux_reader_state st;
        demux_get_reader_state(env.d, &st);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        printf("reading 4 s on took %.3f s while the dump was stuck\n", took);
        return st.reader_pts;
    });
    bool answered = calls.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    bool dump_was_running = !dump_done;
    EXPECT_TRUE(answered) << "the player's calls waited for the dump";
    EXPECT_TRUE(dump_was_running);
    EXPECT_EQ(status_seen, 1);

    // Drain the pipe: the dump completes.
    std::string copy = env.path("copy.ts");
    int wfd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(write(wfd, head, got), got);
    char buf[65536];
    ssize_t n;
    while ((n = read(rfd, buf, sizeof(buf))) > 0)
        ASSERT_EQ(write(wfd, buf, n), n);
    close(wfd);
    close(rfd);
    dumper.join();
    if (answered) {
        EXPECT_GT(calls.get(), 8.5);
    }
    EXPECT_EQ(demux_cache_dump_get_status(env.d), 0);
    std::vector<ProbedPacket> video = of_type(copy, "video");
    EXPECT_EQ(video.size(), 50u);
    expect_whole_groups(video, 5, "pipe");
}

// A stream selected after the recording started has no sink: the recording
// stops and the file keeps what was written.
TEST(DemuxDump, NewStreamStopsRecording)
{
    DumpEnv env;
    std::string out = env.path("video-only.mkv");
    env.set("stream-record", out.c_str());
    ASSERT_NE(env.open_file(media().file(), {true, false}, true), nullptr);
    env.play_to(3.0);
    demuxer_select_track(env.d, env.sh(1), 3.0, true);
    env.play_to(6.0);
    EXPECT_EQ(env.count_logged("New stream appeared; stopping recording."), 1);
    env.close();
    EXPECT_GE(of_type(out, "video").size(), 30u);
    EXPECT_TRUE(of_type(out, "audio").empty());
}
