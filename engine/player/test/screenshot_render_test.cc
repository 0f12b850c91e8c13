// Screenshots of a player that renders through the render interface into a
// square target, with a wide clip: the "gpu" backend with advanced control
// answers with its own letterboxed rendering, while "sw" and the
// "screenshot-sw" option give the software picture stretched to the OSD size.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/screenshot_raw.h"
#include "player/test/sw_render_target.h"
#include "qov/render.h"
#include "video/out/test/pbuffer_context.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

constexpr int kSize = 100;

void *gl_proc(void *, const char *name)
{
    return (void *)eglGetProcAddress(name);
}

// A paused player with the "libqov" output and a render thread that
// renders each frame offered into a kSize x kSize target, through "sw" or,
// with `gpu`, through OpenGL with advanced control.
struct RenderedPlayer : Player {
    RenderedPlayer(const std::string &file, bool gpu) : Player(false), gpu(gpu)
    {
        for (auto [k, v] : {std::pair{"vo", "libqov"}, {"ao", "null"}, {"pause", "yes"}, {"keep-open", "yes"},
                            {"gpu-shader-cache", "no"}, {"osd-level", "0"}})
            qov_set_option_string(h, k, v);
        qov_initialize(h);
        thread = std::thread([this] { render_loop(); });
        while (!created)
            usleep(1000);
        const char *load[] = {"loadfile", file.c_str(), nullptr};
        ready = context_ok && qov_command(h, load) == 0 && wait_for(h, QOV_EVENT_PLAYBACK_RESTART, 20) != nullptr;
        for (int n = 0; ready && n < 2000 && frames_rendered < 1; n++)
            usleep(5000);
        ready = ready && frames_rendered > 0;
    }
    ~RenderedPlayer()
    {
        stop = true;
        thread.join();
    }

    void render_loop()
    {
        qov_test::PbufferContext gl(kSize, kSize);
        SwRenderTarget target(kSize, kSize);
        qov_opengl_init_params init{gl_proc, nullptr};
        int advanced = 1, block = 0;
        qov_opengl_fbo fbo{.fbo = 0, .w = kSize, .h = kSize, .internal_format = 0};
        qov_render_param gl_create[] = {{QOV_RENDER_PARAM_API_TYPE, (void *)QOV_RENDER_API_TYPE_OPENGL},
                                        {QOV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
                                        {QOV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                        {QOV_RENDER_PARAM_INVALID, nullptr}};
        qov_render_param sw_create[] = {{QOV_RENDER_PARAM_API_TYPE, (void *)QOV_RENDER_API_TYPE_SW},
                                        {QOV_RENDER_PARAM_INVALID, nullptr}};
        qov_render_param gl_render[] = {{QOV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                        {QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                        {QOV_RENDER_PARAM_INVALID, nullptr}};
        qov_render_context *rc = nullptr;
        context_ok = (!gpu || gl.ok()) && qov_render_context_create(&rc, h, gpu ? gl_create : sw_create) == 0;
        created = true;
        while (context_ok && !stop) {
            if (qov_render_context_update(rc) & QOV_RENDER_UPDATE_FRAME) {
                if (qov_render_context_render(rc, gpu ? gl_render : target.params) == 0)
                    frames_rendered++;
            } else {
                usleep(1000);
            }
        }
        qov_render_context_free(rc);
    }

    bool gpu;
    bool ready = false;
    std::atomic<bool> created{false}, context_ok{false}, stop{false};
    std::atomic<int> frames_rendered{0};
    std::thread thread;
};

// The green byte of the "bgr0" pixel at (x, y).
int green(const Raw &shot, int x, int y)
{
    return (unsigned char)shot.data[y * shot.stride + x * 4 + 1];
}

TEST(ScreenshotRender, WindowShotsComeFromTheOutputUnlessSoftwareIsAsked)
{
    qov_test::TempDir dir;
    // White at 160x96: in the square target the output draws it between
    // black bars 20 pixels high.
    std::string file = clip(dir.path, "white.mp4", "-f lavfi -i color=c=white:size=160x96:rate=25:duration=2 "
                                                   "-c:v libx264 -pix_fmt yuv444p");
    ASSERT_FALSE(file.empty());
    struct Case {
        bool gpu;
        const char *screenshot_sw;
        bool letterboxed;
    } cases[] = {{true, "no", true}, {true, "yes", false}, {false, "no", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.gpu ? "gpu" : "sw") + ", screenshot-sw=" + c.screenshot_sw);
        RenderedPlayer p(file, c.gpu);
        ASSERT_TRUE(p.ready);
        qov_set_property_string(p.h, "screenshot-sw", c.screenshot_sw);
        Raw shot = screenshot_raw(p.h, "bgr0", "window");
        ASSERT_EQ(shot.w, kSize);
        ASSERT_EQ(shot.h, kSize);
        ASSERT_EQ((int64_t)shot.data.size(), shot.stride * shot.h);
        // The top row: a bar, or the stretched white picture.
        if (c.letterboxed)
            EXPECT_LT(green(shot, kSize / 2, 2), 40);
        else
            EXPECT_GT(green(shot, kSize / 2, 2), 200);
        EXPECT_GT(green(shot, kSize / 2, kSize / 2), 200);
        // The unscaled picture is the video at its own size either way.
        Raw video = screenshot_raw(p.h, "bgr0");
        EXPECT_EQ(video.w, 160);
        EXPECT_EQ(video.h, 96);
    }
}

} // namespace
