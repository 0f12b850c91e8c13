// The "gpu" video output: failing to open with only the placeholder context
// (quietly while probing, autoprobe moving on to "libqov"), and on the test
// context over EGL: the frames of a libx264 clip drawn, read back and equal
// to the render interface's, resizes, hidden frames, the ICC profile query,
// screenshots and the hardware decoding loader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/hwdec_devices.h"
#include "video/out/gpu/test/ra_ctx_egl.h"
#include "video/out/gpu/video.h"
#include "video/out/test/gpu_clip.h"
#include "video/out/test/render_fixture.h"
#include "video/test/vo_fixture.h"

namespace {

using qov_test::frame_of;
using qov_test::kMs;
using qov_test::OsdEnv;
using qov_test::RenderFixture;

std::string log_text(OsdEnv &env)
{
    std::string s;
    for (auto &e : env.entries())
        s += e.text;
    return s;
}

bool has(const std::string &log, const char *text)
{
    return log.find(text) != std::string::npos;
}

// The renderer's options both paths use: no disk cache, bilinear chroma, no
// dithering.
const char *const kRendererOptions[][2] = {{"gpu-shader-cache", "no"}, {"cscale", "bilinear"}, {"dither", "no"}};

TEST(VoGpu, PlaceholderContextNeverOpens)
{
    {
        qov_test::TestVo t;
        t.env.set("vo", "gpu");
        vo_extra e = t.extra();
        EXPECT_EQ(init_best_video_out(t.env.global, &e), nullptr);
        std::string log = log_text(t.env);
        EXPECT_TRUE(has(log, "Probing for best GPU context.\n")) << log;
        EXPECT_TRUE(has(log, "Initializing GPU context 'auto'\n")) << log;
        EXPECT_TRUE(has(log, "Failed initializing any suitable GPU context!\n")) << log;
    }
    // Autoprobing tries "gpu" quietly and ends at "libqov" (scripted here).
    qov_test::TestVo t(0x41, "libqov", 2);
    vo_extra e = t.extra();
    vo *v = init_best_video_out(t.env.global, &e);
    ASSERT_TRUE(v);
    EXPECT_STREQ(v->driver->name, "libqov");
    vo_destroy(v);
    std::string log = log_text(t.env);
    EXPECT_TRUE(has(log, "Initializing GPU context 'auto'\n")) << log;
    EXPECT_FALSE(has(log, "Failed initializing any suitable GPU context!")) << log;
}

// "gpu" on the test context, the renderer's options set.
struct GpuVo {
    OsdEnv env;
    gpu_test::EglTestKind kind;
    vo *v = nullptr;

    GpuVo()
    {
        for (auto &o : kRendererOptions)
            env.set(o[0], o[1]);
        env.set("gpu-context", "egltest");
    }
    ~GpuVo()
    {
        if (v)
            vo_destroy(v);
    }
    GpuVo(const GpuVo &) = delete;
    GpuVo &operator=(const GpuVo &) = delete;

