// Texture hooks with user shader files on real pictures: a pass doubling
// MAIN, a size change where the image cannot be resized, conditions, saved
// images bound by later passes, user textures, the file cache and the
// swizzle of a padded plane.
#include <unistd.h>

#include "video/out/gpu/test/video_fixture.h"

namespace {

using gl_test::count_of;
using gl_test::kept_sources;
using gl_test::Picture;

class GlVideoHooks : public gl_test::SourceKeepingTest {
protected:
    void SetUp() override
    {
        SourceKeepingTest::SetUp();
        if (HasFatalFailure())
            return;
        // Blurred, so that resampling up and down again keeps the picture.
        std::string raw = gl_test::ffmpeg_raw("testsrc2", "gbrp", kW, kH, "gblur=sigma=3");
        img_ = gl_test::image_from_raw(raw, "gbrp", kW, kH);
        ASSERT_TRUE(img_);
        img_->params.repr.sys = QV_CSP_RGB;
        img_->params.repr.levels = QV_CSP_LEVELS_PC;
        target_ = make_target(target_format(), kW, kH);
        ASSERT_TRUE(target_);
    }
    void TearDown() override
    {
        qv_image_unrefp(&img_);
        if (target_)
            ra_tex_free(ra_, &target_);
        SourceKeepingTest::TearDown();
    }
    const char *target_format()
    {
        const struct ra_format *f = ra_find_named_format(ra_, "rgba32f");
        return f && f->renderable ? "rgba32f" : "rgba16f";
    }
    // Installs the shader files (written into the test folder) and renders
    // the picture as a new frame.
    Picture run(const std::vector<std::string> &files)
    {
        std::string list;
        for (size_t n = 0; n < files.size(); n++) {
            // Files are read once per path: every run writes new ones.
            std::string path = dir_.write("s" + std::to_string(files_++) + ".glsl", files[n]);
            list += (n ? ":" : "") + path;
        }
        set("glsl-shaders", list.c_str());
        return draw();
    }
    Picture draw()
    {
        prepare(img_, kW, kH);
        kept_sources.clear();
        return render(img_, ++id_, target_, RENDER_FRAME_DEF);
    }

