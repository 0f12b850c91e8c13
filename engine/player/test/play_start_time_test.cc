// Start times: MP4 files whose timestamps start late are opened without
// libavformat's stream probe, yet start, end and report their times as
// with it; a Matroska file whose first block is not its earliest gets the
// start time and chapter times libavformat gives it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "player/test/play_support.h"

using namespace qov_play_test;

namespace {

struct Times {
    int status = -1;
    std::vector<double> values;  // as the message's properties gave them
    std::string log;
};

// Plays the file and reads back the numbers of properties (a list of
// "${=name}" separated by spaces) the player reports when playback starts.
Times play(const std::string &file, const std::string &properties, const std::vector<std::string> &opts)
{
    std::vector<std::string> args = {file, "--vo=null", "--ao=null", "--term-playing-msg=times " + properties};
    args.insert(args.end(), opts.begin(), opts.end());
    qov_test::ProcessResult r = qov(args);
    Times t;
    t.status = r.status;
    t.log = r.out + r.err;
    size_t at = t.log.find("times ");
    if (at != std::string::npos) {
        const char *p = t.log.c_str() + at + 6;
        for (char *end = nullptr;; p = end) {
            double v = strtod(p, &end);
            if (end == p)
                break;
            t.values.push_back(v);
        }
    }
    return t;
}

const char *start_and_duration = "${=demuxer-start-time} ${=duration}";

TEST(PlayStartTime, LateStartingMp4WithoutTheStreamProbe)
{
    qov_test::TempDir dir;
    struct Case {
        const char *name;
        std::string args;
    } cases[] = {
        {"video.mp4", "-f lavfi -i testsrc2=size=160x96:rate=25:duration=3 -c:v libx264 -preset ultrafast"},
        // ALAC has no priming: the audio starts at the offset exactly.
        {"audio.m4a", "-f lavfi -i sine=frequency=440:duration=3 -c:a alac"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = clip(dir.path, c.name, c.args + " -output_ts_offset 10");
        ASSERT_FALSE(file.empty());
        Times probed = play(file, start_and_duration, {"--length=1", "--demuxer-lavf-probe-info=yes"});
        ASSERT_EQ(probed.status, 0) << probed.log;
        ASSERT_EQ(probed.values.size(), 2u) << probed.log;
        EXPECT_NEAR(probed.values[0], 10, 0.05) << probed.log;
        for (const char *limit : {"--length=1", "--end=10.5"}) {
            SCOPED_TRACE(limit);
            Times t = play(file, start_and_duration, {limit});
            EXPECT_EQ(t.status, 0) << t.log;
            ASSERT_EQ(t.values.size(), 2u) << t.log;
            EXPECT_NEAR(t.values[0], probed.values[0], 1e-3) << t.log;
            EXPECT_NEAR(t.values[1], probed.values[1], 1e-3) << t.log;
        }
    }
}

// H.264 with B-frames and AAC: the first block is video at the audio's
// priming delay, the audio's first block at 0 follows it.
TEST(PlayStartTime, MatroskaStartsAtItsEarliestFirstBlock)
{
    qov_test::TempDir dir;
    std::string meta = dir.path + "/chapters.txt";
    write_file(meta, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3000\ntitle=One\n"
                     "[CHAPTER]\nTIMEBASE=1/1000\nSTART=3000\nEND=4000\ntitle=Two\n");
    std::string file = clip(dir.path, "bframes.mkv",
                            "-f lavfi -i testsrc2=size=160x96:rate=25:duration=4 -f lavfi -i sine=duration=4 -i '" +
                                meta + "' -map 0 -map 1 -map_chapters 2 -c:v libx264 -preset veryfast -bf 2 -c:a aac");
    ASSERT_FALSE(file.empty());
    const char *props = "${=demuxer-start-time} ${=chapter-list/0/time} ${=chapter-list/1/time}";
    Times lavf = play(file, props, {"--length=0.5", "--demuxer=lavf"});
    ASSERT_EQ(lavf.values.size(), 3u) << lavf.log;
    EXPECT_NEAR(lavf.values[0], 0, 1e-3) << lavf.log;
    Times mkv = play(file, props, {"--length=0.5"});
    ASSERT_EQ(mkv.status, 0) << mkv.log;
    ASSERT_EQ(mkv.values.size(), 3u) << mkv.log;
    EXPECT_NEAR(mkv.values[0], 0, 1e-3) << mkv.log;
    EXPECT_NEAR(mkv.values[1], 0, 1e-3) << mkv.log;
    EXPECT_NEAR(mkv.values[2], 3, 1e-3) << mkv.log;
}

}  // namespace
