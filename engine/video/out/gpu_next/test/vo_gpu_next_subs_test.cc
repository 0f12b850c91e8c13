// Subtitles of a real ASS file, read through the demuxer and rendered by
// libass, on the "gpu-next" output: blended into the video frames and drawn
// again after the window changes size, and in screenshots.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "sub/osd.h"
#include "sub/test/ass_fixture.h"
#include "sub/test/sub_env.h"
#include "video/out/gpu/video.h"
#include "video/out/gpu_next/test/next_vo.h"
#include "video/out/test/gpu_clip.h"

namespace {

using gpu_next_test::log_text;
using gpu_next_test::NextVo;

// A green box over 16, 12 .. 48, 36 of a 64 x 48 script, for ten seconds.
const char *const kBoxAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 64\nPlayResY: 48\n\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,20,&H0000FF00,&H0000FF00,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,7,0,0,"
    "0,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.00,0:00:10.00,Default,,0,0,0,,{\\pos(0,0)\\p1}m 16 12 l 48 12 48 36 16 36{\\p0}\n";

// The ASS file decoded, and an OSD showing it.
struct BoxSubs {
    qov_test::SubEnv env;
    qov_test::FontsDir fonts;
    osd_state *osd = nullptr;

    explicit BoxSubs(qov_global *osd_global)
    {
        env.set("sub-font-provider", "none");
        env.set("sub-fonts-dir", fonts.dir.path.c_str());
        osd = osd_create(osd_global);
    }
    ~BoxSubs() { osd_free(osd); }
    BoxSubs(const BoxSubs &) = delete;
    BoxSubs &operator=(const BoxSubs &) = delete;

    bool open(const qv_image_params &video)
    {
        if (!env.open_sub(env.write("box.ass", kBoxAss)))
            return false;
        env.read_to(10);
        qv_image_params par = video;
        sub_control(env.sub, SD_CTRL_SET_VIDEO_PARAMS, &par);
        osd_set_sub(osd, 0, env.sub);
        return true;
    }
};

bool green_at(const std::string &pic, int w, int x, int y)
{
    size_t at = ((size_t)y * w + x) * 4;
    return (uint8_t)pic[at + 1] > 220 && (uint8_t)pic[at] < 40 && (uint8_t)pic[at + 2] < 40;
}

// The output opened with the clip, the subtitles and "blend-subtitles".
struct SubsVo {
    qov_test::GpuClip clip;
    NextVo n;
    BoxSubs subs{n.env.global};

    ::testing::AssertionResult open(const char *blend)
    {
        n.env.set("blend-subtitles", blend);
        qov_test::make_gpu_clip(clip, 64, 48, 1);
        if (clip.frames.size() != 1)
            return ::testing::AssertionFailure() << "no clip";
        if (!subs.open(clip.frames[0]->params))
            return ::testing::AssertionFailure() << "the subtitles did not open";
        if (!n.open(subs.osd))
            return ::testing::AssertionFailure() << log_text(n.env);
        if (vo_reconfig(n.v, &clip.frames[0]->params) != 0)
            return ::testing::AssertionFailure() << "reconfig failed";
        return ::testing::AssertionSuccess();
    }
    ~SubsVo()
    {
        if (n.v)
            vo_destroy(n.v);
        n.v = nullptr;
    }
};

TEST(VoGpuNextSubs, BlendedIntoTheFramesAndDrawnAgainAfterAResize)
{
    for (const char *blend : {"yes", "video"}) {
        SCOPED_TRACE(blend);
        SubsVo s;
        ASSERT_TRUE(s.open(blend));
        std::string pic = s.n.show(s.clip.frames[0]);
        ASSERT_EQ(pic.size(), 64u * 48 * 4);
        EXPECT_TRUE(green_at(pic, 64, 20, 15));
        EXPECT_TRUE(green_at(pic, 64, 44, 33));
        EXPECT_FALSE(green_at(pic, 64, 8, 40)) << "outside the box";
        // Twice the size: the box covers 32, 24 .. 96, 72, which only a new
        // rendering at the target's size gives for "yes".
        s.n.scope.set_size(128, 96);
        EXPECT_EQ(vo_control(s.n.v, VO_CTRL_CONTEXT_RECONFIG, nullptr), VO_RES_TRUE);
        pic = s.n.show(s.clip.frames[0]);
        ASSERT_EQ(pic.size(), 128u * 96 * 4);
        for (auto [x, y] : {std::pair{36, 28}, {60, 50}, {90, 68}})
            EXPECT_TRUE(green_at(pic, 128, x, y)) << x << "," << y;
        EXPECT_FALSE(green_at(pic, 128, 16, 80)) << "outside the box";
        EXPECT_FALSE(green_at(pic, 128, 110, 85)) << "outside the box";
    }
}

TEST(VoGpuNextSubs, ScreenshotsWithAndWithoutSubtitles)
{
    for (const char *blend : {"no", "yes", "video"}) {
        SCOPED_TRACE(blend);
        SubsVo s;
        ASSERT_TRUE(s.open(blend));
        // A window of twice the size: the unscaled screenshot has the
        // video's own size and the box at its place in the video.
        s.n.scope.set_size(128, 96);
        EXPECT_EQ(vo_control(s.n.v, VO_CTRL_CONTEXT_RECONFIG, nullptr), VO_RES_TRUE);
        s.n.show(s.clip.frames[0]);
        vo_wait_frame(s.n.v);
        for (bool subs : {true, false}) {
            SCOPED_TRACE(subs);
            screenshot_request req = {};
            req.subs = subs;
            EXPECT_EQ(vo_control(s.n.v, VO_CTRL_SCREENSHOT, &req), VO_RES_TRUE);
            ASSERT_TRUE(req.res) << log_text(s.n.env);
            ASSERT_EQ(req.res->w, 64);
            std::string pic = gpu_next_test::screenshot_bgr0(req.res);
            EXPECT_EQ(green_at(pic, 64, 20, 15), subs);
            EXPECT_EQ(green_at(pic, 64, 44, 33), subs);
            EXPECT_FALSE(green_at(pic, 64, 8, 40));
            EXPECT_GT(qov_test::psnr_bgr0(pic, s.clip.refs[0]), subs ? 5.0 : 38.0);
            qv_image_unrefp(&req.res);
        }
        // Scaled: the box where the window shows it.
        screenshot_request req = {};
        req.scaled = true;
        req.subs = true;
        EXPECT_EQ(vo_control(s.n.v, VO_CTRL_SCREENSHOT, &req), VO_RES_TRUE);
        ASSERT_TRUE(req.res) << log_text(s.n.env);
        ASSERT_EQ(req.res->w, 128);
        std::string scaled = gpu_next_test::screenshot_bgr0(req.res);
        EXPECT_TRUE(green_at(scaled, 128, 90, 68));
        EXPECT_FALSE(green_at(scaled, 128, 110, 85));
        qv_image_unrefp(&req.res);
        // The window's next frame has its subtitles at the window's size.
        std::string pic = s.n.show(s.clip.frames[0]);
        ASSERT_EQ(pic.size(), 128u * 96 * 4);
        EXPECT_TRUE(green_at(pic, 128, 90, 68));
        EXPECT_FALSE(green_at(pic, 128, 110, 85));
    }
}

} // namespace