    static constexpr int kW = 64, kH = 48;
    struct qv_image *img_ = nullptr;
    struct ra_tex *target_ = nullptr;
    int64_t id_ = 0;
    int files_ = 0;
};

// A pass on `hook` returning `expr` (a vec4 GLSL expression).
std::string pass(const std::string &hook, const std::string &expr, const std::string &extra = "")
{
    return "//!HOOK " + hook + "\n//!BIND HOOKED\n" + extra + "vec4 hook() { return " + expr + "; }\n";
}

const std::string doubling = pass("MAIN", "HOOKED_tex(HOOKED_pos)",
                                  "//!DESC double\n//!WIDTH HOOKED.w 2 *\n//!HEIGHT HOOKED.h 2 *\n");

TEST_F(GlVideoHooks, DoublingMainKeepsTheOutputSize)
{
    Picture plain = run({});
    // After scaling, MAIN (the saved, doubled image) and the scaled image
    // report their sizes as colour.
    std::string probe = "//!HOOK SCALED\n//!BIND HOOKED\n//!BIND MAIN\n"
                        "vec4 hook() { return vec4(MAIN_size / 1000.0, HOOKED_size.x / 1000.0, 1.0); }\n";
    Picture sizes = run({doubling, probe});
    EXPECT_EQ(count_of(pass_descriptions(), "user shader: double (rgb)"), 1) << pass_descriptions();
    const float *px = sizes.at(10, 10);
    EXPECT_NEAR(px[0], 2 * kW / 1000.0, 1e-3);
    EXPECT_NEAR(px[1], 2 * kH / 1000.0, 1e-3);
    EXPECT_NEAR(px[2], kW / 1000.0, 1e-3);
    // Doubled and scaled back down, the picture stays where it was.
    Picture doubled = run({doubling});
    ASSERT_EQ(doubled.w, kW);
    EXPECT_GT(gl_test::psnr_rgb(doubled, plain), 35.0);
}

TEST_F(GlVideoHooks, SizeChangeWithoutTransformIsRefused)
{
    Picture plain = run({});
    capture_.entries();
    Picture pic = run({pass("SCALED", "vec4(1.0, 0.0, 0.0, 1.0)", "//!WIDTH HOOKED.w 2 *\n")});
    std::string log = capture_.text();
    EXPECT_EQ(count_of(log, "error: Hook tried changing size of unscalable texture SCALED!\n"), 1) << log;
    EXPECT_GT(gl_test::psnr_rgb(pic, plain), 60.0);
    // A size no texture can have is refused, whatever the image.
    pic = run({pass("MAIN", "vec4(1.0, 0.0, 0.0, 1.0)", "//!WIDTH HOOKED.w 1e30 *\n")});
    log = capture_.text();
    EXPECT_EQ(count_of(log, "error: Hook tried an out-of-range size for texture MAIN!\n"), 1) << log;
    EXPECT_GT(gl_test::psnr_rgb(pic, plain), 60.0);
    // Nor can such an image be aligned with the reference frame.
    pic = run({pass("SCALED", "vec4(1.0, 0.0, 0.0, 1.0)", "//!OFFSET ALIGN\n")});
    log = capture_.text();
    EXPECT_EQ(count_of(log, "error: Hook tried to align unresizable texture SCALED!\n"), 1) << log;
    EXPECT_GT(gl_test::psnr_rgb(pic, plain), 60.0);
}

TEST_F(GlVideoHooks, ConditionsDecideWhetherAPassRuns)
{
    struct {
        const char *when;
        bool runs;
    } cases[] = {{"HOOKED.w 1920 >", false}, {"HOOKED.w 32 >", true}, {"OUTPUT.h 48 =", true},
                 {"NATIVE_CROPPED.w 64 = !", false}, {"1 0 /", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        Picture pic = run({pass("MAIN", "vec4(1.0, 0.0, 0.0, 1.0)", std::string("//!WHEN ") + c.when + "\n")});
        const float *px = pic.at(40, 30);
        bool red = px[0] > 0.99 && px[1] < 0.01 && px[2] < 0.01;
        EXPECT_EQ(red, c.runs) << px[0] << " " << px[1] << " " << px[2];
    }
}

TEST_F(GlVideoHooks, SavedImageIsBoundByLaterPasses)
{
    Picture plain = run({});
    std::string save = pass("MAIN", "vec4(0.0, 1.0, 0.0, 1.0)", "//!SAVE GREEN\n");
    // Saved under another name, MAIN itself stays as it was.
    Picture kept = run({save});
    EXPECT_GT(gl_test::psnr_rgb(kept, plain), 60.0);
    Picture bound = run({save, "//!HOOK OUTPUT\n//!BIND GREEN\nvec4 hook() { return GREEN_tex(GREEN_pos); }\n"});
    const float *px = bound.at(5, 5);
    EXPECT_NEAR(px[0], 0.0, 1e-3);
    EXPECT_NEAR(px[1], 1.0, 1e-3);
    // A pass binding a missing image is skipped; the next one still runs.
    Picture skipped = run({"//!HOOK OUTPUT\n//!BIND HOOKED\n//!BIND NOWHERE\nvec4 hook() { return vec4(1.0); }\n"});
    EXPECT_GT(gl_test::psnr_rgb(skipped, plain), 60.0);
}

TEST_F(GlVideoHooks, UserTextureIsSampledByName)
{
    std::string lut = "//!TEXTURE LUT\n//!SIZE 2 1\n//!FORMAT rgba8\n//!FILTER NEAREST\n00ff0000ff0000ff\n";
    std::string use = "//!HOOK MAIN\n//!BIND LUT\n//!BIND HOOKED\n"
                      "vec4 hook() { return texture(LUT, vec2(0.75, 0.5)); }\n";
    // A later pass binding the texture and then a missing image is skipped
    // as a whole, leaving the first pass's result.
    std::string skipped = "//!HOOK MAIN\n//!BIND LUT\n//!BIND NOWHERE\n//!BIND HOOKED\n"
                          "vec4 hook() { return vec4(1.0); }\n";
    Picture pic = run({lut + use + skipped});
    const float *px = pic.at(20, 20);
    EXPECT_NEAR(px[0], 1.0, 1e-3);
    EXPECT_NEAR(px[1], 0.0, 1e-3);
    EXPECT_NEAR(px[2], 0.0, 1e-3);
    EXPECT_NEAR(px[3], 1.0, 1e-3);
    // A texture larger than the GPU takes ends the file with an error.
    int too_wide = ra_->max_texture_wh + 1;
    std::string big = "//!TEXTURE BIG\n//!SIZE " + std::to_string(too_wide) + " 1\n//!FORMAT rgba8\n" +
                      std::string(too_wide * 8, '0') + "\n";
    capture_.entries();
    Picture after = run({big + use});
    EXPECT_NE(capture_.text().find("error: Failed to create user texture BIG."), std::string::npos);
    EXPECT_EQ(count_of(pass_descriptions(), "user shader"), 0) << pass_descriptions();
    EXPECT_EQ(after.w, kW);
}

TEST_F(GlVideoHooks, TwoEntriesOfOneFileAreReadOnce)
{
    std::string path = dir_.write("add.glsl", pass("MAIN", "HOOKED_tex(HOOKED_pos) + vec4(0.25, 0.0, 0.0, 0.0)",
                                                   "//!DESC add\n"));
    set("glsl-shaders", (path + ":" + path).c_str());
    Picture twice = draw();
    EXPECT_EQ(count_of(pass_descriptions(), "user shader: add (rgb)"), 2) << pass_descriptions();
    // The file is gone, yet the next reading of the options still has it.
    ASSERT_EQ(unlink(path.c_str()), 0);
    set("deband-grain", "31");
    Picture again = draw();
    EXPECT_EQ(count_of(pass_descriptions(), "user shader: add (rgb)"), 2) << pass_descriptions();
    EXPECT_GT(gl_test::psnr_rgb(again, twice), 60.0);
    set("glsl-shaders", "");
    Picture plain = draw();
    const float *a = twice.at(30, 30), *b = plain.at(30, 30);
    EXPECT_NEAR(a[0], b[0] + 0.5, 1e-3);
}

TEST_F(GlVideoHooks, WidenedPlaneThatNoLongerFitsIsLeftOut)
{
    std::string raw = gl_test::ffmpeg_raw("testsrc2", "yuv420p", kW, kH);
    struct qv_image *img = gl_test::image_from_raw(raw, "yuv420p", kW, kH);
    ASSERT_TRUE(img);
    std::swap(img, img_);
    // Luma made three components wide leaves no room for the two of chroma.
    capture_.entries();
    run({pass("LUMA", "HOOKED_tex(HOOKED_pos)", "//!COMPONENTS 3\n")});
    std::string log = capture_.text();
    EXPECT_EQ(count_of(log, "error: Plane 1 with 2 components does not fit the picture, left out.\n"), 1) << log;
    // As wide as it fits, the frame renders.
    Picture plain = run({});
    Picture two = run({pass("LUMA", "HOOKED_tex(HOOKED_pos)", "//!COMPONENTS 1\n")});
    EXPECT_GT(gl_test::psnr_rgb(two, plain), 60.0);
    std::swap(img, img_);
    qv_image_unrefp(&img);
}

TEST_F(GlVideoHooks, PaddedPlaneSwizzleIsRotated)
{
    // 0RGB keeps its colour one component in: padding 1.
    std::string raw = gl_test::ffmpeg_raw("testsrc2", "0rgb", kW, kH);
    struct qv_image *img = gl_test::image_from_raw(raw, "0rgb", kW, kH);
    ASSERT_TRUE(img);
    img->params.repr.sys = QV_CSP_RGB;
    img->params.repr.levels = QV_CSP_LEVELS_PC;
    std::swap(img, img_);
    Picture plain = run({});
    Picture hooked = run({pass("RGB", "HOOKED_tex(HOOKED_pos)")});
    EXPECT_NE(kept_sources.find("#define HOOKED_tex(pos) (HOOKED_mul * vec4(texture(HOOKED_raw, pos)).gbar)"),
              std::string::npos)
        << kept_sources;
    EXPECT_NE(kept_sources.find("#define RGB_tex(pos) (RGB_mul * vec4(texture(RGB_raw, pos)).gbar)"),
              std::string::npos);
    EXPECT_GT(gl_test::psnr_rgb(hooked, plain), 60.0);
    std::swap(img, img_);
    qv_image_unrefp(&img);
}

}  // namespace
