// The colour passes: every transfer curve on a ramp against a
// double-precision reference and back, and the renderer's colour
// management on real pictures (BT.2020 to BT.709 against zscale, like
// spaces untouched, PQ to SDR reaching tone mapping, the gamut warning and
// the target override warning).
#include <math.h>

#include <functional>

#include "video/out/gpu/shader_cache.h"
#include "video/out/gpu/test/video_fixture.h"
#include "video/out/gpu/video_shaders_color.h"

namespace {

using gl_test::count_of;
using gl_test::kept_sources;
using gl_test::Picture;

// Linear light of signal x, normalised to the transfer's nominal peak.
double reference_linear(qv_csp_trc trc, double x)
{
    const double pq_c1 = 0.8359375, pq_c2 = 18.8515625, pq_c3 = 18.6875, pq_m1 = 0.1593017578125,
                 pq_m2 = 78.84375;
    const double hlg_a = 0.17883277, hlg_b = 0.28466892, hlg_c = 0.55991073;
    switch (trc) {
    case QV_CSP_TRC_BT_1886:
    case QV_CSP_TRC_GAMMA24: return pow(x, 2.4);
    case QV_CSP_TRC_SRGB: return x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4);
    case QV_CSP_TRC_LINEAR: return x;
    case QV_CSP_TRC_GAMMA18: return pow(x, 1.8);
    case QV_CSP_TRC_GAMMA20: return pow(x, 2.0);
    case QV_CSP_TRC_GAMMA22: return pow(x, 2.2);
    case QV_CSP_TRC_GAMMA26: return pow(x, 2.6);
    case QV_CSP_TRC_GAMMA28: return pow(x, 2.8);
    case QV_CSP_TRC_PRO_PHOTO: return x < 0.03125 ? x / 16 : pow(x, 1.8);
    case QV_CSP_TRC_ST428: return 52.37 / 48.0 * pow(x, 2.6);
    case QV_CSP_TRC_PQ: {
        double e = pow(x, 1 / pq_m2);
        return pow(fmax(e - pq_c1, 0) / (pq_c2 - pq_c3 * e), 1 / pq_m1);  // of 10000 cd/m²
    }
    case QV_CSP_TRC_HLG: return x <= 0.5 ? x * x / 3 : (exp((x - hlg_c) / hlg_a) + hlg_b) / 12;
    case QV_CSP_TRC_V_LOG:
        return (x < 0.181 ? (x - 0.125) / 5.6 : pow(10, (x - 0.598206) / 0.241514) - 0.00873) / 46.0855;
    case QV_CSP_TRC_S_LOG1: return (pow(10, (x - 0.616596 - 0.03) / 0.432699) - 0.037584) / 6.52;
    case QV_CSP_TRC_S_LOG2: {
        double v = x < 0.030001 ? (x - 0.030001) / 3.53881 : (pow(10, (x - 0.646596) / 0.432699) - 0.037584) / 0.707763;
        return v / 9.212;
    }
    default: return NAN;
    }
}

// Runs a colour pass over a ramp of 256 values and reads the results.
class TransferCurves : public gl_test::RaGlTest {
protected:
    static constexpr int kN = 256;

    void SetUp() override
    {
        RaGlTest::SetUp();
        sc_ = gl_sc_create(ra_, nullptr, capture_.log);
        // The ramp i/255 is exact in 8 bits; results are read as single
        // floats where the GPU renders them, else as half floats.
        std::vector<uint8_t> ramp(kN * 4);
        for (int i = 0; i < kN; i++) {
            for (int c = 0; c < 4; c++)
                ramp[i * 4 + c] = c == 3 ? 255 : (uint8_t)i;
        }
        struct ra_tex_params p = {.dimensions = 2, .w = kN, .h = 1, .d = 1,
                                  .format = ra_find_named_format(ra_, "rgba8"), .render_src = true,
                                  .initial_data = ramp.data()};
        ASSERT_TRUE(p.format);
        src_ = ra_tex_create(ra_, &p);
        const struct ra_format *out = ra_find_named_format(ra_, "rgba32f");
        if (!out || !out->renderable)
            out = ra_find_named_format(ra_, "rgba16f");
        ASSERT_TRUE(out);
        // GLSL ES shaders may compute in medium precision.
        tolerance_ = gl_.es ? 1e-2 : out->component_size[0] == 32 ? 2e-3 : 4e-3;
        p = {.dimensions = 2, .w = kN, .h = 1, .d = 1, .format = out, .render_dst = true, .downloadable = true};
        dst_ = ra_tex_create(ra_, &p);
        ASSERT_TRUE(src_ && dst_);
    }
    void TearDown() override
    {
        gl_sc_destroy(sc_);
        ra_tex_free(ra_, &src_);
        ra_tex_free(ra_, &dst_);
        RaGlTest::TearDown();
    }

