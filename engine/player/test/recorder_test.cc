// The stream recorder fed directly with packets of a real file: no streams
// refused, a stream's 257th waiting packet dropped while another stream has
// nothing yet, attachments written into Matroska only, and what waits at
// the end still written when the recorder closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demux/test/media_env.h"
#include "player/recorder.h"

using qov_test::MediaEnv;
using qov_test::ProbedPacket;

namespace {

struct RecEnv : MediaEnv {
    qov_test::TempDir tmp{"qov-recorder"};
    std::string file() { return qov_test::make_av(tmp.path, "64x48", 25, 12); }
    // A recorder of the file's video and audio into the named file.
    qv_recorder *open_recorder(const std::string &name, sh_stream **streams)
    {
        if (!open_file(file()))
            return nullptr;
        streams[0] = sh(0);
        streams[1] = sh(1);
        return qv_recorder_create(global, (tmp.path + "/" + name).c_str(), streams, 2, nullptr, 0);
    }
    // Every packet of the file, in file order.
    std::vector<demux_packet *> packets()
    {
        std::vector<demux_packet *> res;
        while (demux_packet *dp = demux_read_any_packet(d))
            res.push_back(dp);
        return res;
    }
};

size_t count_stream(const std::vector<ProbedPacket> &pkts, int stream)
{
    size_t n = 0;
    for (const ProbedPacket &p : pkts)
        n += p.stream == stream;
    return n;
}

} // namespace

TEST(Recorder, RefusesNoStreamsAndUnknownFormats)
{
    RecEnv env;
    ASSERT_NE(env.open_file(env.file()), nullptr);
    sh_stream *video = env.sh(0);
    EXPECT_EQ(qv_recorder_create(env.global, (env.tmp.path + "/x.mkv").c_str(), nullptr, 0, nullptr, 0), nullptr);
    EXPECT_TRUE(env.logged("No streams."));
    EXPECT_EQ(qv_recorder_create(env.global, (env.tmp.path + "/x.unknownext").c_str(), &video, 1, nullptr, 0),
              nullptr);
    EXPECT_TRUE(env.logged("Output format not found."));
}

// Video waits for audio: its queue holds 256 packets, then drops; once an
// audio packet comes everything queued is written.
TEST(Recorder, TooManyQueuedPacketsAreDropped)
{
    RecEnv env;
    sh_stream *streams[2];
    qv_recorder *r = env.open_recorder("q.mkv", streams);
    ASSERT_NE(r, nullptr) << env.log_text();
    std::string out = env.tmp.path + "/q.mkv";
    qv_recorder_sink *vs = qv_recorder_get_sink(r, streams[0]), *as = qv_recorder_get_sink(r, streams[1]);
    ASSERT_TRUE(vs && as);
    std::vector<demux_packet *> all = env.packets();
    demux_packet *first_audio = nullptr;
    int video = 0;
    for (demux_packet *dp : all) {
        if (dp->stream == 0 && video < 260) {
            qv_recorder_feed_packet(vs, dp);
            video++;
        }
        if (dp->stream == 1 && !first_audio)
            first_audio = dp;
    }
    ASSERT_EQ(video, 260);
    EXPECT_EQ(env.count_logged("Stream 0 has too many queued packets; dropping."), 4);
    qv_recorder_feed_packet(as, first_audio);
    qv_recorder_destroy(r);
    for (demux_packet *dp : all)
        free_demux_packet(dp);
    std::vector<ProbedPacket> got = qov_test::probe_packets(out);
    EXPECT_EQ(count_stream(got, 0), 256u);
    EXPECT_EQ(count_stream(got, 1), 1u);
}

TEST(Recorder, AttachmentsOnlyInMatroska)
{
    RecEnv env;
    ASSERT_NE(env.open_file(env.file()), nullptr);
    sh_stream *video = env.sh(0);
    char font[] = "not really a font";
    demux_attachment att = {(char *)"notes.txt", (char *)"text/plain", font, (unsigned)sizeof(font)};
    demux_attachment *atts[1] = {&att};
    std::vector<demux_packet *> all = env.packets();
    for (const char *name : {"a.mkv", "a.ts"}) {
        std::string out = env.tmp.path + "/" + name;
        qv_recorder *r = qv_recorder_create(env.global, out.c_str(), &video, 1, atts, 1);
        ASSERT_NE(r, nullptr) << name << env.log_text();
        qv_recorder_sink *s = qv_recorder_get_sink(r, video);
        for (demux_packet *dp : all) {
            if (dp->stream == 0)
                qv_recorder_feed_packet(s, dp);
        }
        qv_recorder_destroy(r);
        std::string kinds = qov_test::probe_entry(out, "stream=codec_type");
        bool mkv = std::string(name).find(".mkv") != std::string::npos;
        EXPECT_EQ(kinds.find("attachment") != std::string::npos, mkv) << name << ": " << kinds;
        EXPECT_EQ(qov_test::probe_entry(out, "stream_tags=filename").find("notes.txt") != std::string::npos, mkv)
            << name;
        EXPECT_EQ(count_stream(qov_test::probe_packets(out), 0), 300u) << name;
    }
    for (demux_packet *dp : all)
        free_demux_packet(dp);
}

// Fewer than 16 video packets are still written when the recording ends.
TEST(Recorder, ShortRecordingIsWrittenAtTheEnd)
{
    RecEnv env;
    sh_stream *streams[2];
    qv_recorder *r = env.open_recorder("short.mkv", streams);
    ASSERT_NE(r, nullptr) << env.log_text();
    std::string out = env.tmp.path + "/short.mkv";
    std::vector<demux_packet *> all = env.packets();
    int counts[2] = {0, 0};
    for (demux_packet *dp : all) {
        if (counts[dp->stream] < 10) {
            qv_recorder_feed_packet(qv_recorder_get_sink(r, streams[dp->stream]), dp);
            counts[dp->stream]++;
        }
    }
    qv_recorder_destroy(r);
    for (demux_packet *dp : all)
        free_demux_packet(dp);
    std::vector<ProbedPacket> got = qov_test::probe_packets(out);
    EXPECT_EQ(count_stream(got, 0), 10u);
    EXPECT_EQ(count_stream(got, 1), 10u);
    EXPECT_TRUE(env.logged("experimental feature"));
}
