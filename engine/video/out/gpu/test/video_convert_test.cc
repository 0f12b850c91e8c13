// Conversion of real pictures at 1:1: testsrc2 and smptebars in several
// formats, colour systems and rotations, rendered into float and 8-bit
// targets, against ffmpeg's zscale conversion of the same samples; dumb mode
// against the full pipeline.
#include <map>

#include "video/out/gpu/test/video_fixture.h"

namespace {

using gl_test::GlVideoTest;
using gl_test::Picture;

struct ConvertCase {
    const char *source;
    const char *pixfmt;
    qv_csp sys;
    qv_csp_levels levels;
    int rotate;
    const char *zscale;  // input description for zscale (RGB inputs need none)
    double min_psnr = 40.0;   // into the float target; 2 dB less into 8 bits
    const char *encode = "";  // filters that make the samples
};

const ConvertCase convert_cases[] = {
    {"testsrc2", "yuv420p", QV_CSP_BT_709, QV_CSP_LEVELS_TV, 0, "matrixin=709:rangein=limited"},
    {"smptebars", "yuv420p", QV_CSP_BT_601, QV_CSP_LEVELS_TV, 90, "matrixin=170m:rangein=limited"},
    {"testsrc2", "nv12", QV_CSP_BT_709, QV_CSP_LEVELS_TV, 180, "matrixin=709:rangein=limited"},
    {"testsrc2", "yuv422p", QV_CSP_BT_2020_NC, QV_CSP_LEVELS_TV, 270, "matrixin=2020_ncl:rangein=limited"},
    {"testsrc2", "yuv444p10le", QV_CSP_BT_2020_C, QV_CSP_LEVELS_TV, 0,
     // Constant-luminance samples encoded by zscale from the RGB picture,
     // compared with that RGB picture: zscale's own decoding of them comes
     // back about 3% off in the weak components (27 dB), this renderer's at
     // 38.8 dB (10-bit rounding, amplified where a colour difference changes
     // sign).
     nullptr, 37.0, "zscale=matrix=2020_cl:range=limited:transferin=2020_10:transfer=2020_10"},
    {"smptebars", "p010le", QV_CSP_BT_2020_NC, QV_CSP_LEVELS_TV, 0, "matrixin=2020_ncl:rangein=limited"},
    {"testsrc2", "yuv420p", QV_CSP_BT_709, QV_CSP_LEVELS_PC, 0, "matrixin=709:rangein=full"},
    {"testsrc2", "gbrp", QV_CSP_RGB, QV_CSP_LEVELS_PC, 90, nullptr},
    {"testsrc2", "yuva420p", QV_CSP_BT_601, QV_CSP_LEVELS_TV, 0, "matrixin=170m:rangein=limited"},
    {"smptebars", "rgba", QV_CSP_RGB, QV_CSP_LEVELS_PC, 180, nullptr},
};

const char *rotation_filter(int rotate)
{
    switch (rotate) {
    case 90: return ",transpose=clock";
    case 180: return ",hflip,vflip";
    case 270: return ",transpose=cclock";
    default: return "";
    }
}

std::string reference_filter(const ConvertCase &c)
{
    std::string vf = "zscale=chromalin=left";
    if (c.zscale)
        vf += std::string(":") + c.zscale;
    // The picture is the top left 1919 x 1079 of a 1920 x 1080 one (zscale
    // takes no odd sizes with subsampled chroma).
    return vf + ",format=gbrpf32le,crop=1919:1079:0:0" + rotation_filter(c.rotate);
}

class GlVideoConvert : public GlVideoTest {
protected:
    static constexpr int kW = 1919, kH = 1079, kRawW = 1920, kRawH = 1080;

    struct qv_image *clip(const ConvertCase &c, std::string *raw)
    {
        *raw = gl_test::ffmpeg_raw(c.source, c.pixfmt, kRawW, kRawH, c.encode);
        struct qv_image *img = gl_test::image_from_raw(*raw, c.pixfmt, kW, kH, kRawW, kRawH);
        if (!img)
            return nullptr;
        img->params.repr.sys = c.sys;
        img->params.repr.levels = c.levels;
        img->params.chroma_location = QV_CHROMA_LEFT;
        img->params.rotate = c.rotate;
        return img;
    }

