// The "lavc" output through the stand-alone program: audio-only encodes
// that cross files and seeks, read back with ffprobe. The packets must follow one
// another without gap or overlap, and the encoded length must be what was
// played.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "player/test/play_support.h"
#include "test/support/one_cpu.h"

using namespace qov_play_test;

namespace {

struct Packet {
    double pts, duration;
};

std::vector<Packet> audio_packets(const std::string &file)
{
    std::string text = qrb_test::run_shell("ffprobe -v error -select_streams a:0 -show_entries "
                                           "packet=pts_time,duration_time -of csv=p=0 '" + file + "'")
                           .out;
    std::vector<Packet> res;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        size_t comma = line.find(',');
        if (comma != std::string::npos)
            res.push_back({atof(line.c_str()), atof(line.c_str() + comma + 1)});
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return res;
}

// A new file, a loop or a seek starts a new time line: the audio queued
// from before is encoded on the old one, and the encoder is opened once.
// With gapless audio (the encoding profile's default) a new file or a loop
// comes while the output still writes the old audio; on one CPU it always
// does, so every case runs there too.
TEST(AoLavc, AudioStaysContiguousAcrossFilesAndSeeks)
{
    qov_test::TempDir dir;
    std::string a = clip(dir.path, "a.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1");
    std::string b = clip(dir.path, "b.wav", "-f lavfi -i sine=frequency=880:sample_rate=48000:duration=2");
    std::string c = clip(dir.path, "c.wav", "-f lavfi -i sine=frequency=660:sample_rate=44100:duration=1 -ac 2");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_FALSE(c.empty());
    struct Case {
        const char *what;
        std::vector<std::string> args;
        double played;
    } cases[] = {
        {"two files, no gapless audio", {a, a, "--gapless-audio=no"}, 2.0},
        {"two files, gapless audio", {a, b}, 3.0},
        {"two files of other formats, weak gapless audio", {a, c, "--gapless-audio=weak"}, 2.0},
        {"a loop, no gapless audio", {a, "--loop-file=1", "--gapless-audio=no"}, 2.0},
        {"a loop, gapless audio", {a, "--loop-file=1"}, 2.0},
        {"two A-B loops, no gapless audio", {b, "--ab-loop-a=0.3", "--ab-loop-b=1.5", "--ab-loop-count=2",
                                             "--gapless-audio=no"}, 0.3 + 3 * 1.2 + 0.5},
        {"two A-B loops, gapless audio", {b, "--ab-loop-a=0.3", "--ab-loop-b=1.5", "--ab-loop-count=2"},
         0.3 + 3 * 1.2 + 0.5},
    };
    for (bool pinned : {false, true}) {
        std::optional<qov_test::OneCpu> cpu;
        if (pinned) {
            cpu.emplace();
            ASSERT_TRUE(cpu->pinned);
        }
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(k.what) + (pinned ? ", one CPU" : ", all CPUs"));
            std::string out = dir.path + "/out.mka";
            std::vector<std::string> args = k.args;
            args.insert(args.end(), {"--o=" + out, "--oac=flac", "--no-config"});
            qov_test::ProcessResult r = qov(args);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            std::vector<Packet> packets = audio_packets(out);
            ASSERT_GT(packets.size(), 4u);
            double frame = packets[0].duration;
            for (size_t n = 1; n < packets.size(); n++) {
                const Packet &prev = packets[n - 1];
                EXPECT_NEAR(packets[n].pts, prev.pts + prev.duration, 0.002) << "packet " << n;
            }
            double end = packets.back().pts + packets.back().duration;
            EXPECT_NEAR(end - packets[0].pts, k.played, frame) << "frames of " << frame << " s";
            EXPECT_EQ((r.out + r.err).find("went backwards"), std::string::npos);
        }
    }
}

} // namespace