    std::vector<float> run(const std::function<void(struct gl_shader_cache *)> &gen)
    {
        gl_sc_uniform_texture(sc_, "texture0", src_);
        gl_sc_add(sc_, "color = texture(texture0, texcoord0);\n");
        gen(sc_);
        static const struct ra_renderpass_input attribs[] = {
            {.name = "position", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1},
            {.name = "texcoord0", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1, .offset = 8},
        };
        float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
        gl_sc_dispatch_draw(sc_, dst_, false, attribs, 2, 16, quad, 6);
        EXPECT_FALSE(gl_sc_error_state(sc_)) << capture_.text();
        std::vector<float> out(kN * 4);
        struct ra_tex_download_params dl = {.tex = dst_, .dst = out.data(), .stride = kN * 16};
        EXPECT_TRUE(ra_->fns->tex_download(ra_, &dl));
        return out;
    }

    struct gl_shader_cache *sc_ = nullptr;
    struct ra_tex *src_ = nullptr, *dst_ = nullptr;
    double tolerance_ = 0;
};

TEST_F(TransferCurves, EveryTransferLinearisesAndComesBack)
{
    for (int t = QV_CSP_TRC_BT_1886; t < QV_CSP_TRC_COUNT; t++) {
        auto trc = (qv_csp_trc)t;
        SCOPED_TRACE("transfer " + std::string(qv_csp_name_of(qv_csp_trc_names, trc)));
        std::vector<float> lin = run([&](struct gl_shader_cache *sc) { pass_linearize(sc, trc); });
        std::vector<float> back = run([&](struct gl_shader_cache *sc) {
            pass_linearize(sc, trc);
            pass_delinearize(sc, trc);
        });
        double worst = 0, worst_back = 0;
        for (int i = 0; i < kN; i++) {
            double x = i / (kN - 1.0), ref = reference_linear(trc, x);
            worst = fmax(worst, fabs(lin[i * 4] - ref) / fmax(1.0, fabs(ref)));
            EXPECT_EQ(lin[i * 4 + 3], 1.0f);
            // Values outside [0, 1] are clamped on the way back.
            if (ref >= 0 && ref <= 1)
                worst_back = fmax(worst_back, fabs(back[i * 4 + 1] - x));
        }
        EXPECT_LT(worst, tolerance_);
        EXPECT_LT(worst_back, tolerance_);
    }
}

class GlVideoColor : public gl_test::SourceKeepingTest {
protected:
    // An RGB float picture of the given colour space through the renderer
    // into a float target carrying `out` as its colour space.
    Picture render_rgb(struct qv_image *img, qv_color_space in, qv_color_space out, int64_t id)
    {
        img->params.repr.sys = QV_CSP_RGB;
        img->params.repr.levels = QV_CSP_LEVELS_PC;
        img->params.color = in;
        img->params.light = QV_CSP_LIGHT_DISPLAY;
        return render_new_target(img, id, "rgba16f", out);
    }

    // A w x h testsrc2 picture as float RGB.
    struct qv_image *testsrc(int w, int h)
    {
        std::string raw = gl_test::ffmpeg_raw("testsrc2", "gbrpf32le", w, h);
        return gl_test::image_from_raw(raw, "gbrpf32le", w, h);
    }
};

qv_color_space space(qv_csp_prim prim, qv_csp_trc trc, float peak = 0)
{
    qv_color_space c = {};
    c.primaries = prim;
    c.transfer = trc;
    c.hdr.max_luma = peak;
    return c;
}

// sRGB signal to linear light and back, for the exact reference below.
double srgb_to_linear(double x)
{
    return x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4);
}

// Linear BT.2020 RGB in BT.709 primaries (ITU-R BT.2087).
void bt2020_to_bt709(const double in[3], double out[3])
{
    static const double m[3][3] = {{1.6605, -0.5876, -0.0728}, {-0.1246, 1.1329, -0.0083}, {-0.0182, -0.1006, 1.1187}};
    for (int r = 0; r < 3; r++)
        out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2];
}

double bt709_luma(const double rgb[3])
{
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
}

