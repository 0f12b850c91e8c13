// The renderer's options and configuration: textures kept for an equal
// format and freed for none, the one-time warnings, option validation, the
// filter ids behind the scaler choices, the forced clear colour and the
// defaults the program lists.
#include "qrb_test/process.h"
#include "video/out/gpu/error_diffusion.h"
#include "video/out/gpu/test/video_fixture.h"
#include "video/out/gpu/video_private.h"

namespace {

using gl_test::GlVideoTest;

int count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        n++;
    return n;
}

qv_image_params params_of(int imgfmt, int w, int h)
{
    qv_image_params p = {};
    p.imgfmt = imgfmt;
    p.w = w;
    p.h = h;
    p.p_w = p.p_h = 1;
    p.repr.sys = QV_CSP_BT_709;
    p.repr.levels = QV_CSP_LEVELS_TV;
    return p;
}

TEST_F(GlVideoTest, EqualFormatKeepsTexturesAndFormatZeroFreesThem)
{
    qv_image_params p = params_of(IMGFMT_420P, 64, 48);
    gl_video_config(video_, &p);
    ASSERT_EQ(video_->plane_count, 3);
    struct ra_tex *luma = video_->image.planes[0].tex;
    ASSERT_TRUE(luma);
    EXPECT_EQ(video_->image.planes[1].tex->params.w, 32);
    video_->surfaces[0].id = 7;  // the interpolation queue is reset in both cases
    gl_video_config(video_, &p);
    EXPECT_EQ(video_->image.planes[0].tex, luma);
    EXPECT_EQ(video_->surfaces[0].id, 0u);

    qv_image_params none = {};
    gl_video_config(video_, &none);
    for (int n = 0; n < 4; n++)
        EXPECT_FALSE(video_->image.planes[n].tex);
    EXPECT_EQ(video_->real_image_params.imgfmt, 0);

    qv_image_params nv12 = params_of(IMGFMT_NV12, 64, 48);
    gl_video_config(video_, &nv12);
    EXPECT_EQ(video_->plane_count, 2);
    EXPECT_TRUE(video_->image.planes[1].tex);
    EXPECT_EQ(video_->image.planes[1].tex->params.format->num_components, 2);
}

TEST_F(GlVideoTest, FormatTraitsAndSwizzle)
{
    struct Case {
        int imgfmt;
        bool alpha, gray;
        const char *swizzle;
    } cases[] = {
        {IMGFMT_420P, false, false, "rgbr"},  // no alpha: its letter falls back to r
        {IMGFMT_Y8, false, true, "rrrr"},
        {IMGFMT_BGRA, true, false, "bgra"},
        {IMGFMT_RGBA, true, false, "rgba"},
    };
    for (const Case &c : cases) {
        qv_image_params p = params_of(c.imgfmt, 16, 16);
        gl_video_config(video_, &p);
        EXPECT_EQ(video_->has_alpha, c.alpha) << c.imgfmt;
        EXPECT_EQ(video_->is_gray, c.gray) << c.imgfmt;
        EXPECT_STREQ(video_->color_swizzle, c.swizzle) << c.imgfmt;
    }
}

TEST_F(GlVideoTest, CorrectDownscalingWarnsOnceForABilinearDownscaler)
{
    const char *warning = "correct-downscaling requires non-bilinear scaler.\n";
    EXPECT_EQ(count(capture_.text(), warning), 0);  // this fixture's dscale is bilinear, but the option is off
    set("correct-downscaling", "yes");
    set("dscale", "");
    gl_video_queue_size(video_);
    set("scale", "bilinear");
    set("gamma-factor", "1.5");
    gl_video_queue_size(video_);
    EXPECT_EQ(count(capture_.text(), warning), 1);

    gl_video_uninit(video_);
    set("dscale", "hermite");
    video_ = gl_video_init(ra_, capture_.log, global_);
    EXPECT_EQ(count(capture_.text(), warning), 0);
}

TEST_F(GlVideoTest, InterpolationWithAudioSyncWarnsOnce)
{
    const char *warning = "Interpolation now requires enabling display-sync mode.\n";
    set("interpolation", "yes");
    gl_video_queue_size(video_);
    set("gamma-factor", "1.2");
    gl_video_queue_size(video_);
    EXPECT_EQ(count(capture_.text(), warning), 1);
    set("video-sync", "display-resample");
    gl_video_uninit(video_);
    video_ = gl_video_init(ra_, capture_.log, global_);
    EXPECT_EQ(count(capture_.text(), warning), 0);
}

