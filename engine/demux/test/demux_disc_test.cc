// The disc wrapper forced on MPEG-TS files made with the ffmpeg tool: the
// inner libavformat streams are exported, timestamps start at 0, jumps of 5
// seconds or more are joined and shorter ones pass through.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "demux/test/lavf_env.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/temp_dir.h"

using namespace qov_test;

namespace {

// ffprobe's decode timestamps of a file's packets.
std::vector<double> ffprobe_dts(const std::string &file)
{
    std::string text = run("ffprobe -v error -show_packets -of csv=p=0 -show_entries packet=dts_time '" + file + "'");
    std::vector<double> res;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty())
            res.push_back(atof(line.c_str()));
        pos = end + 1;
    }
    return res;
}

struct DiscMedia {
    TempDir tmp{"qov-disc"};
    // Six seconds of MPEG-2 video in MPEG-TS followed by a two-second part
    // whose timestamps are shifted by the given offset.
    std::string joined(const char *name, const char *second_offset)
    {
        std::string a = tmp.path + "/a.ts", b = tmp.path + "/b-" + name + ".ts", out = tmp.path + "/" + name + ".ts";
        std::string enc = qrb_test::kFfmpeg + std::string("-f lavfi -i testsrc=size=64x48:rate=25:duration=");
        run(enc + "6 -c:v mpeg2video -g 5 '" + a + "' && " + enc + "2 -c:v mpeg2video -g 5 -output_ts_offset " +
            second_offset + " '" + b + "' && cat '" + a + "' '" + b + "' > '" + out + "'");
        return out;
    }
};

} // namespace

TEST(DemuxDisc, RebasesTimestampsAndJoinsLongJumps)
{
    DiscMedia m;
    struct Case {
        const char *name, *offset;
        bool joined;
    } cases[] = {
        {"restart", "0", true},         // back to the start: a jump of about 6 s
        {"forward52", "11.2", true},    // 5.2 s forward
        {"forward486", "10.86", false}, // 4.86 s forward passes through
    };
    for (const Case &c : cases) {
        std::string file = m.joined(c.name, c.offset);
        std::vector<double> want = ffprobe_dts(file);
        ASSERT_GT(want.size(), 150u) << c.name;
        LavfEnv env;
        ASSERT_NE(env.open_file(file, "+disc"), nullptr) << c.name << env.log_text();
        EXPECT_STREQ(env.d->desc->name, "disc");
        EXPECT_TRUE(env.d->seekable);
        ASSERT_EQ(demux_get_num_stream(env.d), 1);
        EXPECT_STREQ(env.sh(0)->codec->codec, "mpeg2video");
        EXPECT_EQ(env.sh(0)->demuxer_id, 0x100); // the inner stream's id

        std::vector<double> got;
        while (demux_packet *dp = demux_read_any_packet(env.d)) {
            got.push_back(dp->dts);
            free_demux_packet(dp);
        }
        ASSERT_EQ(got.size(), want.size()) << c.name;
        EXPECT_NEAR(got[0], 0, 1e-9) << c.name;
        size_t jump = 0;
        for (size_t n = 1; n < want.size(); n++) {
            if (fabs(want[n] - want[n - 1]) > 1)
                jump = n;
        }
        ASSERT_GT(jump, 0u) << c.name;
        for (size_t n = 1; n < got.size(); n++) {
            double step = got[n] - got[n - 1];
            double want_step = n == jump && !c.joined ? want[n] - want[n - 1] : 0.04;
            EXPECT_NEAR(step, want_step, 1e-6) << c.name << " packet " << n;
        }
        bool warned = env.log_text().find("PTS discontinuity: ") != std::string::npos;
        EXPECT_EQ(warned, c.joined) << c.name;
    }
}

TEST(DemuxDisc, RefusedUnlessForced)
{
    DiscMedia m;
    std::string file = m.joined("plain", "0");
    LavfEnv env;
    // Asked for by name the wrapper still refuses: only forcing opens it.
    EXPECT_EQ(env.open_file(file, "disc"), nullptr);
    ASSERT_NE(env.open_file(file), nullptr);
    EXPECT_STREQ(env.d->desc->name, "lavf");
}

TEST(DemuxDisc, SeekRestartsTheRebasing)
{
    DiscMedia m;
    std::string file = m.joined("seek", "0");
    LavfEnv env;
    ASSERT_NE(env.open_file(file, "+disc"), nullptr);
    for (int n = 0; n < 30; n++)
        free_demux_packet(demux_read_any_packet(env.d));
    env.cap.entries();
    demux_flush(env.d);
    env.d->desc->seek(env.d, 3.0, 0);
    demux_packet *dp = demux_read_any_packet(env.d);
    ASSERT_NE(dp, nullptr);
    // No disc request moves the byte stream: the inner demuxer starts over
    // and the first timestamp after the reset is 0 again.
    EXPECT_NEAR(dp->dts, 0, 1e-9);
    free_demux_packet(dp);
    std::string log = env.log_text();
    EXPECT_NE(log.find("seek to: 3.000000\n"), std::string::npos) << log;
    EXPECT_NE(log.find("reset to time: 0.000000\n"), std::string::npos) << log;
}
