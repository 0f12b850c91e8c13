// Drawing frames: one upload per frame id, the cached redraw, flipped
// targets, broken hardware frames, interpolation of display-synced frames
// and the frame queue depth.
#include <math.h>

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
    } cases[] = {{"no", "oversample", 1}, {"yes", "oversample", 3}, {"yes", "linear", 3}, {"no", "linear", 1}};
    for (const Case &c : cases) {
        set("interpolation", c.interpolation);
        set("tscale", c.tscale);
        EXPECT_EQ(gl_video_queue_size(video_), c.depth) << c.interpolation << " " << c.tscale;
    }
}

}  // namespace