    bool open()
    {
        vo_extra e = {};
        e.wakeup_cb = [](void *) {};
        v = vo_create(false, env.global, &e, "gpu");
        return v != nullptr;
    }
    // Shows img and waits for it to be presented.
    gpu_test::EglTestFrame show(qv_image *img)
    {
        int64_t before = kind.swaps();
        vo_wait_frame(v);
        vo_queue_frame(v, frame_of(img, qv_time_ns()));
        RenderFixture::wait_for([&] { return kind.swaps() > before; });
        return kind.last_frame();
    }
};

// The render interface's pictures of the same frames, drawn into a
// framebuffer object of a surfaceless context of this thread.
std::vector<std::string> render_interface_pictures(const qov_test::GpuClip &clip, int w, int h)
{
    std::vector<std::string> pics;
    RenderFixture f;
    gpu_test::EglFboTarget target(nullptr);
    EXPECT_TRUE(target.ok());
    target.resize(w, h);
    for (auto &o : kRendererOptions)
        EXPECT_GE(qov_set_option_string(f.h, o[0], o[1]), 0);
    qov_opengl_init_params init = {gl_test::egl_get_proc, nullptr};
    qov_render_param params[] = {{QOV_RENDER_PARAM_API_TYPE, (void *)"opengl"},
                                 {QOV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
                                 {QOV_RENDER_PARAM_INVALID, nullptr}};
    EXPECT_EQ(qov_render_context_create(&f.rc, f.h, params), 0);
    if (!f.rc || !f.open_vo())
        return pics;
    EXPECT_EQ(vo_reconfig(f.v, &clip.frames[0]->params), 0);
    qov_opengl_fbo fbo = {.fbo = (int)target.fbo(), .w = w, .h = h, .internal_format = 0};
    int block = 0;
    qov_render_param render[] = {{QOV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                 {QOV_RENDER_PARAM_INVALID, nullptr}};
    for (qv_image *img : clip.frames) {
        vo_wait_frame(f.v);
        vo_queue_frame(f.v, frame_of(img, qv_time_ns()));
        EXPECT_TRUE(RenderFixture::wait_for(
            [&] { return qov_render_context_update(f.rc) & QOV_RENDER_UPDATE_FRAME; }));
        EXPECT_EQ(qov_render_context_render(f.rc, render), 0);
        pics.push_back(target.read_bgr0());
    }
    f.free_context();
    return pics;
}

TEST(VoGpu, ClipFramesEqualTheRenderInterfaces)
{
    const int w = 128, h = 72, count = 3;
    qov_test::GpuClip clip;
    qov_test::make_gpu_clip(clip, w, h, count);
    ASSERT_EQ((int)clip.frames.size(), count);
    std::vector<std::string> reference = render_interface_pictures(clip, w, h);
    ASSERT_EQ((int)reference.size(), count);

    GpuVo g;
    g.kind.set_size(w, h);
    ASSERT_TRUE(g.open()) << log_text(g.env);
    EXPECT_STREQ(g.v->context_name, "egltest");
    EXPECT_EQ(g.v->driver->caps, VO_CAPS_ROTATE_90 | VO_CAPS_VFLIP);
    ASSERT_EQ(vo_reconfig(g.v, &clip.frames[0]->params), 0);
    std::string log = log_text(g.env);
    EXPECT_TRUE(has(log, "Resize: 128x72\n")) << log;
    EXPECT_TRUE(has(log, "Reported display depth: 8\n")) << log;
    for (int n = 0; n < count; n++) {
        gpu_test::EglTestFrame pic = g.show(clip.frames[n]);
        ASSERT_EQ(pic.w, w);
        ASSERT_EQ(pic.h, h);
        EXPECT_GT(qov_test::psnr_bgr0(pic.bgr0, clip.refs[n]), 40.0) << "frame " << n;
        EXPECT_EQ(pic.bgr0, reference[n]) << "frame " << n << " differs from the render interface's";
    }
    EXPECT_TRUE(vo_is_visible(g.v));
    EXPECT_NE(vo_get_target_params(g.v).color.primaries, 0) << "the renderer's target is published";
}

TEST(VoGpu, ResizeHiddenFramesAndScreenshot)
{
    const int w = 64, h = 48;
    qov_test::GpuClip clip;
    qov_test::make_gpu_clip(clip, w, h, 1);
    ASSERT_EQ((int)clip.frames.size(), 1);
    GpuVo g;
    ASSERT_TRUE(g.open());
    ASSERT_EQ(vo_reconfig(g.v, &clip.frames[0]->params), 0);
    EXPECT_EQ(g.show(clip.frames[0]).w, w);
    // The context reports a new window size at its next event check.
    g.kind.set_size(96, 72);
    vo_control(g.v, VO_CTRL_CHECK_EVENTS, nullptr);
    EXPECT_TRUE(has(log_text(g.env), "Resize: 96x72\n"));
    gpu_test::EglTestFrame big = g.show(clip.frames[0]);
    EXPECT_EQ(big.w, 96);
    EXPECT_EQ(big.h, 72);
    // A screenshot of the current frame at the video's size.
    screenshot_request shot = {};
    EXPECT_EQ(vo_control(g.v, VO_CTRL_SCREENSHOT, &shot), VO_RES_TRUE);
    ASSERT_TRUE(shot.res);
    EXPECT_EQ(shot.res->w, w);
    EXPECT_EQ(shot.res->h, h);
    ta_free(shot.res);
    // A swapchain that starts no frame leaves the output not visible.
    EXPECT_TRUE(vo_is_visible(g.v));
    g.kind.set_visible(false);
    vo_wait_frame(g.v);
    vo_queue_frame(g.v, frame_of(clip.frames[0], qv_time_ns()));
    EXPECT_TRUE(RenderFixture::wait_for([&] { return !vo_is_visible(g.v); }));
}

TEST(VoGpu, IccProfileQuery)
{
    struct Case {
        int answer;
        const char *message; // null: none of the messages
    } cases[] = {
        {VO_RES_NOT_IMPLEMENTED, "icc-profile-auto not implemented on this platform.\n"},
        {VO_RES_FALSE, "Could not retrieve an ICC profile.\n"},
        {VO_RES_NOT_AVAILABLE, nullptr},
        {VO_RES_TRUE, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        GpuVo g;
        g.env.set("icc-profile-auto", "yes");
        g.kind.set_icc_answer(c.answer, "profile bytes");
        ASSERT_TRUE(g.open());
        EXPECT_EQ(g.kind.icc_queries(), 1);
        std::string log = log_text(g.env);
        EXPECT_TRUE(has(log, "Querying ICC profile...\n")) << log;
        for (const char *m : {cases[0].message, cases[1].message})
            EXPECT_EQ(has(log, m), c.message == m) << log;
        // Changed render options query again.
        EXPECT_EQ(vo_control(g.v, VO_CTRL_UPDATE_RENDER_OPTS, nullptr), VO_RES_TRUE);
        EXPECT_EQ(g.kind.icc_queries(), 2);
    }
    // Without the automatic profile nothing is asked.
    GpuVo g;
    ASSERT_TRUE(g.open());
    EXPECT_EQ(g.kind.icc_queries(), 0);
}

TEST(VoGpu, ContextEventsReachTheRendererAndThePlayer)
{
    const char *no_lux = "gamma_auto option provided, but querying for ambient lighting is not supported on this "
                         "platform\n";
    struct Case {
        const char *what;
        int events;
        int lux_answer;
        int icc_queries; // added by the events
        bool lux_error;
    } cases[] = {
        {"ambient light, no sensor", VO_EVT_AMBIENT_LIGHTING_CHANGED, VO_RES_NOT_IMPLEMENTED, 0, true},
        {"ambient light, measured", VO_EVT_AMBIENT_LIGHTING_CHANGED, VO_RES_TRUE, 0, false},
        {"new display profile", VO_EVT_ICC_PROFILE_CHANGED, VO_RES_TRUE, 1, false},
        {"scale and focus", VO_EVT_DPI | VO_EVT_FOCUS, VO_RES_TRUE, 0, false},
    };
    GpuVo g;
    g.env.set("gamma-auto", "yes");
    g.env.set("icc-profile-auto", "yes");
    g.kind.set_icc_answer(VO_RES_NOT_AVAILABLE, "");
    ASSERT_TRUE(g.open());
    vo_query_and_reset_events(g.v, ~0);
    log_text(g.env);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int queries = g.kind.icc_queries();
        g.kind.set_lux_answer(c.lux_answer, 300);
        g.kind.raise_events(c.events);
        EXPECT_EQ(vo_control(g.v, VO_CTRL_CHECK_EVENTS, nullptr), VO_RES_TRUE);
        // (The output raises its own window-state bit when it learns the
        // display rate.)
        EXPECT_EQ(vo_query_and_reset_events(g.v, ~VO_EVT_WIN_STATE), c.events) << "the bits go on to the player";
        EXPECT_EQ(g.kind.icc_queries() - queries, c.icc_queries);
        EXPECT_EQ(has(log_text(g.env), no_lux), c.lux_error);
    }
}

TEST(VoGpu, AlphaAskedForATransparentBackground)
{
    struct Case {
        const char *background, *color;
        bool alpha;
    } cases[] = {
        {"none", "#FF000000", true},
        {"color", "#80000000", true},
        {"color", "#FF102030", false},
        {"tiles", "#80000000", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.background) + " " + c.color);
        GpuVo g;
        g.env.set("background", c.background);
        g.env.set("background-color", c.color);
        ASSERT_TRUE(g.open());
        EXPECT_EQ(g.kind.want_alpha(), c.alpha);
    }
}

TEST(VoGpu, HardwareDecodingLoaderAsksTheOutput)
{
    GpuVo g;
    ASSERT_TRUE(g.open());
    ASSERT_TRUE(g.v->hwdec_devs);
    EXPECT_TRUE(g.v->hwdec_devs->load_api);
    EXPECT_EQ(g.v->hwdec_devs->load_api_ctx, g.v);
    // No interop exists to load: the request reaches the output, which adds
    // no device.
    hwdec_imgfmt_request req = {};
    hwdec_devices_request_for_img_fmt(g.v->hwdec_devs, &req);
    EXPECT_EQ(hwdec_devices_get_first(g.v->hwdec_devs), nullptr);
    vo_destroy(g.v);
    g.v = nullptr;
    EXPECT_TRUE(has(log_text(g.env), "Initializing GPU context 'egltest'\n"));
}

} // namespace
