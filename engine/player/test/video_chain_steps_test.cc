// The video chain as the stand-alone program and a render client show it:
// the output line naming the software format inside hardware frames, the
// terminal's subtitle lines leaving once video starts, the colour metadata
// of frames that need no reconfiguration, the cursor of a new window,
// subtitles burned in by a video filter, and video filters changed while
// paused.
#include <gtest/gtest.h>

#include <stdio.h>

#include <regex>
#include <sstream>
#include <string>

#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "qov/render.h"
#include "test/support/process.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

TEST(VideoChainSteps, OutputLineNamesTheFormatInsideHardwareFrames)
{
    qov_test::TempDir dir;
    const char *src = "-f lavfi -i testsrc2=size=160x96:rate=25:duration=1 -c:v libx264 -preset ultrafast";
    std::string eight = clip(dir.path, "8.mp4", src);
    std::string ten = clip(dir.path, "10.mp4", std::string(src) + " -pix_fmt yuv420p10le");
    ASSERT_FALSE(eight.empty() || ten.empty());
    struct Case {
        const std::string &file;
        const char *hwdec;
        const char *line; // a regular expression
    } cases[] = {
        {eight, "videotoolbox", "VO: \\[libqov\\] 160x96 videotoolbox\\[nv12\\]\n"},
        {ten, "videotoolbox", "VO: \\[libqov\\] 160x96 videotoolbox\\[p010\\]\n"},
        {eight, "no", "VO: \\[libqov\\] 160x96 yuv420p\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file + " hwdec=" + c.hwdec);
        qov_test::ProcessResult r =
            qov_test::run_process({qov_test::test_program("engine_render_client"), dir.path + "/client", "160x96",
                                   c.file, "ao=null", "terminal=yes", std::string("hwdec=") + c.hwdec});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::regex_search(r.out + r.err, std::regex(c.line))) << r.out << r.err;
    }
}

