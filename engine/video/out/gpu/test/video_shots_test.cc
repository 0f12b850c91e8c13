// Screenshots (unscaled, scaled, high bit depth) against the picture read
// back from the target, no screenshot for a zero display size, the pass
// statistics, and direct-rendering buffers freed in any order.
#include "video/out/gpu/test/video_fixture.h"
#include "video/out/gpu/video_private.h"

namespace {

using gl_test::GlVideoTest;
using gl_test::Picture;

class GlVideoShots : public GlVideoTest {
protected:
    static constexpr int kW = 48, kH = 32;

    struct qv_image *gradient(int imgfmt)
    {
        struct qv_image *img = qv_image_alloc(imgfmt, kW, kH);
        int bytes = imgfmt == IMGFMT_RGBA64 ? 2 : 1;
        for (int y = 0; y < kH; y++) {
            for (int x = 0; x < kW; x++) {
                int v[4] = {x * 5, y * 7, 128, 255};
                for (int c = 0; c < 4; c++) {
                    uint8_t *p = img->planes[0] + y * img->stride[0] + (x * 4 + c) * bytes;
                    if (bytes == 2)
                        *(uint16_t *)p = (uint16_t)(v[c] * 257 + (c == 0 ? x : 0));
                    else
                        *p = (uint8_t)v[c];
                }
            }
        }
        img->params.repr.sys = QV_CSP_RGB;
        img->params.repr.levels = QV_CSP_LEVELS_PC;
        return img;
    }
    // The image's pixel (x, y), component c, as 0..1.
    static float pixel(struct qv_image *img, int x, int y, int c)
    {
        if (img->imgfmt == IMGFMT_RGBA64)
            return ((uint16_t *)(img->planes[0] + y * img->stride[0]))[x * 4 + c] / 65535.0f;
        return img->planes[0][y * img->stride[0] + x * 4 + c] / 255.0f;
    }
};

TEST_F(GlVideoShots, ScreenshotsEqualTheReadBackPicture)
{
    struct Case {
        int imgfmt;
        bool scaled, high;
        int result_fmt;
        float tolerance;
    } cases[] = {
        {IMGFMT_RGB0, false, false, IMGFMT_RGB0, 0.5f / 255},
        {IMGFMT_RGB0, true, false, IMGFMT_RGB0, 0.5f / 255},
        // Half-float intermediate textures keep 11 significant bits.
        {IMGFMT_RGBA64, false, true, IMGFMT_RGBA64, 1.0f / 1024},
        {IMGFMT_RGB0, false, true, IMGFMT_RGB0, 0.5f / 255},  // 8-bit video: no deep picture
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.imgfmt) + (c.scaled ? " scaled" : "") + (c.high ? " high" : ""));
        struct qv_image *img = gradient(c.imgfmt);
        // The window shows the video at twice its size.
        struct ra_tex *target = make_target(c.high ? "rgba16" : "rgba8", kW * 2, kH * 2);
        prepare(img, kW * 2, kH * 2);
        Picture shown = render(img, 1, target, RENDER_SCREEN_COLOR);
        struct vo_frame f = frame_of(img, 1);
        struct screenshot_request req = {};
        req.scaled = c.scaled;
        req.high_bit_depth = c.high;
        gl_video_screenshot(video_, &f, &req);
        ASSERT_TRUE(req.res);
        EXPECT_EQ(req.res->imgfmt, c.result_fmt);
        if (c.scaled) {
            ASSERT_EQ(req.res->w, kW * 2);
            for (int y = 0; y < kH * 2; y += 5)
                for (int x = 0; x < kW * 2; x += 3)
                    for (int ch = 0; ch < 3; ch++)
                        EXPECT_NEAR(pixel(req.res, x, y, ch), shown.at(x, y)[ch], c.tolerance);
        } else {
            ASSERT_EQ(req.res->w, kW);
            ASSERT_EQ(req.res->h, kH);
            for (int y = 0; y < kH; y += 3)
                for (int x = 0; x < kW; x += 2)
                    for (int ch = 0; ch < 3; ch++)
                        EXPECT_NEAR(pixel(req.res, x, y, ch), pixel(img, x, y, ch), c.tolerance) << x << "," << y;
        }
        // The window geometry is back.
        EXPECT_EQ(video_->dst_rect.x1, kW * 2);
        qv_image_unrefp(&req.res);
        ra_tex_free(ra_, &target);
        qv_image_unrefp(&img);
    }
}

