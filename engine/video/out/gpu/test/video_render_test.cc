// Drawing frames: one upload per frame id, the cached redraw, flipped
// targets, broken hardware frames, interpolation of display-synced frames
// (the linear blend and the temporal kernels) and the frame queue depth.
#include <math.h>

#include <string>
#include <vector>

#include "video/out/gpu/filter_kernels.h"

#include "video/out/gpu/test/video_fixture.h"
#include "video/out/gpu/video_private.h"

namespace {

using gl_test::GlVideoTest;
using gl_test::Picture;

class GlVideoRender : public GlVideoTest {
protected:
    static constexpr int kW = 32, kH = 16;

    // An RGB frame: the top half `top`, the bottom half `bottom` (grey levels).
    struct qv_image *rgb_frame(int top, int bottom)
    {
        struct qv_image *img = qv_image_alloc(IMGFMT_RGB24, kW, kH);
        for (int y = 0; y < kH; y++)
            memset(img->planes[0] + y * img->stride[0], y < kH / 2 ? top : bottom, kW * 3);
        img->params.repr.sys = QV_CSP_RGB;
        img->params.repr.levels = QV_CSP_LEVELS_PC;
        return img;
    }
    struct vo_frame synced(struct qv_image *a, struct qv_image *b, int64_t id, double offset_ratio)
    {
        struct vo_frame f = frame_of(a, id);
        f.frames[1] = b;
        f.num_frames = b ? 2 : 1;
        f.display_synced = true;
        f.vsync_interval = 1e9 / 60;
        f.ideal_frame_duration = 1e9 / 24;
        f.vsync_offset = offset_ratio * f.ideal_frame_duration;
        return f;
    }
    // Linear interpolation of two flat frames, 40 and 220, into an 8-bit target.
    void start_interpolation()
    {
        set("interpolation", "yes");
        set("video-sync", "display-resample");
        set("tscale", "linear");
        a_ = rgb_frame(40, 40);
        b_ = rgb_frame(220, 220);
        target_ = make_target("rgba8", kW, kH);
        prepare(a_, kW, kH);
    }
    void TearDown() override
    {
        ra_tex_free(ra_, &target_);
        qv_image_unrefp(&a_);
        qv_image_unrefp(&b_);
        GlVideoTest::TearDown();
    }
    struct qv_image *a_ = nullptr, *b_ = nullptr;
    struct ra_tex *target_ = nullptr;