    Picture render_rotated(struct qv_image *img, const char *target_format, int64_t id)
    {
        bool rot90 = img->params.rotate % 180 == 90;
        int dw = rot90 ? kH : kW, dh = rot90 ? kW : kH;
        struct ra_tex *target = make_target(target_format, dw, dh);
        EXPECT_TRUE(target);
        if (!target)
            return Picture{};
        prepare(img, dw, dh);
        Picture pic = render(img, id, target);
        ra_tex_free(ra_, &target);
        return pic;
    }
};

TEST_F(GlVideoConvert, OneToOneMatchesZscale)
{
    for (const ConvertCase &c : convert_cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.pixfmt + " rotate " + std::to_string(c.rotate));
        std::string raw;
        struct qv_image *img = clip(c, &raw);
        ASSERT_TRUE(img);
        // Samples encoded for the test are compared with the picture they
        // were made from.
        bool encoded = c.encode[0];
        std::string ref_raw = encoded ? gl_test::ffmpeg_raw(c.source, "rgb24", kRawW, kRawH) : raw;
        Picture ref = gl_test::ffmpeg_reference(ref_raw, encoded ? "rgb24" : c.pixfmt, kRawW, kRawH,
                                                reference_filter(c), c.rotate % 180 == 90 ? kH : kW);
        ASSERT_FALSE(ref.px.empty());
        // The output keeps the video's primaries (BT.2020 ones are guessed
        // for BT.2020 video): only the conversion to RGB is compared.
        bool bt2020 = c.sys == QV_CSP_BT_2020_NC || c.sys == QV_CSP_BT_2020_C;
        set("target-prim", bt2020 ? "bt.2020" : "auto");
        Picture f16 = render_rotated(img, "rgba16f", 1);
        EXPECT_GT(gl_test::psnr_rgb(f16, ref), c.min_psnr);
        Picture u8 = render_rotated(img, "rgba8", 2);
        EXPECT_GT(gl_test::psnr_rgb(u8, ref), c.min_psnr - 2);
        qv_image_unrefp(&img);
    }
}

TEST_F(GlVideoConvert, DefaultsMatchZscaleWithLanczosChroma)
{
    // The renderer's defaults: lanczos chroma upscaling, dithering to 8 bits
    // (the target's depth is not known), linear downscaling and sigmoid
    // upscaling (not used at 1:1).
    for (const char *name : {"scale", "dscale", "cscale", "dither", "correct-downscaling", "linear-downscaling",
                             "sigmoid-upscaling", "gpu-dumb-mode"}) {
        static const std::map<std::string, const char *> defaults = {
            {"scale", "lanczos"}, {"dscale", "hermite"}, {"cscale", ""}, {"dither", "fruit"},
            {"gpu-dumb-mode", "auto"}};
        auto it = defaults.find(name);
        set(name, it == defaults.end() ? "yes" : it->second);
    }
    for (int n : {0, 1, 3, 5}) {
        const ConvertCase &c = convert_cases[n];
        SCOPED_TRACE(std::string(c.source) + " " + c.pixfmt + " rotate " + std::to_string(c.rotate));
        std::string raw;
        struct qv_image *img = clip(c, &raw);
        ASSERT_TRUE(img);
        bool bt2020 = c.sys == QV_CSP_BT_2020_NC || c.sys == QV_CSP_BT_2020_C;
        set("target-prim", bt2020 ? "bt.2020" : "auto");
        std::string vf = reference_filter(c);
        vf.insert(strlen("zscale=chromalin=left"), ":filter=lanczos");
        Picture ref = gl_test::ffmpeg_reference(raw, c.pixfmt, kRawW, kRawH, vf, c.rotate % 180 == 90 ? kH : kW);
        ASSERT_FALSE(ref.px.empty());
        bool rot90 = c.rotate % 180 == 90;
        int dw = rot90 ? kH : kW, dh = rot90 ? kW : kH;
        struct ra_tex *target = make_target("rgba16f", dw, dh);
        ASSERT_TRUE(target);
        prepare(img, dw, dh);
        Picture pic = render(img, 1, target, RENDER_FRAME_DEF);
        ra_tex_free(ra_, &target);
        EXPECT_GT(gl_test::psnr_rgb(pic, ref), 50.0);  // 53 to 61 dB here
        qv_image_unrefp(&img);
    }
}

TEST_F(GlVideoConvert, DumbModeAgreesWithTheFullPipeline)
{
    for (int n : {0, 1, 2, 3, 5, 6}) {
        const ConvertCase &c = convert_cases[n];
        SCOPED_TRACE(std::string(c.pixfmt) + " rotate " + std::to_string(c.rotate));
        std::string raw;
        struct qv_image *img = clip(c, &raw);
        ASSERT_TRUE(img);
        set("gpu-dumb-mode", "no");
        Picture full = render_rotated(img, "rgba16f", 1);
        set("gpu-dumb-mode", "yes");
        Picture dumb = render_rotated(img, "rgba16f", 1);
        EXPECT_GT(gl_test::psnr_rgb(dumb, full), 45.0);
        qv_image_unrefp(&img);
    }
}

}  // namespace
