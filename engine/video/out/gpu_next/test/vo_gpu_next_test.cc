// The "gpu-next" output: not opening without a libplacebo context, and on
// the test context the frames of a libx264 clip pushed through libplacebo's
// queue, drawn, read back and compared with ffmpeg's zscale conversion;
// the display's colour space consulted; control requests; screenshots.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include <string>

#include "video/out/gpu/video.h"
#include "video/out/gpu_next/vo_gpu_next.h"
#include "video/out/gpu_next/test/next_vo.h"
#include "sub/test/blend_check.h"
#include "test/support/temp_dir.h"
#include "video/out/test/gpu_clip.h"
#include "video/out/test/render_fixture.h"
#include "video/test/vo_fixture.h"

namespace {

using gpu_next_test::log_text;
using gpu_next_test::mean_bgr0;
using gpu_next_test::NextVo;
using gpu_next_test::occurrences;
using gpu_next_test::screenshot_bgr0;
using qov_test::OsdEnv;

TEST(VoGpuNext, NoLibplaceboContextNoOutput)
{
    qov_test::TestVo t;
    vo_extra e = t.extra();
    EXPECT_EQ(vo_create(false, t.env.global, &e, "gpu-next"), nullptr);
    EXPECT_NE(log_text(t.env).find("Failed initializing any suitable GPU context!\n"), std::string::npos);
}

TEST(VoGpuNext, ClipFramesMatchZscaleWithinTolerance)
{
    qov_test::GpuClip clip;
    NextVo n;
    ASSERT_TRUE(n.open_with_clip(clip, 4));
    for (size_t i = 0; i < clip.frames.size(); i++) {
        std::string pic = n.show(clip.frames[i]);
        ASSERT_EQ(pic.size(), clip.refs[i].size());
        EXPECT_GT(qov_test::psnr_bgr0(pic, clip.refs[i]), 40.0) << "frame " << i;
    }
    // The frames are different pictures: a frame compared with its neighbour
    // fails the bound the right one passes.
    EXPECT_LT(qov_test::psnr_bgr0(n.scope.last_frame(), clip.refs[0]),
              qov_test::psnr_bgr0(n.scope.last_frame(), clip.refs[3]));
    EXPECT_GT(n.scope.csp_queries(), 0);
    struct qv_image_params target = vo_get_target_params(n.v);
    EXPECT_EQ(target.w, 64);
    EXPECT_EQ(target.h, 48);
}

// The same picture stored bottom-up: planes at their last row, negative
// strides.
qv_image *bottom_up_copy(qv_image *src)
{
    qv_image *img = qv_image_alloc(src->imgfmt, src->w, src->h);
    img->params = src->params;
    img->pts = src->pts;
    for (int p = 0; p < img->num_planes; p++) {
        int rows = qv_image_plane_h(img, p), bytes = qv_image_plane_bytes(img, p, 0, img->w);
        for (int r = 0; r < rows; r++)
            memcpy(img->planes[p] + (ptrdiff_t)(rows - 1 - r) * img->stride[p],
                   src->planes[p] + (ptrdiff_t)r * src->stride[p], bytes);
        img->planes[p] += (ptrdiff_t)(rows - 1) * img->stride[p];
        img->stride[p] = -img->stride[p];
    }
    return img;
}

// A "bgr0" picture of w x h turned upside down.
std::string flipped_bgr0(const std::string &pic, int w, int h)
{
    std::string res;
    for (int r = h - 1; r >= 0; r--)
        res += pic.substr((size_t)r * w * 4, (size_t)w * 4);
    return res;
}

TEST(VoGpuNext, NegativeStridesAndTheVerticalFlip)
{
    qov_test::GpuClip clip;
    NextVo n;
    ASSERT_TRUE(n.open_with_clip(clip, 1));
    qv_image *bottom_up = bottom_up_copy(clip.frames[0]);
    EXPECT_GT(qov_test::psnr_bgr0(n.show(bottom_up), clip.refs[0]), 40.0);
    qv_image_unrefp(&bottom_up);
    qv_image *flip = qv_image_new_ref(clip.frames[0]);
    flip->params.vflip = true;
    std::string pic = n.show(flip);
    EXPECT_GT(qov_test::psnr_bgr0(pic, flipped_bgr0(clip.refs[0], 64, 48)), 40.0);
    EXPECT_LT(qov_test::psnr_bgr0(pic, clip.refs[0]), 30.0);
    qv_image_unrefp(&flip);
}

// An opaque white BGRA overlay of w x h at (x, y).
struct WhiteOverlay {
    qv_image *packed;
    sub_bitmap part = {};
    sub_bitmaps imgs = {};
    WhiteOverlay(int x, int y, int w, int h, int change_id) : packed(qv_image_alloc(IMGFMT_BGRA, w, h))
    {
        for (int r = 0; r < h; r++)
            memset(packed->planes[0] + r * packed->stride[0], 0xff, (size_t)w * 4);
        part = qov_test::unscaled_bitmap(packed->planes[0], packed->stride[0], x, y, w, h);
        imgs.format = SUBBITMAP_BGRA;
        imgs.parts = &part;
        imgs.num_parts = 1;
        imgs.packed = packed;
        imgs.packed_w = w;
        imgs.packed_h = h;
        imgs.change_id = change_id;
    }
    ~WhiteOverlay() { ta_free(packed); }
};

uint8_t green_at(const std::string &pic, int x, int y)
{
    return (uint8_t)pic[((size_t)y * 64 + x) * 4 + 1];
}

// The overlay texture of the output's OSD (the only one in use).
pl_tex osd_texture(vo *v)
{
    for (auto &e : gpu_next_state(v)->osd_state.entries) {
        if (e.tex)
            return e.tex;
    }
    return nullptr;
}

TEST(VoGpuNext, OverlayTexturesNeverShrink)
{
    qov_test::GpuClip clip;
    NextVo n;
    struct osd_state *osd = osd_create(n.env.global);
    ASSERT_TRUE(n.open_with_clip(clip, 1, osd));
    WhiteOverlay big(4, 4, 40, 30, 1), small(4, 4, 8, 6, 2);
    osd_set_external2(osd, &big.imgs);
    std::string pic = n.show(clip.frames[0]);
    vo_wait_frame(n.v);
    EXPECT_EQ(green_at(pic, 30, 20), 255);
    pl_tex tex = osd_texture(n.v);
    ASSERT_TRUE(tex);
    EXPECT_GE(tex->params.w, 40);
    EXPECT_GE(tex->params.h, 30);
    osd_set_external2(osd, &small.imgs);
    pic = n.show(clip.frames[0]);
    vo_wait_frame(n.v);
    EXPECT_EQ(green_at(pic, 6, 6), 255);
    EXPECT_EQ(green_at(pic, 30, 20), (uint8_t)clip.refs[0][(20 * 64 + 30) * 4 + 1]) << "only the small one";
    tex = osd_texture(n.v);
    ASSERT_TRUE(tex);
    EXPECT_GE(tex->params.w, 40);
    EXPECT_GE(tex->params.h, 30);
    osd_set_external2(osd, nullptr);
    vo_destroy(n.v);
    n.v = nullptr;
    osd_free(osd);
}

TEST(VoGpuNext, ScreenshotOfTheShownFrame)
{
    qov_test::GpuClip clip;
    NextVo n;
    ASSERT_TRUE(n.open_with_clip(clip, 1));
    n.show(clip.frames[0]);
    for (bool high : {false, true}) {
        SCOPED_TRACE(high);
        screenshot_request req = {.scaled = false, .subs = false, .osd = false, .high_bit_depth = high,
                                  .res = nullptr, .native_csp = false};
        EXPECT_EQ(vo_control(n.v, VO_CTRL_SCREENSHOT, &req), VO_RES_TRUE);
        ASSERT_TRUE(req.res) << log_text(n.env);
        EXPECT_EQ(req.res->w, 64);
        EXPECT_EQ(req.res->h, 48);
        EXPECT_EQ(req.res->imgfmt, high ? IMGFMT_RGBA64 : IMGFMT_RGB0);
        // The top left pixel's red matches the reference's (bgr0: byte 2).
        int bytes = high ? 2 : 1;
        int red = high ? ((uint16_t *)req.res->planes[0])[0] >> 8 : req.res->planes[0][0];
        EXPECT_NEAR(red, (uint8_t)clip.refs[0][2], 6) << bytes;
        qv_image_unrefp(&req.res);
    }
}

// The rectangle x0, y0 .. x1, y1 of a "bgr0" picture w pixels wide.
std::string cropped_bgr0(const std::string &pic, int w, qv_rect rc)
{
    std::string res;
    for (int y = rc.y0; y < rc.y1; y++)
        res += pic.substr(((size_t)y * w + rc.x0) * 4, (size_t)(rc.x1 - rc.x0) * 4);
    return res;
}

// A "bgr0" picture of w x h turned a quarter clockwise (h x w).
std::string rotated_bgr0(const std::string &pic, int w, int h)
{
    std::string res;
    for (int y = 0; y < w; y++) {
        for (int x = 0; x < h; x++)
            res += pic.substr(((size_t)(h - 1 - x) * w + y) * 4, 4);
    }
    return res;
}

qv_image *take_screenshot(vo *v, bool scaled)
{
    screenshot_request req = {};
    req.scaled = scaled;
    EXPECT_EQ(vo_control(v, VO_CTRL_SCREENSHOT, &req), VO_RES_TRUE);
    return req.res;
}

TEST(VoGpuNext, ScreenshotsFollowTheRotationAndCrop)
{
    struct Case {
        int rotate;
        qv_rect crop; // all 0: none
        int w, h;     // of the unscaled screenshot
    } cases[] = {
        {90, {}, 48, 64},
        {0, {16, 8, 48, 40}, 32, 32},
        {90, {8, 8, 56, 40}, 32, 48},
    };
    qov_test::GpuClip clip;
    NextVo n;
    ASSERT_TRUE(n.open_with_clip(clip, 1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rotate);
        qv_image *img = qv_image_new_ref(clip.frames[0]);
        img->params.rotate = c.rotate;
        img->params.crop = c.crop;
        ASSERT_EQ(vo_reconfig(n.v, &img->params), 0);
        std::string shown = n.show(img);
        qv_image_unrefp(&img); // the output holds its own reference
        vo_wait_frame(n.v);
        qv_image *shot = take_screenshot(n.v, false);
        ASSERT_TRUE(shot) << log_text(n.env);
        EXPECT_EQ(shot->w, c.w);
        EXPECT_EQ(shot->h, c.h);
        qv_rect whole = {0, 0, 64, 48};
        std::string want = cropped_bgr0(clip.refs[0], 64, c.crop.x1 ? c.crop : whole);
        int cw = c.crop.x1 ? c.crop.x1 - c.crop.x0 : 64, ch = c.crop.y1 ? c.crop.y1 - c.crop.y0 : 48;
        if (c.rotate)
            want = rotated_bgr0(want, cw, ch);
        EXPECT_GT(qov_test::psnr_bgr0(screenshot_bgr0(shot), want), 35.0);
        qv_image_unrefp(&shot);
        // Scaled: the picture as the window shows it.
        shot = take_screenshot(n.v, true);
        ASSERT_TRUE(shot) << log_text(n.env);
        EXPECT_EQ(shot->w, 64);
        EXPECT_EQ(shot->h, 48);
        EXPECT_GT(qov_test::psnr_bgr0(screenshot_bgr0(shot), shown), 35.0);
        qv_image_unrefp(&shot);
    }
}

TEST(VoGpuNext, UserShadersLoadAndTheirOptionsAreUnavailable)
{
    qov_test::GpuClip clip;
    qov_test::TempDir dir("qov-gpu-next-shader");
    std::string half = dir.write("half.glsl", "//!HOOK MAIN\n//!BIND HOOKED\n//!DESC half\n"
                                              "vec4 hook() { return HOOKED_tex(HOOKED_pos) * vec4(0.5, 0.5, 0.5, 1.0); }\n");
    std::string broken = dir.write("broken.glsl", "//!HOOK NOWHERE\nnot a shader\n");
    NextVo n;
    n.env.set("glsl-shaders-append", broken.c_str());
    n.env.set("glsl-shaders-append", half.c_str());
    n.env.set("glsl-shader-opts", "strength=2");
    ASSERT_TRUE(n.open_with_clip(clip, 1));
    std::string pic = n.show(clip.frames[0]);
    ASSERT_EQ(pic.size(), clip.refs[0].size());
    EXPECT_NEAR(mean_bgr0(pic), mean_bgr0(clip.refs[0]) / 2, 3);
    // A changed option rebuilds the render options: still one message.
    n.env.set("deband", "yes");
    EXPECT_EQ(vo_control(n.v, VO_CTRL_UPDATE_RENDER_OPTS, nullptr), VO_RES_TRUE);
    n.show(clip.frames[0]);
    std::string log = log_text(n.env);
    EXPECT_EQ(occurrences(log, "Render options updated, resetting render state.\n"), 2) << log;
    EXPECT_EQ(occurrences(log, "glsl-shader-opts is not available"), 1) << log;
}

TEST(VoGpuNext, PassRecordsBeyondTheLastAreIgnored)
{
    auto *state = new vo_gpu_next_state();
    struct vo v = {};
    v.priv = state;
    struct pl_shader_res shader = {};
    shader.description = "scale";
    struct pl_dispatch_info pass = {};
    pass.shader = &shader;
    pass.num_samples = 1;
    pass.samples[0] = pass.last = pass.peak = pass.average = 1000;
    struct pl_render_info info = {.pass = &pass, .stage = PL_RENDER_STAGE_FRAME, .index = 63};
    info_callback(&v, &info);
    EXPECT_EQ(state->perf_fresh.count, 64);
    EXPECT_STREQ(state->perf_fresh.passes[63].desc, "scale");
    info.index = 64;
    info_callback(&v, &info);
    info.index = 200;
    info_callback(&v, &info);
    EXPECT_EQ(state->perf_fresh.count, 64);
    info = {.pass = &pass, .stage = PL_RENDER_STAGE_BLEND, .index = 0};
    info_callback(&v, &info);
    EXPECT_EQ(state->perf_redraw.count, 1);
    EXPECT_EQ(state->perf_redraw.passes[0].last, 1000u);
    delete state;
}

TEST(VoGpuNext, ControlRequests)
{
    NextVo n;
    ASSERT_TRUE(n.open());
    EXPECT_EQ(vo_control(n.v, VO_CTRL_RESET, nullptr), VO_RES_TRUE);
    // Not interpolated: pausing asks for no redraw.
    EXPECT_EQ(vo_control(n.v, VO_CTRL_PAUSE, nullptr), VO_RES_TRUE);
    EXPECT_FALSE(vo_want_redraw(n.v));
    struct perf_data perf = {};
    EXPECT_EQ(vo_control(n.v, VO_CTRL_PERFORMANCE_DATA, &perf), VO_RES_TRUE);
    EXPECT_EQ(perf.fresh.count, 0);
    EXPECT_EQ(vo_control(n.v, VO_CTRL_UPDATE_RENDER_OPTS, nullptr), VO_RES_TRUE);
    // Requests the context does not know are not implemented.
    EXPECT_EQ(vo_control(n.v, VO_CTRL_GET_DISPLAY_FPS, nullptr), VO_RES_NOT_IMPLEMENTED);
}

TEST(VoGpuNext, AnEarlierFrameRefillsTheQueue)
{
    qov_test::GpuClip clip;
    NextVo n;
    ASSERT_TRUE(n.open_with_clip(clip, 4));
    EXPECT_GT(qov_test::psnr_bgr0(n.show(clip.frames[3]), clip.refs[3]), 40.0);
    EXPECT_EQ(occurrences(log_text(n.env), "Forcing queue refill"), 0);
    // Going back without a reset (as after a backward seek): the queue only
    // holds the later frame, so it is refilled and the earlier one shown.
    std::string pic = n.show(clip.frames[0]);
    EXPECT_GT(qov_test::psnr_bgr0(pic, clip.refs[0]), 40.0);
    EXPECT_EQ(occurrences(log_text(n.env), "Forcing queue refill"), 1);
    // The later frame left with the refill (the output is idle after the
    // wait, so its state can be read).
    vo_wait_frame(n.v);
    EXPECT_EQ(gpu_next_state(n.v)->num_queued_pts, 1);
}

TEST(VoGpuNext, AFirstFrameAfterTheRequestedTimeIsClamped)
{
    qov_test::GpuClip clip;
    NextVo n;
    n.env.set("interpolation", "yes");
    ASSERT_TRUE(n.open_with_clip(clip, 2));
    // Display-synced with the vsync ahead of the first frame: the queue
    // would have nothing to show before it, so the first frame is shown.
    vo_frame *f = gpu_next_test::frame_of(clip.frames[0], 0, 1e7, 1);
    f->frames[1] = qv_image_new_ref(clip.frames[1]);
    f->num_frames = 2;
    f->ideal_frame_vsync = -0.01;
    f->ideal_frame_vsync_duration = 1 / 60.0;
    std::string pic = n.show_frame(f);
    EXPECT_GT(qov_test::psnr_bgr0(pic, clip.refs[0]), 40.0);
    std::string log = log_text(n.env);
    EXPECT_EQ(occurrences(log, "Clamping first frame PTS from -0.010000 to 0.000000\n"), 1) << log;
    EXPECT_EQ(occurrences(log, "Current PTS("), 0) << "the first frame is the current one";
}

TEST(VoGpuNext, ToneMappingVisualisationAndPeakReadBackAreUnavailable)
{
    qov_test::GpuClip clip;
    NextVo n;
    n.env.set("tone-mapping-visualize", "yes");
    ASSERT_TRUE(n.open_with_clip(clip, 1));
    qv_image *hdr = qv_image_new_ref(clip.frames[0]);
    hdr->params.color.transfer = QV_CSP_TRC_PQ;
    hdr->params.color.primaries = QV_CSP_PRIM_BT_2020;
    n.show(hdr);
    n.show(hdr);
    std::string log = log_text(n.env);
    EXPECT_EQ(occurrences(log, "tone-mapping-visualize is not available"), 1) << log;
    EXPECT_EQ(occurrences(log, "HDR peak read-back is not available"), 1) << log;
    // Nothing to read back: the output reports no peak values.
    vo_wait_frame(n.v);
    pthread_mutex_lock(&n.v->params_mutex);
    EXPECT_FALSE(n.v->has_peak_detect_values);
    pthread_mutex_unlock(&n.v->params_mutex);
    qv_image_unrefp(&hdr);
}

TEST(VoGpuNext, BlendedSubtitlesLeaveTheOsdOnTheTarget)
{
    for (const char *blend : {"no", "yes", "video"}) {
        SCOPED_TRACE(blend);
        qov_test::GpuClip clip;
        NextVo n;
        n.env.set("blend-subtitles", blend);
        struct osd_state *osd = osd_create(n.env.global);
        ASSERT_TRUE(n.open_with_clip(clip, 1, osd));
        WhiteOverlay box(4, 4, 20, 10, 1);
        osd_set_external2(osd, &box.imgs);
        std::string pic = n.show(clip.frames[0]);
        vo_wait_frame(n.v);
        EXPECT_EQ(green_at(pic, 10, 8), 255);
        EXPECT_EQ(green_at(pic, 40, 30), (uint8_t)clip.refs[0][(30 * 64 + 40) * 4 + 1]);
        osd_set_external2(osd, nullptr);
        vo_destroy(n.v);
        n.v = nullptr;
        osd_free(osd);
    }
}

} // namespace