    Picture draw(struct vo_frame *f, struct ra_tex *target, bool flip = false)
    {
        struct ra_fbo fbo = {.tex = target, .flip = flip};
        gl_video_render_frame(video_, f, &fbo, 0);
        return read_back(target);
    }
};

float to_linear(float v, qv_csp_trc trc)
{
    if (trc == QV_CSP_TRC_SRGB)
        return v <= 0.04045f ? v / 12.92f : powf((v + 0.055f) / 1.055f, 2.4f);
    return powf(v, 2.4f);
}

float from_linear(float v, qv_csp_trc trc)
{
    if (trc == QV_CSP_TRC_SRGB)
        return v < 0.0031308f ? v * 12.92f : 1.055f * powf(v, 1 / 2.4f) - 0.055f;
    return powf(v, 1 / 2.4f);
}

TEST_F(GlVideoRender, OneUploadPerFrameId)
{
    struct qv_image *img = rgb_frame(200, 50);
    struct ra_tex *target = make_target("rgba8", kW, kH);
    prepare(img, kW, kH);
    render(img, 5, target);
    render(img, 5, target);
    EXPECT_EQ(video_->frames_uploaded, 1);
    render(img, 6, target);
    EXPECT_EQ(video_->frames_uploaded, 2);
    ra_tex_free(ra_, &target);
    qv_image_unrefp(&img);
}

TEST_F(GlVideoRender, CachedRedrawIsOneBlitAndFlippedTargetsAreMirrored)
{
    struct qv_image *img = rgb_frame(200, 50);
    struct ra_tex *target = make_target("rgba8", kW, kH);
    prepare(img, kW, kH);
    struct vo_frame f = frame_of(img, 1);
    Picture plain = draw(&f, target);
    EXPECT_NEAR(plain.at(0, 0)[0] * 255, 200, 1);
    EXPECT_NEAR(plain.at(0, kH - 1)[0] * 255, 50, 1);

    Picture flipped = draw(&f, target, true);
    f.num_vsyncs = 2;  // a repeated frame goes through the cache
    f.display_synced = true;
    f.frame_id = 2;
    draw(&f, target, true);
    Picture redrawn = draw(&f, target, true);
    struct perf_data perf;
    gl_video_perfdata(video_, &perf);
    ASSERT_EQ(perf.redraw.count, 1);
    EXPECT_STREQ(perf.redraw.desc[0], "redraw cached frame");
    for (int y = 0; y < kH; y++) {
        EXPECT_NEAR(flipped.at(3, y)[0], plain.at(3, kH - 1 - y)[0], 1.0 / 255) << y;
        EXPECT_NEAR(redrawn.at(3, y)[0], plain.at(3, kH - 1 - y)[0], 1.0 / 255) << y;
    }
    ra_tex_free(ra_, &target);
    qv_image_unrefp(&img);
}

TEST_F(GlVideoRender, HardwareFrameWithoutMapperIsBlue)
{
    struct qv_image *img = qv_image_alloc(IMGFMT_NV12, kW, kH);
    qv_image_sethwfmt(img, IMGFMT_VIDEOTOOLBOX, IMGFMT_NV12);
    struct ra_tex *target = make_target("rgba8", kW, kH);
    prepare(img, kW, kH);
    Picture pic = render(img, 1, target);
    EXPECT_TRUE(video_->broken_frame);
    EXPECT_NEAR(pic.at(1, 1)[0], 0.0, 1.0 / 255);
    EXPECT_NEAR(pic.at(1, 1)[1], 0.05, 1.0 / 255);
    EXPECT_NEAR(pic.at(1, 1)[2], 0.5, 1.0 / 255);
    ra_tex_free(ra_, &target);
    qv_image_unrefp(&img);
}

TEST_F(GlVideoRender, LinearInterpolationMixesTwoFrames)
{
    start_interpolation();
    struct qv_image *a = a_, *b = b_;
    struct ra_tex *target = target_;
    qv_csp_trc trc = video_->image_params.color.transfer;
    for (double ratio : {0.0, 0.25, 0.5, 0.9}) {
        SCOPED_TRACE(ratio);
        gl_video_reset(video_);
        struct vo_frame f = synced(a, b, 1, ratio);
        Picture pic = draw(&f, target);
        EXPECT_TRUE(gl_video_showing_interpolated_frame(video_));
        float lin = to_linear(40 / 255.0f, trc) * (1 - ratio) + to_linear(220 / 255.0f, trc) * ratio;
        EXPECT_NEAR(pic.at(kW / 2, kH / 2)[1] * 255, from_linear(lin, trc) * 255, 1.0);
    }
}

TEST_F(GlVideoRender, InterpolationThresholdAndStillFrames)
{
    start_interpolation();
    struct qv_image *a = a_, *b = b_;
    struct ra_tex *target = target_;

    struct vo_frame f = synced(a, b, 1, 0.5);
    f.ideal_frame_duration = f.vsync_interval * 1.005;  // within the 0.01 threshold
    f.vsync_offset = 0.5 * f.ideal_frame_duration;
    Picture near = draw(&f, target);
    EXPECT_FALSE(gl_video_showing_interpolated_frame(video_));
    EXPECT_NEAR(near.at(1, 1)[1] * 255, 40, 1);
    set("interpolation-threshold", "0");
    draw(&f, target);
    EXPECT_TRUE(gl_video_showing_interpolated_frame(video_));

    struct vo_frame still = synced(a, b, 1, 0.5);
    still.still = true;
    Picture shown = draw(&still, target);
    EXPECT_FALSE(gl_video_showing_interpolated_frame(video_));
    EXPECT_NEAR(shown.at(1, 1)[1] * 255, 40, 1);
}

TEST_F(GlVideoRender, QueueDepth)
{
    struct Case {
        const char *interpolation, *tscale;
        int depth;
    } cases[] = {
        {"no", "oversample", 1}, {"yes", "oversample", 3}, {"yes", "linear", 3}, {"no", "linear", 1},
        {"yes", "mitchell", 4},  {"yes", "lanczos", 5},    {"yes", "spline64", 6}, {"yes", "sphinx", 4},
        {"yes", "jinc", 3},      {"no", "lanczos", 1},
    };
    for (const Case &c : cases) {
        set("interpolation", c.interpolation);
        set("tscale", c.tscale);
        EXPECT_EQ(gl_video_queue_size(video_), c.depth) << c.interpolation << " " << c.tscale;
    }
    // A kernel of adjustable size takes its radius from the option.
    set("interpolation", "yes");
    set("tscale", "sinc");
    set("tscale-radius", "2.5");
    EXPECT_EQ(gl_video_queue_size(video_), 5);
}

// The weights the temporal kernel gives the frames around phase f (0 = the
// frame on screen, 1 = the next), from the kernel function: `size` taps
// from the frame `size` / 2 - 1 before the one on screen.
std::vector<double> kernel_weights(int function, double f, int *size)
{
    struct filter_kernel k = {};
    if (const struct filter_kernel *row = qv_find_filter_kernel(function)) {
        k = *row;
        if (const struct filter_window *w = qv_find_filter_window(k.preset_window))
            k.win = *w;
    } else {
        k.f = *qv_find_filter_window(function);  // a window named as the kernel
    }
    const int sizes[] = {2, 4, 6, 8, 0};
    EXPECT_TRUE(qv_init_filter(&k, sizes, 1.0));
    *size = k.size;
    std::vector<double> w(k.size);
    double sum = 0;
    for (int n = 0; n < k.size; n++)
        sum += w[n] = qv_filter_kernel_sample(&k, f - (n - k.size / 2 + 1));
    for (double &v : w)
        v /= sum;
    return w;
}

class GlVideoTemporalKernels : public GlVideoRender {
protected:
    static constexpr int kFrames = 12;