TEST_F(GlVideoTest, OptionValidation)
{
    struct Case {
        const char *name, *value;
        bool ok;
    } cases[] = {
        {"icc-3dlut-size", "1x64x64", false}, {"icc-3dlut-size", "64x64", false},
        {"icc-3dlut-size", "2x2x2", true},    {"icc-3dlut-size", "512x512x512", true},
        {"icc-3dlut-size", "auto", true},     {"icc-3dlut-size", "513x2x2", false},
        {"error-diffusion", "sierra-lite", true}, {"error-diffusion", "nope", false},
        {"tscale", "linear", true},           {"scale", "linear", false},
        {"tscale", "bilinear", false},        {"dscale", "", true},
        {"target-peak", "auto", true},        {"target-peak", "5", false},
    };
    for (const Case &c : cases) {
        int r = m_config_set_option_cli(config_, bstr0(c.name), bstr0(c.value), 0);
        EXPECT_EQ(r >= 0, c.ok) << c.name << "=" << c.value;
    }
    capture_.text();
    EXPECT_EQ(m_config_set_option_cli(config_, bstr0("error-diffusion"), bstr0("help"), 0), OPT_EXIT);
    std::string help = capture_.text();
    EXPECT_EQ(count(help, "Available error diffusion kernels:\n"), 1);
    EXPECT_EQ(count(help, "info:     "), 10) << help;
    m_config_set_option_cli(config_, bstr0("error-diffusion"), bstr0("nope"), 0);
    EXPECT_EQ(count(capture_.text(), "No error diffusion kernel named 'nope' found!\n"), 1);
    // The option takes exactly the kernels of the diffusion table, in its order.
    std::string listed;
    for (const struct ef_kernel *k = qv_error_diffusion_kernels; k->name; k++) {
        EXPECT_GE(m_config_set_option_cli(config_, bstr0("error-diffusion"), bstr0(k->name), 0), 0) << k->name;
        listed += std::string("info:     ") + k->name + "\n";
    }
    EXPECT_NE(help.find(listed), std::string::npos) << help;
}

// The scaler options hold filter ids: every named filter, set by name,
// reaches the scaler set-up as the filter of that name.
TEST_F(GlVideoTest, ScalerChoicesGiveTheFilterIds)
{
    const struct scaler_opts &scale = video_->opts.scaler[SCALER_SCALE];
    EXPECT_EQ(video_->opts.scaler[SCALER_TSCALE].kernel.function, FILTER_OVERSAMPLE);  // default
    EXPECT_EQ(scale.window.function, WINDOW_PRESET);
    struct scaler made = {};
    auto make = [&](const char *option, const char *value) {
        set(option, value);
        gl_video_queue_size(video_);
        reinit_scaler(ra_, &scale, &made, &scale, 1.0, filter_sizes);
        return made.kernel;
    };
    int named = 0;
    for (int id = FILTER_KERNEL_FIRST; id <= FILTER_KERNEL_LAST; id++, named++) {
        const char *name = qv_find_filter_kernel(id)->f.name;
        ASSERT_TRUE(make("scale", name)) << name;
        EXPECT_EQ(scale.kernel.function, id) << name;
        EXPECT_STREQ(made.kernel->f.name, name);
    }
    for (int id = WINDOW_FIRST; id <= WINDOW_LAST; id++) {
        const char *name = qv_find_filter_window(id)->name;
        if (!name)
            continue;
        named++;
        ASSERT_TRUE(make("scale", "spline36"));
        ASSERT_TRUE(make("scale-window", name)) << name;
        EXPECT_EQ(scale.window.function, id) << name;
        EXPECT_STREQ(made.kernel->win.name, name);
        if (id == WINDOW_JINC)
            continue;  // as a scaler, "jinc" is the kernel
        ASSERT_TRUE(make("scale", name)) << name;
        EXPECT_EQ(scale.kernel.function, id) << name;
        EXPECT_STREQ(made.kernel->f.name, name) << "a window as scaler is a bare kernel";
    }
    EXPECT_EQ(named, 37);
    uninit_scaler(ra_, &made);

    struct Case {
        const char *option, *value;
        int id;
    } cases[] = {
        {"scale", "bilinear", FILTER_BILINEAR}, {"scale", "bicubic_fast", FILTER_BICUBIC_FAST},
        {"scale", "oversample", FILTER_OVERSAMPLE}, {"tscale", "linear", FILTER_LINEAR},
        {"dscale", "", FILTER_INHERIT}, {"cscale", "", FILTER_INHERIT},
    };
    const char *scalers[] = {"scale", "dscale", "cscale", "tscale"};
    for (const Case &c : cases) {
        set(c.option, c.value);
        gl_video_queue_size(video_);
        int index = 0;
        while (strcmp(scalers[index], c.option) != 0)
            index++;
        EXPECT_EQ(video_->opts.scaler[index].kernel.function, c.id) << c.option << "=" << c.value;
    }
    set("scale-window", "");
    gl_video_queue_size(video_);
    EXPECT_EQ(scale.window.function, WINDOW_PRESET);
}

TEST_F(GlVideoTest, ForcedClearColourSurvivesOptionChanges)
{
    set("background-color", "#ff0000");
    gl_video_queue_size(video_);
    EXPECT_EQ(video_->clear_color.r, 255);
    gl_video_set_clear_color(video_, m_color{1, 2, 3, 4});
    set("background-color", "#00ff00");
    gl_video_queue_size(video_);
    EXPECT_EQ(video_->clear_color.r, 1);
    EXPECT_EQ(video_->clear_color.a, 4);
}

// "treat-srgb-as-power22" defaults to "auto", as the program lists it.
TEST(GlVideoDefaults, SrgbAsPower22IsAuto)
{
    qrb_test::ProcessResult r =
        qrb_test::run_process({std::string(QRB_OUT_DIR) + "/bin/qov", "--no-config", "--list-options"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = r.out.find("--treat-srgb-as-power22 ");
    ASSERT_NE(at, std::string::npos);
    std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(line.find("(default: auto)"), std::string::npos) << line;
}

}  // namespace
