// Dithering in the renderer: a shallow 16-bit gradient into an 8-bit target
// shows bands without dithering (long runs of one value, window means off by
// up to half a step) and none with fruit, ordered or error diffusion; error diffusion falls back to fruit without the shared memory;
// temporal dithering turns the pattern every period.
#include "video/out/gpu/test/video_fixture.h"

#include <algorithm>

namespace {

using gl_test::GlVideoTest;
using gl_test::Picture;

constexpr int kW = 1024, kH = 8;

// A horizontal gradient over about 8 steps of 8 bits.
std::string gradient_raw()
{
    std::string ramp = "X*2+19660";
    std::string args = "-f lavfi -i 'nullsrc=size=" + std::to_string(kW) + "x" + std::to_string(kH) +
                       ":rate=1,format=gbrp16le,geq=r=" + ramp + ":g=" + ramp + ":b=" + ramp +
                       "' -frames:v 1 -pix_fmt gbrp16le -f rawvideo";
    return qrb_test::read_file(qrb_test::ffmpeg_clip_line(args, ".raw"));
}

// The longest run of equal 8-bit values along row y (the green channel).
int longest_run(const Picture &pic, int y)
{
    int best = 0, run = 0;
    for (int x = 0; x < pic.w; x++) {
        bool same = x > 0 && lroundf(pic.at(x, y)[1] * 255) == lroundf(pic.at(x - 1, y)[1] * 255);
        run = same ? run + 1 : 1;
        best = std::max(best, run);
    }
    return best;
}

// The largest difference between the mean of a 64-pixel window of the
// picture and of the gradient, in 8-bit steps.
double worst_window_error(const Picture &pic)
{
    double worst = 0;
    for (int x0 = 0; x0 + 64 <= pic.w; x0 += 64) {
        double sum = 0, want = 0;
        for (int y = 0; y < pic.h; y++) {
            for (int x = x0; x < x0 + 64; x++) {
                sum += pic.at(x, y)[1];
                want += (x * 2 + 19660) / 65535.0;
            }
        }
        worst = std::max(worst, fabs(sum - want) / (64.0 * pic.h) * 255);
    }
    return worst;
}

class GlVideoDither : public GlVideoTest {
protected:
    void SetUp() override
    {
        GlVideoTest::SetUp();
        if (HasFatalFailure())
            return;
        raw_ = gradient_raw();
        img_ = gl_test::image_from_raw(raw_, "gbrp16le", kW, kH);
        ASSERT_TRUE(img_);
        img_->params.repr.sys = QV_CSP_RGB;
        img_->params.repr.levels = QV_CSP_LEVELS_PC;
        target_ = make_target("rgba8", kW, kH);
        ASSERT_TRUE(target_);
    }
    void TearDown() override
    {
        qv_image_unrefp(&img_);
        ra_tex_free(ra_, &target_);
        GlVideoTest::TearDown();
    }

    Picture draw()
    {
        prepare(img_, kW, kH);
        return render(img_, ++id_, target_, RENDER_FRAME_DEF);
    }

    std::string raw_;
    struct qv_image *img_ = nullptr;
    struct ra_tex *target_ = nullptr;
    int64_t id_ = 0;
};

TEST_F(GlVideoDither, GradientBandsOnlyWithoutDithering)
{
    Picture plain = draw();
    EXPECT_GE(longest_run(plain, 4), 100);
    EXPECT_GT(worst_window_error(plain), 0.2);
    struct Case {
        const char *dither;
        const char *desc;  // a pass description the frame must show
    };
    const Case cases[] = {{"fruit", "output to screen"}, {"ordered", "output to screen"},
                          {"error-diffusion", "dither=error-diffusion (kernel=sierra-lite, depth=8)"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dither);
        if (!strcmp(c.dither, "error-diffusion") && !(ra_->caps & RA_CAP_COMPUTE))
            continue;
        set("dither", c.dither);
        Picture pic = draw();
        EXPECT_NE(pass_descriptions().find(c.desc), std::string::npos);
        EXPECT_LT(worst_window_error(pic), 0.1);
    }
    EXPECT_EQ(capture_.text().find("Fallback to dither=fruit"), std::string::npos);
}

TEST_F(GlVideoDither, ErrorDiffusionFallsBackToFruitWithoutSharedMemory)
{
    // (Without compute shaders the feature checks choose fruit already.)
    if (!(ra_->caps & RA_CAP_COMPUTE))
        GTEST_SKIP() << "no compute shaders with this context's intermediate format";
    set("dither", "error-diffusion");
    size_t shmem = ra_->max_shmem;
    ra_->max_shmem = 16;
    Picture pic = draw();
    ra_->max_shmem = shmem;
    std::string log = capture_.text();
    EXPECT_NE(log.find("Fallback to dither=fruit because there is no enough shared memory ("), std::string::npos)
        << log;
    EXPECT_NE(log.find("/16)."), std::string::npos) << log;
    EXPECT_EQ(pass_descriptions().find("dither=error-diffusion"), std::string::npos);
    EXPECT_LT(worst_window_error(pic), 0.1);
}

TEST_F(GlVideoDither, FruitFallsBackToOrderedWithoutSixteenBitTextures)
{
    // After the planes are set up, the GPU loses its one-component 16-bit
    // and float formats.
    draw();
    std::vector<struct ra_format *> all(ra_->formats, ra_->formats + ra_->num_formats), kept;
    for (struct ra_format *f : all) {
        bool single = f->num_components == 1;
        if (!(single && (f->ctype == RA_CTYPE_FLOAT || f->component_size[0] == 16)))
            kept.push_back(f);
    }
    ASSERT_LT(kept.size(), all.size());
    std::copy(kept.begin(), kept.end(), ra_->formats);
    ra_->num_formats = (int)kept.size();
    set("dither", "fruit");
    Picture pic = draw();
    std::copy(all.begin(), all.end(), ra_->formats);
    ra_->num_formats = (int)all.size();
    std::string log = capture_.text();
    EXPECT_NE(log.find("v: GL too old. Falling back to ordered dither."), std::string::npos) << log;
    EXPECT_NE(log.find("v: Dither to 8."), std::string::npos);
    EXPECT_LT(worst_window_error(pic), 0.1);
}

TEST_F(GlVideoDither, TemporalDitherTurnsThePatternEveryPeriod)
{
    set("dither", "fruit");
    set("temporal-dither", "yes");
    set("temporal-dither-period", "2");
    std::vector<Picture> frames;
    for (int n = 0; n < 4; n++)
        frames.push_back(draw());
    EXPECT_EQ(frames[0].px, frames[1].px);
    EXPECT_NE(frames[1].px, frames[2].px);
    EXPECT_EQ(frames[2].px, frames[3].px);
    for (const Picture &f : frames)
        EXPECT_LT(worst_window_error(f), 0.1);
}

}  // namespace