TEST_F(GlVideoColor, Bt2020ToBt709MatchesZscale)
{
    // testsrc2 with its colours halfway to grey, so that most of them stay
    // inside BT.709.
    std::string raw = gl_test::ffmpeg_raw("testsrc2", "gbrpf32le", 320, 180,
                                          "colorchannelmixer=rr=0.5:rg=0.25:rb=0.25:gr=0.25:gg=0.5:gb=0.25:"
                                          "br=0.25:bg=0.25:bb=0.5");
    struct qv_image *img = gl_test::image_from_raw(raw, "gbrpf32le", 320, 180);
    ASSERT_TRUE(img);
    Picture pic = render_rgb(img, space(QV_CSP_PRIM_BT_2020, QV_CSP_TRC_SRGB),
                             space(QV_CSP_PRIM_BT_709, QV_CSP_TRC_SRGB), 1);
    EXPECT_NE(kept_sources.find("cms_matrix"), std::string::npos);
    Picture ref = gl_test::ffmpeg_reference(raw, "gbrpf32le", 320, 180,
                                            "zscale=primariesin=2020:primaries=709:transferin=iec61966-2-1:"
                                            "transfer=iec61966-2-1:npl=203",
                                            320);
    Picture src = gl_test::ffmpeg_reference(raw, "gbrpf32le", 320, 180, "null", 320);
    ASSERT_EQ(ref.px.size(), pic.px.size());
    ASSERT_EQ(src.px.size(), pic.px.size());
    // Which pixels lie inside BT.709 is decided by exact math in linear
    // light, not by the reference: zscale may clip out-of-gamut values on
    // its way back to sRGB (it does on some CPUs), which would make them
    // look in gamut. Only in-gamut pixels compare with zscale; out of gamut
    // the renderer desaturates towards the pixel's luminance where zscale
    // clips, so there the picture must stay inside the gamut and keep the
    // exact luminance.
    double sum = 0;
    size_t n = 0, out_of_gamut = 0, luma_kept = 0, luma_checked = 0;
    for (size_t i = 0; i < pic.px.size(); i += 4) {
        double lin2020[3], lin709[3], shown[3];
        for (int c = 0; c < 3; c++)
            lin2020[c] = srgb_to_linear(src.px[i + c]);
        bt2020_to_bt709(lin2020, lin709);
        bool in_gamut = true;
        for (int c = 0; c < 3; c++)
            in_gamut = in_gamut && lin709[c] >= 0.0 && lin709[c] <= 1.0;
        if (in_gamut) {
            for (int c = 0; c < 3; c++) {
                double d = pic.px[i + c] - ref.px[i + c];
                sum += d * d;
                n++;
            }
            continue;
        }
        out_of_gamut++;
        for (int c = 0; c < 3; c++) {
            EXPECT_GE(pic.px[i + c], -0.005f) << "pixel " << i / 4 << " channel " << c;
            EXPECT_LE(pic.px[i + c], 1.005f) << "pixel " << i / 4 << " channel " << c;
            shown[c] = srgb_to_linear(fmin(fmax(pic.px[i + c], 0.0), 1.0));
        }
        // Only negative values were mapped: the luminance is the exact one.
        if (fmax(fmax(lin709[0], lin709[1]), lin709[2]) <= 1.0) {
            luma_checked++;
            if (fabs(bt709_luma(shown) - bt709_luma(lin709)) <= 0.01 + 0.02 * bt709_luma(lin709))
                luma_kept++;
        }
    }
    ASSERT_GT(n, pic.px.size() / 2);
    EXPECT_GT(10 * log10(n / fmax(sum, 1e-12)), 40.0);
    // The picture has colours outside BT.709 (about a sixth of it).
    EXPECT_GT(out_of_gamut, pic.px.size() / 4 / 20);
    ASSERT_GT(luma_checked, 0u);
    EXPECT_GE(luma_kept, luma_checked * 95 / 100) << luma_kept << " of " << luma_checked;
    qv_image_unrefp(&img);
}

