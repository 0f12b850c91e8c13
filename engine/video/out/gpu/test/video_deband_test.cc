// Debanding and sharpening on real pictures: the generated passes for the
// iteration count, the grain and its scale for PQ video, a ramp quantised to
// 6-bit levels smoothed out, and sharpening of a hard edge both ways.
#include <math.h>

#include "video/out/gpu/test/video_fixture.h"

namespace {

using gl_test::count_of;
using gl_test::kept_sources;
using gl_test::Picture;

class GlVideoDeband : public gl_test::SourceKeepingTest {
protected:
    // A grey picture made by ffmpeg through `vf` (a gray8 picture of w x h).
    struct qv_image *grey(int w, int h, const std::string &vf)
    {
        std::string raw = gl_test::ffmpeg_raw("nullsrc", "gray", w, h, "format=gray," + vf);
        struct qv_image *img = gl_test::image_from_raw(raw, "gray", w, h);
        if (img)
            img->params.repr.levels = QV_CSP_LEVELS_PC;
        return img;
    }
    Picture draw(struct qv_image *img)
    {
        return render_new_target(img, ++id_, "rgba16f");
    }
    // The largest difference between the row-averaged values of
    // neighbouring columns.
    static double largest_jump(const Picture &pic)
    {
        std::vector<double> col(pic.w);
        for (int x = 0; x < pic.w; x++) {
            for (int y = 0; y < pic.h; y++)
                col[x] += pic.at(x, y)[0] / pic.h;
        }
        double worst = 0;
        for (int x = 1; x < pic.w; x++)
            worst = fmax(worst, fabs(col[x] - col[x - 1]));
        return worst;
    }

    int64_t id_ = 0;
};

TEST_F(GlVideoDeband, IterationsAndGrainShapeThePass)
{
    struct qv_image *img = grey(32, 16, "geq=lum=X*8");
    ASSERT_TRUE(img);
    set("deband", "yes");
    struct {
        const char *iterations, *grain;
        int averages;
        const char *grain_line;
    } cases[] = {
        {"0", "32", 0, "color.xyz += 0.003906 * (noise - vec3(0.5));"},
        {"3", "32", 3, "color.xyz += 0.003906 * (noise - vec3(0.5));"},
        {"1", "0", 1, "color.xyz += 0.000000 * (noise - vec3(0.5));"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("iterations ") + c.iterations + " grain " + c.grain);
        set("deband-iterations", c.iterations);
        set("deband-grain", c.grain);
        draw(img);
        EXPECT_EQ(count_of(kept_sources, "avg = average("), c.averages) << kept_sources;
        EXPECT_EQ(count_of(kept_sources, c.grain_line), 1);
        EXPECT_EQ(count_of(kept_sources, "noise.z = rand(h); h = permute(h);"), 1);
        EXPECT_EQ(count_of(pass_descriptions(), "debanding (luma)"), 1) << pass_descriptions();
    }
    // Ranges and thresholds grow and shrink with the iteration.
    set("deband-iterations", "3");
    set("deband-grain", "31");
    draw(img);
    EXPECT_EQ(count_of(kept_sources, "avg = average(48.000000, h);"), 1);
    EXPECT_EQ(count_of(kept_sources, "greaterThan(diff, vec4(0.000977))"), 1);  // 48 / (3 * 16384)
    qv_image_unrefp(&img);
}

TEST_F(GlVideoDeband, PqGrainIsScaledByTheNominalPeak)
{
    std::string raw = gl_test::ffmpeg_raw("testsrc2", "gbrpf32le", 32, 16);
    struct qv_image *img = gl_test::image_from_raw(raw, "gbrpf32le", 32, 16);
    ASSERT_TRUE(img);
    img->params.repr.sys = QV_CSP_RGB;
    img->params.color.primaries = QV_CSP_PRIM_BT_2020;
    img->params.color.transfer = QV_CSP_TRC_PQ;
    set("deband", "yes");
    set("hdr-compute-peak", "no");
    draw(img);
    // 32 / 8192 / (10000 / 203)
    EXPECT_EQ(count_of(kept_sources, "color.xyz += 0.000079 * (noise - vec3(0.5));"), 1) << kept_sources;
    EXPECT_EQ(count_of(pass_descriptions(), "debanding (rgb)"), 1) << pass_descriptions();
    qv_image_unrefp(&img);
}

TEST_F(GlVideoDeband, QuantisedRampIsSmoothed)
{
    // 64 levels, four columns each.
    struct qv_image *img = grey(256, 64, "geq=lum=floor(X/4)*4");
    ASSERT_TRUE(img);
    Picture banded = draw(img);
    double step = largest_jump(banded);
    EXPECT_NEAR(step, 4 / 255.0, 1e-3);
    set("deband", "yes");
    set("deband-grain", "0");
    set("deband-threshold", "512");
    set("deband-iterations", "2");
    Picture smooth = draw(img);
    EXPECT_LT(largest_jump(smooth), 0.6 * step);
    // Averages stay on the ramp.
    EXPECT_NEAR(smooth.at(128, 32)[0], banded.at(128, 32)[0], 3 * step);
    qv_image_unrefp(&img);
}

TEST_F(GlVideoDeband, SharpenStrengthSignDecides)
{
    // A hard vertical edge from black to white.
    struct qv_image *img = grey(64, 32, "geq=lum=255*gte(X\\,32)");
    ASSERT_TRUE(img);
    Picture plain = draw(img);
    EXPECT_EQ(count_of(pass_descriptions(), "unsharp masking"), 0);
    EXPECT_NEAR(largest_jump(plain), 1.0, 1e-3);
    set("sharpen", "-0.5");
    Picture blurred = draw(img);
    EXPECT_EQ(count_of(pass_descriptions(), "unsharp masking"), 1) << pass_descriptions();
    EXPECT_LT(largest_jump(blurred), 0.9);
    set("sharpen", "0.5");
    Picture sharp = draw(img);
    double lo = 1, hi = 0;
    for (int x = 24; x < 40; x++) {
        lo = fmin(lo, sharp.at(x, 16)[0]);
        hi = fmax(hi, sharp.at(x, 16)[0]);
    }
    EXPECT_LT(lo, -0.02);
    EXPECT_GT(hi, 1.02);
    qv_image_unrefp(&img);
}

}  // namespace