TEST_F(GlVideoShots, ZeroDisplaySizeGivesNoScreenshot)
{
    struct qv_image *img = gradient(IMGFMT_RGB0);
    img->params.p_w = 1;
    img->params.p_h = 100000;  // the display height overflows to nothing
    img->params.h = 0;
    gl_video_config(video_, &img->params);
    struct vo_frame f = frame_of(img, 1);
    struct screenshot_request req = {};
    gl_video_screenshot(video_, &f, &req);
    EXPECT_FALSE(req.res);
    qv_image_unrefp(&img);
}

TEST_F(GlVideoShots, PassStatistics)
{
    struct qv_image *img = gradient(IMGFMT_RGB0);
    struct ra_tex *target = make_target("rgba8", kW, kH);
    prepare(img, kW, kH);
    render(img, 1, target);
    struct perf_data perf;
    gl_video_perfdata(video_, &perf);
    ASSERT_GE(perf.fresh.count, 3);
    EXPECT_LE(perf.fresh.count, 64);
    EXPECT_EQ(std::string(perf.fresh.desc[0]).rfind("upload frame (", 0), 0u) << perf.fresh.desc[0];
    EXPECT_NE(std::string(perf.fresh.desc[perf.fresh.count - 1]).find("output to screen"), std::string::npos);
    for (int n = 0; n < perf.fresh.count; n++)
        EXPECT_GT(strlen(perf.fresh.desc[n]), 0u);

    // More than 64 passes in a frame: only the first 64 are kept.
    pass_info_reset(video_, false);
    for (int n = 0; n < 70; n++) {
        pass_describe(video_, "pass %d", n);
        struct qv_pass_perf p = {};
        pass_record(video_, &p);
    }
    gl_video_perfdata(video_, &perf);
    EXPECT_EQ(perf.fresh.count, 64);
    EXPECT_STREQ(perf.fresh.desc[63], "pass 63");
    ra_tex_free(ra_, &target);
    qv_image_unrefp(&img);
}

TEST_F(GlVideoShots, DirectRenderingBuffersFreedInAnyOrder)
{
    qv_image_params p = {};
    p.imgfmt = IMGFMT_420P;
    p.w = kW;
    p.h = kH;
    p.p_w = p.p_h = 1;
    p.repr.sys = QV_CSP_BT_709;
    gl_video_config(video_, &p);
    struct qv_image *imgs[4];
    for (auto &img : imgs) {
        img = gl_video_get_image(video_, IMGFMT_420P, kW, kH, 64, 0);
        ASSERT_TRUE(img);
    }
    EXPECT_EQ(video_->num_dr_buffers, 4);
    // An upload from a buffer keeps it until the GPU is done with it.
    imgs[2]->params = p;
    struct ra_tex *target = make_target("rgba8", kW, kH);
    prepare(imgs[2], kW, kH);
    render(imgs[2], 1, target);
    EXPECT_TRUE(video_->using_dr_path);
    for (int n : {1, 3, 0}) {
        uint8_t *keep = imgs[2]->planes[0];
        qv_image_unrefp(&imgs[n]);
        bool found = false;
        for (int i = 0; i < video_->num_dr_buffers; i++)
            found |= (uint8_t *)video_->dr_buffers[i].buf->data == keep;
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(video_->num_dr_buffers, 1);
    qv_image_unrefp(&imgs[2]);
    // The renderer still holds the uploaded frame; a new format releases it.
    qv_image_params none = {};
    gl_video_config(video_, &none);
    EXPECT_EQ(video_->num_dr_buffers, 0);
    ra_tex_free(ra_, &target);
}

}  // namespace