    void SetUp() override
    {
        GlVideoRender::SetUp();
        if (HasFatalFailure())
            return;
        set("interpolation", "yes");
        set("video-sync", "display-resample");
        set("dither", "no");
        target_ = make_target("rgba16f", kW, kH);
        ASSERT_TRUE(target_);
    }
    void TearDown() override
    {
        for (struct qv_image *&f : frames_)
            qv_image_unrefp(&f);
        GlVideoRender::TearDown();
    }
    // Draws frames 1 .. now - 1 and then frame `now` at `phase` towards the
    // next, each handed over with the `ahead` frames after it.
    Picture play_to(int now, double phase, int ahead)
    {
        gl_video_reset(video_);
        Picture pic;
        for (int id = 1; id <= now; id++) {
            struct vo_frame f = synced(frames_[id - 1], nullptr, id, id == now ? phase : 0.0);
            f.num_frames = std::min(ahead + 1, (int)frames_.size() - id + 1);
            for (int n = 0; n < f.num_frames; n++)
                f.frames[n] = frames_[id - 1 + n];
            pic = draw(&f, target_);
        }
        return pic;
    }
    std::vector<struct qv_image *> frames_;
};

// Frame n is grey with one white pixel in column n: in the blend, that
// column shows frame n's weight. Each kernel's weights at several phases
// are those of the kernel function, over as many frames as its size.
TEST_F(GlVideoTemporalKernels, BlendWeightsFollowTheKernelFunction)
{
    const int grey = 128;
    for (int n = 1; n <= kFrames; n++) {
        struct qv_image *img = rgb_frame(grey, grey);
        uint8_t *px = img->planes[0] + (kH / 2) * img->stride[0] + n * 3;
        px[0] = px[1] = px[2] = 255;
        frames_.push_back(img);
    }
    prepare(frames_[0], kW, kH);
    qv_csp_trc trc = video_->image_params.color.transfer;
    float g = to_linear(grey / 255.0f, trc);
    struct Case {
        const char *name;
        int function, size;
    } cases[] = {
        {"mitchell", FILTER_MITCHELL, 4}, {"catmull_rom", FILTER_CATMULL_ROM, 4}, {"sphinx", WINDOW_SPHINX, 4},
        {"lanczos", FILTER_LANCZOS, 6},   {"spline64", FILTER_SPLINE64, 8},       {"hermite", FILTER_HERMITE, 2},
    };
    for (const Case &c : cases) {
        set("tscale", c.name);
        for (double phase : {0.0, 0.3, 0.55, 0.8}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(phase));
            int size = 0;
            std::vector<double> want = kernel_weights(c.function, phase, &size);
            ASSERT_EQ(size, c.size);
            int now = size / 2 + 1;  // the first frame with every earlier tap filled
            Picture pic = play_to(now, phase, size / 2);
            ASSERT_TRUE(gl_video_showing_interpolated_frame(video_));
            for (int n = 1; n <= kFrames; n++) {
                int tap = n - (now - size / 2 + 1);
                double expected = tap >= 0 && tap < size ? want[tap] : 0.0;
                double got = (to_linear(pic.at(n, kH / 2)[1], trc) - g) / (1 - g);
                EXPECT_NEAR(got, expected, 0.01) << "frame " << n;
            }
        }
    }
}

