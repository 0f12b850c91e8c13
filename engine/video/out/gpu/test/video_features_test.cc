// The renderer's feature checks on Mesa: defaults are not dumb, a bogus
// intermediate format and GLES 2.0 are, scalers need float textures, and
// peak detection needs storage buffers.
#include <algorithm>

#include "qrb_test/process.h"
#include "video/out/gpu/test/video_fixture.h"
#include "video/out/gpu/video_private.h"

namespace {

using gl_test::count_of;
using gl_test::GlVideoTest;

class GlVideoFeatures : public GlVideoTest {
protected:
    // Re-reads the options with the defaults of the option group (the
    // fixture's plain options undone).
    void set_defaults()
    {
        for (const char *name : {"scale", "dscale", "cscale", "dither", "correct-downscaling", "linear-downscaling",
                                 "sigmoid-upscaling", "background", "gpu-dumb-mode"})
            ASSERT_GE(m_config_set_option_cli(config_, bstr0(name), bstr0(default_of(name)), 0), 0) << name;
    }
    static const char *default_of(const std::string &name)
    {
        if (name == "scale")
            return "lanczos";
        if (name == "dscale")
            return "hermite";
        if (name == "cscale")
            return "";
        if (name == "dither")
            return "fruit";
        if (name == "background")
            return "tiles";
        if (name == "gpu-dumb-mode")
            return "auto";
        return "yes";
    }
    void reinit();
};

void GlVideoFeatures::reinit()
{
    // A fresh renderer takes the options as they are and runs the checks.
    gl_video_uninit(video_);
    video_ = gl_video_init(ra_, capture_.log, global_);
}

TEST_F(GlVideoFeatures, DefaultsOnThisGpuAreNotDumb)
{
    set_defaults();
    capture_.text();
    reinit();
    EXPECT_FALSE(video_->dumb_mode);
    EXPECT_EQ(video_->opts.scaler[SCALER_SCALE].kernel.function, FILTER_LANCZOS);
    EXPECT_EQ(video_->opts.scaler[SCALER_DSCALE].kernel.function, FILTER_HERMITE);
    EXPECT_TRUE(video_->fbo_format);
    std::string log = capture_.text();
    EXPECT_NE(log.find("Using FBO format rgba16f."), std::string::npos) << log;
    EXPECT_EQ(log.find("warn:"), std::string::npos) << log;
}

TEST_F(GlVideoFeatures, DumbModeKeepsTheColourOptionsAndMakesScalersBilinear)
{
    set("gpu-dumb-mode", "yes");
    set("scale", "lanczos");
    set("tone-mapping", "hable");
    set("target-trc", "gamma2.2");
    set("sigmoid-upscaling", "yes");
    capture_.text();
    reinit();
    EXPECT_TRUE(video_->dumb_mode);
    EXPECT_TRUE(video_->forced_dumb_mode);
    EXPECT_EQ(video_->opts.scaler[SCALER_SCALE].kernel.function, FILTER_BILINEAR);
    EXPECT_EQ(video_->opts.scaler[SCALER_TSCALE].kernel.function, FILTER_BILINEAR);
    EXPECT_TRUE(isnan(video_->opts.scaler[SCALER_SCALE].kernel.params[0]));
    EXPECT_EQ(video_->opts.scaler[SCALER_SCALE].window.function, WINDOW_PRESET);
    EXPECT_EQ(video_->opts.tone_map_curve, TONE_MAP_HABLE);
    EXPECT_EQ(video_->opts.target_trc, QV_CSP_TRC_GAMMA22);
    EXPECT_FALSE(video_->opts.sigmoid_upscaling);
    EXPECT_EQ(video_->opts.dumb_mode, 0);
    std::string log = capture_.text();
    EXPECT_NE(log.find("v: No advanced processing required. Enabling dumb mode."), std::string::npos) << log;
    EXPECT_EQ(log.find("High bit depth FBOs unsupported"), std::string::npos);
}

TEST_F(GlVideoFeatures, BogusFboFormatWarnsTwiceAndGoesDumb)
{
    set_defaults();
    set("fbo-format", "rgba99");
    capture_.text();
    reinit();
    EXPECT_TRUE(video_->dumb_mode);
    EXPECT_FALSE(video_->fbo_format);
    std::string log = capture_.text();
    EXPECT_NE(log.find("warn: FBO format 'rgba99' not found!"), std::string::npos) << log;
    EXPECT_NE(log.find("warn: User-specified FBO format 'rgba99' failed to initialize! (exists=0, renderable=0, "
                       "linear_filter=0, fbo_test_result=0)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("warn: High bit depth FBOs unsupported. Enabling dumb mode.\nwarn: Most extended features "
                       "will be disabled."),
              std::string::npos)
        << log;
}

TEST_F(GlVideoFeatures, ScalersNeedFloatTextures)
{
    set_defaults();
    // The GPU loses its float formats.
    std::vector<struct ra_format *> kept;
    std::vector<struct ra_format *> all(ra_->formats, ra_->formats + ra_->num_formats);
    for (struct ra_format *f : all) {
        if (f->ctype != RA_CTYPE_FLOAT)
            kept.push_back(f);
    }
    ASSERT_LT(kept.size(), all.size());
    std::copy(kept.begin(), kept.end(), ra_->formats);
    ra_->num_formats = (int)kept.size();
    capture_.text();
    reinit();
    std::string log = capture_.text();
    std::copy(all.begin(), all.end(), ra_->formats);
    ra_->num_formats = (int)all.size();
    EXPECT_FALSE(video_->dumb_mode);
    EXPECT_EQ(count_of(log, "warn: Disabling scaler #0 lanczos (float tex. missing)."), 1) << log;
    EXPECT_EQ(count_of(log, "warn: Disabling scaler #1 hermite (float tex. missing)."), 1) << log;
    EXPECT_EQ(video_->opts.scaler[SCALER_SCALE].kernel.function, FILTER_BILINEAR);
    EXPECT_EQ(video_->opts.scaler[SCALER_DSCALE].kernel.function, FILTER_BILINEAR);
    // oversample has no kernel: tscale stays.
    EXPECT_EQ(video_->opts.scaler[SCALER_TSCALE].kernel.function, FILTER_OVERSAMPLE);
}

TEST_F(GlVideoFeatures, PeakDetectionNeedsStorageBuffers)
{
    set_defaults();
    uint64_t caps = ra_->caps;
    ra_->caps &= ~(uint64_t)RA_CAP_BUF_RW;
    struct Case {
        const char *value;
        const char *level;
    };
    for (const Case &c : {Case{"auto", "v: "}, Case{"yes", "warn: "}}) {
        SCOPED_TRACE(c.value);
        set("hdr-compute-peak", c.value);
        capture_.text();
        reinit();
        std::string log = capture_.text();
        EXPECT_NE(log.find(std::string(c.level) + "Disabling HDR peak computation (one or more of the following is "
                                                  "not supported: compute shaders=" +
                           ((caps & RA_CAP_COMPUTE) ? "1" : "0") + ", SSBO=0)."),
                  std::string::npos)
            << log;
        EXPECT_EQ(video_->opts.hdr_compute_peak, -1);
    }
    ra_->caps = caps;
}

// Runs the GLES case in a child whose Mesa gives only GLES 2.0.
TEST_F(GlVideoFeatures, Gles2IsDumbWithoutCompute)
{
    if (getenv("QOV_TEST_GLES2_CHILD")) {
        set_defaults();
        reinit();
        EXPECT_TRUE(video_->dumb_mode);
        EXPECT_FALSE(ra_->caps & RA_CAP_COMPUTE);
        return;
    }
    qrb_test::ProcessResult r = qrb_test::run_process(
        {"/proc/self/exe", "--gtest_filter=GlVideoFeatures.Gles2IsDumbWithoutCompute"},
        {"QOV_TEST_GL_KIND=es", "MESA_GLES_VERSION_OVERRIDE=2.0", "QOV_TEST_GLES2_CHILD=1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
}

}  // namespace
