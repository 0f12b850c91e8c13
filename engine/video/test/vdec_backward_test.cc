// Backward playback through the demuxer's backward mode and the decoder
// wrapper's reverse queue: every frame of the clip once, newest first, each
// equal to ffmpeg's frame of the same time.
#include "video/test/vdec_fixture.h"

#include <algorithm>

namespace qov_test {
namespace {

TEST(VdecBackward, EveryFrameOnceInReverseOrder)
{
    TempDir dir("qov-vdec-back");
    struct Case {
        const char *name, *args;
        const char *queue;    // vd-queue-enable
        bool demux_thread;
        const char *overlap;  // video-backward-overlap
    };
    const Case cases[] = {
        {"bf2.mp4", "-c:v libx264 -bf 2 -g 10 -pix_fmt yuv420p", "no", false, "auto"},
        {"bf2.mp4", "-c:v libx264 -bf 2 -g 10 -pix_fmt yuv420p", "yes", true, "auto"},
        // The leading B-frames of an open group refer to the group before:
        // one overlapping group decoded ahead and discarded brings them.
        {"open-gop.mkv", "-c:v libx264 -bf 3 -g 8 -x264-params open-gop=1 -pix_fmt yuv420p", "no", true, "1"},
        {"bf0.mkv", "-c:v libx264 -bf 0 -g 7 -pix_fmt yuv420p", "no", false, "auto"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", decoder thread " + c.queue + (c.demux_thread ? ", demuxer thread" : ""));
        std::string file = dir.path + "/" + c.name;
        if (access(file.c_str(), R_OK) != 0)
            file = make_clip(dir.path, c.name, c.args);
        ASSERT_FALSE(file.empty());
        std::vector<std::string> want = ffmpeg_md5s(file, "h264");
        ASSERT_EQ(want.size(), 25u);
        std::reverse(want.begin(), want.end());

        VdecEnv env;
        env.set("cache", "yes");
        env.set("vd-queue-enable", c.queue);
        env.set("video-backward-overlap", c.overlap);
        ASSERT_TRUE(env.open_video(file)) << env.log_text();
        if (c.demux_thread)
            demux_start_thread(env.d);
        // From beyond the last frame back to the start.
        ASSERT_TRUE(demux_seek(env.d, 2.0, DEMUX_SEEK_BACKWARD));
        qv_decoder_wrapper_set_play_dir(env.wrapper, -1);
        qv_filter_reset(env.wrapper->f);
        Images got;
        bool eof = false;
        got.list = env.read_frames(&eof);
        EXPECT_TRUE(eof);
        EXPECT_EQ(got.md5s(), want) << env.log_text();
        // Times run backward; the wrapper gives them negated so that they
        // still rise.
        for (size_t n = 0; n < got.list.size(); n++)
            EXPECT_NEAR(got.list[n]->pts, -(24 - (double)n) / 25, 1e-6) << "frame " << n;
        EXPECT_EQ(env.log_text().find("Reversal queue overflow"), std::string::npos);
    }
}

// A reversal buffer smaller than one group's pictures drops frames with an
// error per frame instead of growing.
TEST(VdecBackward, ReversalBufferLimitDropsFrames)
{
    TempDir dir("qov-vdec-back");
    std::string file = make_clip(dir.path, "bf2.mp4", "-c:v libx264 -bf 2 -g 10 -pix_fmt yuv420p");
    ASSERT_FALSE(file.empty());
    VdecEnv env;
    env.set("cache", "yes");
    // Room for about three 160x96 pictures.
    env.set("video-reversal-buffer", "60000");
    ASSERT_TRUE(env.open_video(file));
    ASSERT_TRUE(demux_seek(env.d, 2.0, DEMUX_SEEK_BACKWARD));
    qv_decoder_wrapper_set_play_dir(env.wrapper, -1);
    qv_filter_reset(env.wrapper->f);
    Images got;
    got.list = env.read_frames();
    EXPECT_GT(got.list.size(), 0u);
    EXPECT_LT(got.list.size(), 25u);
    std::string log = env.log_text();
    size_t overflows = 0;
    for (size_t pos = log.find("Reversal queue overflow, discarding frame."); pos != std::string::npos;
         pos = log.find("Reversal queue overflow, discarding frame.", pos + 1))
        overflows++;
    EXPECT_EQ(overflows + got.list.size(), 25u);
    for (size_t n = 1; n < got.list.size(); n++)
        EXPECT_GT(got.list[n]->pts, got.list[n - 1]->pts) << n;
}

}  // namespace
}  // namespace qov_test