// Pictures made by ffmpeg blended with a four-tap kernel: the weighted sum
// of the frames in linear light.
TEST_F(GlVideoTemporalKernels, RenderedBlendMatchesTheFramesWeighted)
{
    for (int n = 0; n < 6; n++) {
        std::string raw = gl_test::ffmpeg_raw("testsrc2", "rgb24", kW, kH, "hue=h=" + std::to_string(n * 50));
        struct qv_image *img = gl_test::image_from_raw(raw, "rgb24", kW, kH);
        ASSERT_TRUE(img);
        img->params.repr.sys = QV_CSP_RGB;
        img->params.repr.levels = QV_CSP_LEVELS_PC;
        frames_.push_back(img);
    }
    prepare(frames_[0], kW, kH);
    qv_csp_trc trc = video_->image_params.color.transfer;
    set("tscale", "gaussian");
    const double phase = 0.4;
    int size = 0;
    std::vector<double> w = kernel_weights(FILTER_GAUSSIAN, phase, &size);
    ASSERT_EQ(size, 4);
    const int now = 3;  // taps: frames 2 .. 5
    Picture pic = play_to(now, phase, 2);
    ASSERT_TRUE(gl_video_showing_interpolated_frame(video_));
    Picture ref = pic;
    for (int y = 0; y < kH; y++) {
        for (int x = 0; x < kW; x++) {
            for (int c = 0; c < 3; c++) {
                double lin = 0;
                for (int t = 0; t < size; t++) {
                    const struct qv_image *f = frames_[now - 1 - size / 2 + 1 + t];
                    lin += w[t] * to_linear(f->planes[0][y * f->stride[0] + x * 3 + c] / 255.0f, trc);
                }
                ref.px[((size_t)y * kW + x) * 4 + c] = from_linear((float)lin, trc);
            }
        }
    }
    EXPECT_GT(gl_test::psnr_rgb(pic, ref), 45.0);
}

// A polar kernel cannot blend frames: "jinc" warns and blends linearly.
TEST_F(GlVideoRender, PolarTemporalKernelFallsBackToLinear)
{
    start_interpolation();
    set("tscale", "jinc");
    qv_csp_trc trc = video_->image_params.color.transfer;
    struct vo_frame f = synced(a_, b_, 1, 0.25);
    Picture pic = draw(&f, target_);
    EXPECT_TRUE(gl_video_showing_interpolated_frame(video_));
    std::string log = capture_.text();
    EXPECT_GE(gl_test::count_of(log, "tscale=jinc is a polar filter and cannot blend frames"), 1) << log;
    float lin = to_linear(40 / 255.0f, trc) * 0.75f + to_linear(220 / 255.0f, trc) * 0.25f;
    EXPECT_NEAR(pic.at(kW / 2, kH / 2)[1] * 255, from_linear(lin, trc) * 255, 1.0);
    EXPECT_EQ(gl_video_queue_size(video_), 3);
}

}  // namespace
