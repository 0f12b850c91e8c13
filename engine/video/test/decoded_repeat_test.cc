// The endless repeat of an edit list decoded end to end: an H.264 clip with
// B-frames made with the ffmpeg tool, an edit list repeating it, opened
// through the demuxer front end and its video decoded by the decoder
// wrapper. Four passes each give exactly the clip's frames, with rising
// timestamps inside their pass and the same pictures as the clip itself.
#include "video/test/vdec_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace qov_test {
namespace {

// The number of video frames ffprobe decodes from the file; -1 on failure.
int probe_frame_count(const std::string &file)
{
    std::string text = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames -of csv=p=0 '" + file + "'");
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return -1;
    return std::atoi(text.c_str());
}

TEST(DecodedRepeat, FourPassesDecodeTheClipsFramesEachTime)
{
    const double period = 2.0, eps = 1e-6;
    const int passes = 4;
    TempDir dir("qov-vdec-repeat");
    std::string clip = make_clip(dir.path, "clip.mp4", "-t 2 -c:v libx264 -bf 2 -g 25 -pix_fmt yuv420p",
                                 "testsrc2=size=160x90:rate=25");
    ASSERT_FALSE(clip.empty());
    int per_pass = probe_frame_count(clip);
    ASSERT_GT(per_pass, 0);
    std::vector<std::string> want = ffmpeg_md5s(clip, "h264");
    ASSERT_EQ(want.size(), (size_t)per_pass);

    std::string list = dir.path + "/repeat.edl";
    FILE *f = fopen(list.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("# qov EDL v0\n!qrb_repeat\nclip.mp4\n", f);
    fclose(f);

    VdecEnv env;
    env.set("vd", "h264");
    ASSERT_TRUE(env.open_video(list)) << env.log_text();
    ASSERT_STREQ(env.d->desc->name, "timeline");

    // The passes' frames and the first frame of the pass after them: the
    // repeat never ends, so reading stops there rather than at an end.
    Images got;
    bool eof = false;
    got.list = env.read_frames_n((size_t)passes * per_pass + 1, &eof);
    EXPECT_FALSE(eof);
    ASSERT_EQ(got.list.size(), (size_t)passes * per_pass + 1) << env.log_text();

    std::map<int, std::vector<std::string>> md5s;
    std::map<int, int> counts;
    for (size_t n = 0; n < got.list.size(); n++) {
        double pts = got.list[n]->pts;
        ASSERT_NE(pts, QV_NOPTS_VALUE) << "frame " << n;
        if (n > 0) {
            EXPECT_GT(pts, got.list[n - 1]->pts) << "frame " << n;
        }
        int k = (int)std::floor(pts / period + eps);
        EXPECT_GE(pts, period * k - eps) << "frame " << n;
        EXPECT_LT(pts, period * (k + 1)) << "frame " << n;
        counts[k]++;
        md5s[k].push_back(image_md5(got.list[n]));
    }
    // The frame read after the passes is the next pass's first.
    EXPECT_NEAR(got.list.back()->pts, period * passes, 0.001);
    EXPECT_EQ(md5s[passes], std::vector<std::string>(want.begin(), want.begin() + 1));
    for (int k = 0; k < passes; k++) {
        EXPECT_EQ(counts[k], per_pass) << "pass " << k;
        // The first pass shows the clip's own pictures, the others the same.
        EXPECT_EQ(md5s[k], want) << "pass " << k;
        EXPECT_EQ(md5s[k], md5s[0]) << "pass " << k;
    }
    EXPECT_EQ(counts.size(), (size_t)passes + 1);
}

}  // namespace
}  // namespace qov_test