// Without a video output the cue is on the terminal; once "vid" starts the
// video chain, the output shows it and the terminal's block no longer does.
TEST(VideoChainSteps, TerminalSubtitleLineGoesWhenVideoStarts)
{
    qov_test::TempDir dir;
    std::string srt = dir.path + "/cue.srt";
    write_file(srt, "1\n00:00:00,000 --> 00:00:09,000\nterminal cue\n");
    std::string f = clip(dir.path, "av.mkv",
                         "-f lavfi -i testsrc2=size=64x48:rate=10:duration=3 -f lavfi -i sine=duration=3 -c:v libx264 "
                         "-c:a aac");
    ASSERT_FALSE(f.empty());
    // The command runs from the input queue after the playback restart, when
    // the cue (from a file read whole at once) was shown.
    qov_test::ProcessResult r = qov({f, "--sub-file=" + srt, "--vid=no", "--ao=null", "--vo=null", "--length=1",
                                     "--input-commands=set vid 1"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = r.out + r.err;
    size_t switched = text.find("Track switched:");
    ASSERT_NE(switched, std::string::npos) << text;
    EXPECT_NE(text.find("terminal cue"), std::string::npos) << text;
    EXPECT_LT(text.find("terminal cue"), switched) << text;
    EXPECT_EQ(text.find("terminal cue", switched), std::string::npos) << text;
    EXPECT_NE(text.find("VO: [null] 64x48"), std::string::npos) << text;
}

// Two HEVC parts that differ only in their content light level: the output
// keeps its one configuration, and its parameters follow the frames.
TEST(VideoChainSteps, OutputParametersFollowTheFramesLightLevel)
{
    qov_test::TempDir dir;
    std::string parts;
    for (const char *cll : {"1000", "500"}) {
        std::string part = clip(dir.path, std::string("cll") + cll + ".mkv",
                                "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -pix_fmt yuv420p10le -c:v libx265 "
                                "-x265-params log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:"
                                "max-cll=" +
                                    std::string(cll) + ",100");
        ASSERT_FALSE(part.empty());
        parts += "file '" + part + "'\n";
    }
    std::string list = dir.path + "/parts.txt", f = dir.path + "/hdr.mkv";
    write_file(list, parts);
    qrb_test::ffmpeg_line("-f concat -safe 0 -i '" + list + "' -c copy '" + f + "'");
    qov_test::ProcessResult r =
        qov({f, "--vo=null", "--ao=null", "--term-status-msg=cll=${video-out-params/max-cll}"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = r.out + r.err;
    EXPECT_EQ(count_lines_with(text, "VO: [null]"), 1) << text;
    EXPECT_NE(text.find("cll=1000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("cll=500\n"), std::string::npos) << text;
}

// A forced window made again (a new "vo" list) shows its cursor until the
// auto-hide hides it there too.
TEST(VideoChainSteps, ForcedWindowMadeAgainHidesItsCursorAgain)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "tone.wav", "-f lavfi -i sine=duration=3");
    ASSERT_FALSE(f.empty());
    std::string out = dir.path + "/client";
    qov_test::ProcessResult r = qov_test::run_process({qov_test::test_program("engine_render_client"), out, "320x180", f,
                                                       "ao=null", "length=2", "cursor-autohide=100",
                                                       "+force-window=yes", "@vo=libqov,null"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string log = qrb_test::read_file(out + ".txt");
    EXPECT_EQ(count_lines_with(log, "display-fps\n"), 2) << log;
    EXPECT_EQ(count_lines_with(log, "cursor 0\n"), 2) << log;
}

// Subtitles burned in by the "sub" filter read their packets for each image
// entering the chain: after a start seek the first images shown have the cue.
TEST(VideoChainSteps, BurnedInSubtitlesAreReadForEachImageEnteringTheChain)
{
    qov_test::TempDir dir;
    std::string srt = dir.path + "/cue.srt";
    write_file(srt, "1\n00:00:01,000 --> 00:00:02,000\nXXXX\n");
    std::string f = clip(dir.path, "black.mkv",
                         "-f lavfi -i color=c=black:s=320x180:r=10:d=3 -i '" + srt +
                             "' -map 0 -map 1 -c:v libx264 -g 100 -c:s ass");
    ASSERT_FALSE(f.empty());
    std::string out = dir.path + "/client";
    qov_test::ProcessResult r = qov_test::run_process({qov_test::test_program("engine_render_client"), out, "320x180",
                                                       f, "ao=null", "sid=1", "vf=sub", "start=1", "length=1.5"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Each new frame's RGBA follows the renders in order; a white pixel is
    // part of the cue.
    std::string log = qrb_test::read_file(out + ".txt"), pixels = qrb_test::read_file(out + ".raw");
    const size_t frame_size = 320 * 180 * 4;
    size_t frame = 0;
    int with_cue = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        double pts;
        unsigned long long flags;
        if (sscanf(line.c_str(), "render %lf %llu", &pts, &flags) != 2 || pts < 0 ||
            (flags & (QOV_RENDER_FRAME_INFO_REPEAT | QOV_RENDER_FRAME_INFO_REDRAW)))
            continue;
        ASSERT_LE((frame + 1) * frame_size, pixels.size());
        bool white = false;
        for (size_t n = frame++ * frame_size; n < frame * frame_size && !white; n += 4)
            white = (unsigned char)pixels[n] > 128;
        EXPECT_EQ(white, pts < 2 - 1e-3) << "frame at " << pts;
        with_cue += white;
    }
    // Of 10, less what a client late on a busy machine dropped; each frame
    // shown was checked above, the first one after the seek included.
    EXPECT_GE(with_cue, 1) << log;
}

// The red of the first pixel of the n-th image the "image" output wrote to
// dir, or -1 while it is not there or not complete.
int first_red(const std::string &dir, int n)
{
    char name[32];
    snprintf(name, sizeof(name), "/%08d.jpg", n);
    std::string raw = dir + name + ".raw";
    qrb_test::ffmpeg_line("-i '" + dir + name + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw + "'");
    std::string px = qrb_test::read_file(raw);
    unlink(raw.c_str());
    return px.size() == 64 * 48 * 3 ? (unsigned char)px[0] : -1;
}

int wait_first_red(const std::string &dir, int n)
{
    int red = -1;
    for (int wait = 0; wait < 100 && red < 0; wait++) {
        red = first_red(dir, n);
        if (red < 0)
            usleep(100000);
    }
    return red;
}

// A filter added while paused shows at once: the current frame is shown
// again through the new chain, and clients hear of the new video chain.
TEST(VideoChainSteps, FilterChangedWhilePausedShowsAtOnce)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "black.mkv", "-f lavfi -i color=c=black:s=64x48:r=10:d=3 -c:v libx264");
    ASSERT_FALSE(f.empty());
    const std::vector<const char *> changes[] = {
        {"vf", "add", "lavfi=[negate]"},
        {"set", "vf", "lavfi=[negate]"},
    };
    int run = 0;
    for (const auto &change : changes) {
        SCOPED_TRACE(change[0]);
        std::string out = dir.path + "/img" + std::to_string(run++);
        Player p(false);
        const char *opts[][2] = {
            {"vo", "image"}, {"vo-image-outdir", out.c_str()}, {"ao", "null"}, {"pause", "yes"}, {"keep-open", "yes"}};
        for (auto &o : opts)
            qov_set_option_string(p.h, o[0], o[1]);
        ASSERT_EQ(qov_initialize(p.h), 0);
        const char *load[] = {"loadfile", f.c_str(), nullptr};
        ASSERT_EQ(qov_command(p.h, load), 0);
        ASSERT_NE(wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 10), nullptr);
        EXPECT_LT(wait_first_red(out, 1), 64);
        std::vector<const char *> args = change;
        args.push_back(nullptr);
        ASSERT_EQ(qov_command(p.h, args.data()), 0);
        EXPECT_NE(wait_for(p.h, QOV_EVENT_VIDEO_RECONFIG, 10), nullptr);
        EXPECT_GT(wait_first_red(out, 2), 192);
        EXPECT_EQ(command_result(p.h, {"expand-text", "${pause}"}), "yes");
    }
}

} // namespace