TEST_F(GlVideoColor, LikeSpacesAreLeftAloneAndPqReachesToneMapping)
{
    std::string raw = gl_test::ffmpeg_raw("testsrc2", "gbrpf32le", 64, 64);
    struct qv_image *img = gl_test::image_from_raw(raw, "gbrpf32le", 64, 64);
    ASSERT_TRUE(img);
    Picture same = render_rgb(img, space(QV_CSP_PRIM_BT_709, QV_CSP_TRC_BT_1886),
                              space(QV_CSP_PRIM_BT_709, QV_CSP_TRC_BT_1886), 1);
    EXPECT_NE(kept_sources.find("// color mapping"), std::string::npos);
    EXPECT_EQ(kept_sources.find("// linearize"), std::string::npos);
    EXPECT_EQ(kept_sources.find("tone mapping"), std::string::npos);
    Picture src_pic = gl_test::ffmpeg_reference(raw, "gbrpf32le", 64, 64, "null", 64);
    EXPECT_GT(gl_test::psnr_rgb(same, src_pic), 60.0);
    // PQ of 1000 cd/m² to an output without a peak: the target is SDR white.
    Picture pq = render_rgb(img, space(QV_CSP_PRIM_BT_2020, QV_CSP_TRC_PQ, 1000),
                            space(QV_CSP_PRIM_BT_709, QV_CSP_TRC_AUTO), 2);
    EXPECT_NE(kept_sources.find("// HDR tone mapping"), std::string::npos);
    EXPECT_NE(kept_sources.find(std::to_string(1000 / 203.0).substr(0, 6)), std::string::npos) << kept_sources;
    const struct qv_image_params *target = gl_video_get_target_params_ptr(video_);
    EXPECT_FLOAT_EQ(target->color.hdr.max_luma, 203.0f);
    EXPECT_EQ(target->color.transfer, QV_CSP_TRC_GAMMA22);
    EXPECT_EQ(target->repr.sys, QV_CSP_RGB);
    EXPECT_EQ(target->repr.levels, QV_CSP_LEVELS_PC);
    EXPECT_EQ(target->w, 64);
    EXPECT_STREQ(target->imgfmt_name, "rgba16f");
    for (float v : pq.px)
        EXPECT_LE(v, 1.0f);
    qv_image_unrefp(&img);
}

TEST_F(GlVideoColor, GamutWarningInvertsOutOfRangePixels)
{
    // Pure BT.2020 green lies outside BT.709; mid grey lies inside.
    std::string raw = gl_test::ffmpeg_raw("color", "gbrpf32le", 16, 8, "lutrgb=r=0:g=255:b=0");
    std::string grey = gl_test::ffmpeg_raw("color", "gbrpf32le", 16, 8, "lutrgb=r=128:g=128:b=128");
    set("gamut-mapping-mode", "warn");
    for (int n = 0; n < 2; n++) {
        struct qv_image *img = gl_test::image_from_raw(n ? grey : raw, "gbrpf32le", 16, 8);
        ASSERT_TRUE(img);
        Picture pic = render_rgb(img, space(QV_CSP_PRIM_BT_2020, QV_CSP_TRC_BT_1886),
                                 space(QV_CSP_PRIM_BT_709, QV_CSP_TRC_BT_1886), n + 1);
        const float *px = pic.at(8, 4);
        if (n == 0) {
            // Inverted: green lowest, red and blue high (before clamping).
            EXPECT_LT(px[1], px[0]) << px[0] << " " << px[1] << " " << px[2];
        } else {
            EXPECT_NEAR(px[0], 128 / 255.0, 0.01) << px[0] << " " << px[1] << " " << px[2];
            EXPECT_NEAR(px[1], 128 / 255.0, 0.01);
        }
        qv_image_unrefp(&img);
    }
}

TEST_F(GlVideoColor, TargetOverrideIsWarnedOnce)
{
    struct qv_image *img = testsrc(32, 32);
    ASSERT_TRUE(img);
    set("target-trc", "gamma2.2");
    for (int n = 1; n <= 3; n++)
        render_rgb(img, space(QV_CSP_PRIM_BT_709, QV_CSP_TRC_SRGB), space(QV_CSP_PRIM_BT_709, QV_CSP_TRC_SRGB), n);
    std::string log = capture_.text();
    EXPECT_EQ(count_of(log, "One or more colorspace value is being overridden by user while the FBO provides "
                             "colorspace information: transfer function: (dst: gamma2.2, fbo: srgb), primaries: "
                             "(dst: bt.709, fbo: bt.709). Rendering can lead to incorrect results!"),
              1)
        << log;
    qv_image_unrefp(&img);
}

TEST_F(GlVideoColor, UnsupportedCurveAndGamutModeFallBackToAuto)
{
    struct qv_image *img = testsrc(32, 32);
    ASSERT_TRUE(img);
    set("tone-mapping", "spline");
    set("gamut-mapping-mode", "perceptual");
    for (int n = 1; n <= 2; n++)
        render_rgb(img, space(QV_CSP_PRIM_BT_709, QV_CSP_TRC_SRGB), space(QV_CSP_PRIM_BT_709, QV_CSP_TRC_SRGB), n);
    std::string log = capture_.text();
    EXPECT_EQ(count_of(log, "Tone mapping curve unsupported by vo_gpu, falling back."), 1) << log;
    EXPECT_EQ(count_of(log, "Gamut mapping mode unsupported by vo_gpu, falling back."), 1) << log;
    qv_image_unrefp(&img);
}

}  // namespace
