// "image" writes numbered files holding exactly what the engine's image
// writer makes of each frame, and close to ffmpeg's conversion with the
// engine's scaler flags; an output directory naming a file fails. "null"
// presents at multiples of its frame interval (its own rate, else the assumed
// display rate) and reports only its own rate.
#include <gtest/gtest.h>

#include <math.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "options/m_config_core.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/raw_image.h"
#include "test/support/temp_dir.h"
#include "video/image_writer.h"
#include "video/test/vo_fixture.h"

namespace {

using qov_test::TempDir;
using qov_test::TestVo;

constexpr int kW = 64, kH = 48, kFrames = 3;
const char *const kSwsFlags = "lanczos+accurate_rnd+full_chroma_int+full_chroma_inp";

std::string ffmpeg_raw(const std::string &args, const std::string &out)
{
    qrb_test::ProcessResult r = qrb_test::ffmpeg_line(args + " " + out);
    EXPECT_EQ(r.status, 0) << r.err;
    return qrb_test::read_file(out);
}

double psnr(const std::string &a, const std::string &b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double se = 0;
    for (size_t n = 0; n < a.size(); n++) {
        double d = (double)(uint8_t)a[n] - (uint8_t)b[n];
        se += d * d;
    }
    return se == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / (se / a.size()));
}

// Opens a built-in driver with the options already set in `t.env`.
vo *open_builtin(TestVo &t, const char *name)
{
    vo_extra e = t.extra();
    return vo_create(false, t.env.global, &e, name);
}

void play_frames(vo *v, const std::string &yuv)
{
    qv_image_params p = {};
    p.imgfmt = IMGFMT_420P;
    p.w = kW;
    p.h = kH;
    p.p_w = p.p_h = 1;
    qv_image_params_guess_csp(&p);
    ASSERT_EQ(vo_reconfig(v, &p), 0);
    size_t size = (size_t)kW * kH * 3 / 2;
    for (int n = 0; n < kFrames; n++) {
        vo_frame *f = TestVo::frame(0, -1, 0, kW, kH);
        f->current->params = p;
        qov_test::image_from_raw(f->current, yuv.data() + n * size);
        vo_wait_frame(v);
        vo_queue_frame(v, f);
    }
    vo_wait_frame(v);
}

TEST(VoImage, PngFilesMatchFfmpegConversion)
{
    TempDir dir;
    std::string yuv = ffmpeg_raw("-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -f rawvideo -pix_fmt yuv420p",
                                 dir / "in.yuv");
    ASSERT_EQ(yuv.size(), (size_t)kW * kH * 3 / 2 * kFrames);
    std::string ref = ffmpeg_raw(std::string("-f rawvideo -pix_fmt yuv420p -s 64x48 -i ") + (dir / "in.yuv") +
                                     " -sws_flags " + kSwsFlags + " -f rawvideo -pix_fmt rgb24",
                                 dir / "ref.rgb");
    TestVo t;
    t.env.set("vo-image-format", "png");
    t.env.set("screenshot-format", "png"); // the same writer options, for the direct writes
    t.env.set("vo-image-outdir", (dir / "out").c_str());
    vo *v = open_builtin(t, "image");
    ASSERT_TRUE(v);
    play_frames(v, yuv);
    vo_destroy(v);
    size_t size = (size_t)kW * kH * 3;
    void *ta = ta_xnew(nullptr, char);
    image_writer_opts *wopts = (image_writer_opts *)qv_get_config_group(ta, t.env.global, &screenshot_conf);
    for (int n = 1; n <= kFrames; n++) {
        char name[32];
        snprintf(name, sizeof(name), "%08d.png", n);
        std::string png = dir / (std::string("out/") + name);
        std::string got = ffmpeg_raw("-i " + png + " -f rawvideo -pix_fmt rgb24", dir / "got.rgb");
        qv_image *img = qv_image_alloc(IMGFMT_420P, kW, kH);
        img->params.p_w = img->params.p_h = 1;
        qv_image_params_guess_csp(&img->params);
        qov_test::image_from_raw(img, yuv.data() + (n - 1) * (size_t)kW * kH * 3 / 2);
        ASSERT_TRUE(write_image(img, wopts, (dir / "direct.png").c_str(), t.env.global, t.env.global->log, true));
        ta_free(img);
        EXPECT_EQ(got, ffmpeg_raw("-i " + (dir / "direct.png") + " -f rawvideo -pix_fmt rgb24", dir / "direct.rgb"))
            << name;
        // The writer's conversion differs from ffmpeg's at sharp colour
        // edges (about one pixel of placement); the pictures agree overall.
        EXPECT_GE(psnr(got, ref.substr((n - 1) * size, size)), 19) << name;
    }
    ta_free(ta);
    struct stat st;
    EXPECT_NE(stat((dir / "out/00000004.png").c_str(), &st), 0);
}

TEST(VoImage, OutputDirectoryChecks)
{
    TempDir dir;
    std::string file = dir / "a-file";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    struct {
        std::string outdir;
        bool opens;
    } cases[] = {{dir.path, true}, {dir / "new", true}, {file, false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.outdir);
        TestVo t;
        t.env.set("vo-image-outdir", c.outdir.c_str());
        vo *v = open_builtin(t, "image");
        std::string log;
        for (auto &e : t.env.entries())
            log += e.text;
        EXPECT_EQ(v != nullptr, c.opens) << log;
        EXPECT_EQ(log.find("Error creating output directory: ") != std::string::npos, !c.opens) << log;
        if (v)
            vo_destroy(v);
    }
}

TEST(VoNull, PacesToItsRateOrTheAssumedDisplayRate)
{
    {
        TestVo t;
        vo *v = open_builtin(t, "null");
        ASSERT_TRUE(v);
        double fps = 0;
        EXPECT_EQ(vo_control(v, VO_CTRL_GET_DISPLAY_FPS, &fps), VO_RES_NOT_IMPLEMENTED);
        vo_destroy(v);
    }
    // Its own rate is reported as the display's; an assumed display rate is
    // not, but the flips keep to it as they would on that display.
    struct {
        const char *option;
        bool reported;
    } cases[] = {{"vo-null-fps", true}, {"display-fps-override", false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.option);
        TestVo t;
        t.env.set(c.option, "50");
        vo *v = open_builtin(t, "null");
        ASSERT_TRUE(v);
        double fps = 0;
        EXPECT_EQ(vo_control(v, VO_CTRL_GET_DISPLAY_FPS, &fps), c.reported ? VO_RES_TRUE : VO_RES_NOT_IMPLEMENTED);
        EXPECT_EQ(fps, c.reported ? 50 : 0);
        qv_image_params p = {};
        p.imgfmt = IMGFMT_420P;
        p.w = kW;
        p.h = kH;
        ASSERT_EQ(vo_reconfig(v, &p), 0);
        EXPECT_EQ(vo_get_display_fps(v), 50);
        const int64_t interval = INT64_C(20000000);
        for (int n = 0; n < 3; n++) {
            int64_t before = qv_time_ns();
            vo_queue_frame(v, TestVo::frame(0, -1));
            vo_wait_frame(v);
            // The flip returned no earlier than the next multiple of 1/fps.
            EXPECT_GE(qv_time_ns(), (before / interval + 1) * interval) << n;
        }
        vo_destroy(v);
    }
}

} // namespace
