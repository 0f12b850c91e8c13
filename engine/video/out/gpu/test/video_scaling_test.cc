// The main scaler on real pictures: 720p up to 1080p and 4K down to 1080p
// with lanczos, spline36 and mitchell against ffmpeg's zscale (and lanczos
// against swscale), all in the same light (no linear or sigmoid scaling, no
// dithering); polar scaling as compute and as fragment shader.
#include "video/out/gpu/test/video_fixture.h"

namespace {

using gl_test::GlVideoTest;
using gl_test::Picture;

struct ScaleCase {
    int src_w, src_h;
    const char *scaler;     // the renderer's kernel
    const char *reference;  // the ffmpeg filter scaling to 1920x1080
    double min_psnr;
};

const ScaleCase scale_cases[] = {
    {1280, 720, "lanczos", "zscale=w=1920:h=1080:filter=lanczos:param_a=3", 50.0},
    {1280, 720, "spline36", "zscale=w=1920:h=1080:filter=spline36", 50.0},
    {1280, 720, "mitchell", "zscale=w=1920:h=1080:filter=bicubic:param_a=0.333333:param_b=0.333333", 50.0},
    {1280, 720, "lanczos", "scale=w=1920:h=1080:flags=lanczos+accurate_rnd+full_chroma_int:param0=3", 50.0},
    {3840, 2160, "lanczos", "zscale=w=1920:h=1080:filter=lanczos:param_a=3", 50.0},
    {3840, 2160, "spline36", "zscale=w=1920:h=1080:filter=spline36", 50.0},
    {3840, 2160, "mitchell", "zscale=w=1920:h=1080:filter=bicubic:param_a=0.333333:param_b=0.333333", 50.0},
    // swscale's downscaling lanczos is further from the others (42.5 dB).
    {3840, 2160, "lanczos", "scale=w=1920:h=1080:flags=lanczos+accurate_rnd+full_chroma_int:param0=3", 40.0},
};

class GlVideoScaling : public GlVideoTest {
protected:
    static constexpr int kOutW = 1920, kOutH = 1080;

    Picture scale(struct qv_image *img, int w, int h, int64_t id)
    {
        struct ra_tex *target = make_target("rgba16f", w, h);
        EXPECT_TRUE(target);
        if (!target)
            return Picture{};
        prepare(img, w, h);
        Picture pic = render(img, id, target);
        ra_tex_free(ra_, &target);
        return pic;
    }
};

TEST_F(GlVideoScaling, UpAndDownscalingMatchFfmpeg)
{
    set("correct-downscaling", "yes");
    int64_t id = 1;
    for (const ScaleCase &c : scale_cases) {
        SCOPED_TRACE(std::string(c.scaler) + " " + std::to_string(c.src_w) + " " + c.reference);
        std::string raw = gl_test::ffmpeg_raw("testsrc2", "gbrp", c.src_w, c.src_h);
        struct qv_image *img = gl_test::image_from_raw(raw, "gbrp", c.src_w, c.src_h);
        ASSERT_TRUE(img);
        img->params.repr.sys = QV_CSP_RGB;
        img->params.repr.levels = QV_CSP_LEVELS_PC;
        set("scale", c.scaler);
        set("dscale", c.scaler);
        bool swscale = strncmp(c.reference, "scale=", 6) == 0;
        std::string vf = swscale ? std::string(c.reference) : std::string("format=gbrpf32le,") + c.reference;
        Picture ref = gl_test::ffmpeg_reference(raw, "gbrp", c.src_w, c.src_h, vf, kOutW);
        ASSERT_EQ(ref.h, kOutH);
        Picture pic = scale(img, kOutW, kOutH, id++);
        double psnr = gl_test::psnr_rgb(pic, ref);
        EXPECT_GT(psnr, c.min_psnr);
        std::string desc = pass_descriptions();
        EXPECT_NE(desc.find(std::string(c.src_w > kOutW ? "dscale=" : "scale=") + c.scaler + " (rgb)"),
                  std::string::npos)
            << desc;
        // Bilinear sampling is measurably further from zscale's kernels.
        set("scale", "bilinear");
        set("dscale", "bilinear");
        Picture plain = scale(img, kOutW, kOutH, id++);
        if (!swscale) {
            EXPECT_LT(gl_test::psnr_rgb(plain, ref), psnr - 3);
        }
        qv_image_unrefp(&img);
    }
}

TEST_F(GlVideoScaling, PolarScalingAsComputeEqualsTheFragmentShader)
{
    if (!(ra_->caps & RA_CAP_COMPUTE))
        GTEST_SKIP() << "no compute shaders on this context";
    std::string raw = gl_test::ffmpeg_raw("testsrc2", "gbrp", 320, 180);
    struct qv_image *img = gl_test::image_from_raw(raw, "gbrp", 320, 180);
    ASSERT_TRUE(img);
    img->params.repr.sys = QV_CSP_RGB;
    img->params.repr.levels = QV_CSP_LEVELS_PC;
    set("scale", "ewa_lanczos");
    Picture compute = scale(img, 640, 360, 1);
    EXPECT_NE(pass_descriptions().find("scale=ewa_lanczos (rgb)"), std::string::npos);
    size_t shmem = ra_->max_shmem;
    ra_->max_shmem = 0;  // too little for the tile: the fragment shader runs
    Picture fragment = scale(img, 640, 360, 2);
    ra_->max_shmem = shmem;
    ASSERT_EQ(compute.px.size(), fragment.px.size());
    double worst = 0;
    for (size_t i = 0; i < compute.px.size(); i++)
        worst = std::max(worst, (double)fabsf(compute.px[i] - fragment.px[i]));
    EXPECT_LE(worst, 1.0 / 255);
    // Both are a real upscale of the picture, not a copy of one corner.
    Picture ref = gl_test::ffmpeg_reference(raw, "gbrp", 320, 180,
                                            "format=gbrpf32le,zscale=w=640:h=360:filter=lanczos", 640);
    EXPECT_GT(gl_test::psnr_rgb(fragment, ref), 28.0);
    qv_image_unrefp(&img);
}

}  // namespace
