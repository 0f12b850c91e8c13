// The windowed back end over a real player in this process: the OpenGL
// layer's pixel formats and context, the render helper's entry points and
// framebuffer, live-resize drawing and the shutdown that waits for a
// fullscreen animation.
#include <AppKit/AppKit.hpp>
#include <CoreGraphics/CGColor.h>
#include <GL/glcorearb.h>
#include <dispatch/main_queue_host.h>
#include <gtest/gtest.h>
#include <sim/appkit.h>
#include <sim/cgl.h>
#include <sim/window_server.h>

#include <chrono>
#include <vector>

#include "options/options.h"
#include "osdep/mac/gl_layer.h"
#include "osdep/mac/libqov_helper.h"
#include "osdep/mac/option_helper.h"
#include "osdep/mac/vadidoz.h"
#include "osdep/mac/video_title_bar.h"
#include "osdep/mac/video_window.h"
#include "qov/client.h"
#include "video/out/vo.h"
#include "test/support/log_capture.h"

namespace {

namespace ws = qrb::sim::window_server;

class StandaloneBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        ws::Reset();
        qrb::sim::appkit::Reset();
        qrb_sim_cgl_reset_pixel_formats();
        ws::DisplaySpec spec;
        ws::AddDisplay(spec);
        player_ = qov_create();
        ASSERT_NE(player_, nullptr);
        qov_set_option_string(player_, "vo", "libqov");
        qov_set_option_string(player_, "idle", "yes");
        ASSERT_EQ(qov_initialize(player_), 0);
    }
    void TearDown() override
    {
        CGLSetCurrentContext(nullptr);
        qov_terminate_destroy(player_);
        qrb_sim_cgl_reset_pixel_formats();
        standalone_hub_set_mac_opts(standalone_mac_opts{});
        ws::Reset();
    }
    // A back end lives as long as the process, as the hub's do; the kept
    // list holds the ones the tests made. It is never destroyed, so the
    // back ends stay reachable through the exit.
    VadidOZ *makeBackend()
    {
        static auto *kept = new std::vector<VadidOZ *>;
        kept->push_back(new VadidOZ(qov_create_client(player_, "vadidoz")));
        return kept->back();
    }
    bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        return runner_.RunUntil(done, limit);
    }

    qrb::dispatch::MainQueueRunner runner_;
    qov_handle *player_ = nullptr;
};

TEST_F(StandaloneBackend, TenBitFormatGivesDepth16AndFloatContents)
{
    VadidOZ *b = makeBackend();
    EXPECT_EQ(b->layer()->bufferDepth(), 16);
    EXPECT_EQ(b->layer()->contentsFormat(), CA::kContentsFormatRGBA16Float);
    ASSERT_NE(b->libqov()->renderContext(), nullptr);
    b->shutdown();
    EXPECT_EQ(b->libqov()->qov(), nullptr);
}

TEST_F(StandaloneBackend, PixelFormatSearchDropsListsFromTheEnd)
{
    qov_test::LogCapture logs;
    struct Case {
        std::vector<std::pair<int, int>> refusals;
        unsigned calls;
        int depth;
        const char *created;
    } cases[] = {
        // Everything supported: the first, fullest list is taken.
        {{}, 1, 16,
         "kCGLPFAOpenGLProfile, kCGLOGLPVersion_3_2_Core, kCGLPFAAccelerated, kCGLPFADoubleBuffer, kCGLPFAColorSize, "
         "64, kCGLPFAColorFloat, kCGLPFABackingStore, kCGLPFAAllowOfflineRenderers, "
         "kCGLPFASupportsAutomaticGraphicsSwitching, 0"},
        // No automatic switching and no offline renderers: two lists dropped.
        {{{kCGLPFASupportsAutomaticGraphicsSwitching, kCGLBadAttribute}, {kCGLPFAAllowOfflineRenderers, kCGLBadPixelFormat}},
         3, 16,
         "kCGLPFAOpenGLProfile, kCGLOGLPVersion_3_2_Core, kCGLPFAAccelerated, kCGLPFADoubleBuffer, kCGLPFAColorSize, "
         "64, kCGLPFAColorFloat, kCGLPFABackingStore, 0"},
        // No float colour: every list holding it goes, then the base alone.
        {{{kCGLPFAColorFloat, kCGLNoError}}, 5, 8,
         "kCGLPFAOpenGLProfile, kCGLOGLPVersion_3_2_Core, kCGLPFAAccelerated, kCGLPFADoubleBuffer, 0"},
        // No core profile: the legacy version follows the five core lists.
        {{{kCGLOGLPVersion_3_2_Core, kCGLBadPixelFormat}}, 6, 16,
         "kCGLPFAOpenGLProfile, kCGLOGLPVersion_Legacy, kCGLPFAAccelerated, kCGLPFADoubleBuffer, kCGLPFAColorSize, 64, "
         "kCGLPFAColorFloat, kCGLPFABackingStore, kCGLPFAAllowOfflineRenderers, "
         "kCGLPFASupportsAutomaticGraphicsSwitching, 0"},
    };
    for (const Case &c : cases) {
        qrb_sim_cgl_reset_pixel_formats();
        for (auto [attribute, error] : c.refusals)
            qrb_sim_cgl_refuse_pixel_attribute(attribute, error);
        logs.text();
        GLLayer::PixelFormat pf = GLLayer::findPixelFormat(standalone_mac_opts{}, logs.log);
        ASSERT_NE(pf.format, nullptr);
        EXPECT_EQ(qrb_sim_cgl_choose_count(), c.calls) << c.created;
        EXPECT_EQ(pf.bufferDepth, c.depth) << c.created;
        EXPECT_NE(logs.text().find(std::string("Created CGL pixel format with attributes: ") + c.created + "\n"),
                  std::string::npos)
            << c.created;
        CGLReleasePixelFormat(pf.format);
    }
}

TEST_F(StandaloneBackend, NoHardwareFormatAndNoSoftwareSearchEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    standalone_mac_opts opts;
    opts.sw_renderer = 0;
    qrb_sim_cgl_refuse_pixel_attribute(kCGLPFAAccelerated, kCGLBadPixelFormat);
    qov_test::LogCapture logs;
    // The dying process writes what it logged to its standard error.
    static qov_test::LogCapture *captured = &logs;
    EXPECT_EXIT(
        {
            atexit([] { fputs(captured->text().c_str(), stderr); });
            GLLayer::createPixelFormat(opts, logs.log);
        },
        ::testing::ExitedWithCode(1), "Couldn't create any CGL pixel format");
    // Auto falls back to the software renderer and finds one.
    opts.sw_renderer = -1;
    GLLayer::PixelFormat pf = GLLayer::createPixelFormat(opts, logs.log);
    ASSERT_NE(pf.format, nullptr);
    const std::string text = logs.text();
    EXPECT_NE(text.find("Couldn't create a hardware accelerated CGL pixel format: "), std::string::npos) << text;
    EXPECT_NE(text.find("Falling back to software renderer"), std::string::npos);
    EXPECT_NE(text.find("kCGLPFARendererID, kCGLRendererGenericFloatID"), std::string::npos);
    CGLReleasePixelFormat(pf.format);
}

TEST_F(StandaloneBackend, RenderHelperEntryPointsAndFramebuffer)
{
    EXPECT_NE(LibqovHelper::getProcAddress(nullptr, "glFlush"), qrb_cgl_get_proc_address("glFlush"));
    EXPECT_EQ(LibqovHelper::getProcAddress(nullptr, "glClear"), qrb_cgl_get_proc_address("glClear"));
    VadidOZ *b = makeBackend();
    LibqovHelper *h = b->libqov();
    auto bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(qrb_cgl_get_proc_address("glBindFramebuffer"));
    auto gen = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(qrb_cgl_get_proc_address("glGenFramebuffers"));
    bind(GL_FRAMEBUFFER, 0);
    h->drawRender(64, 64, 8, b->layer()->cglContext(), true);
    EXPECT_EQ(h->fbo(), 1);
    GLuint fbo = 0;
    gen(1, &fbo);
    bind(GL_FRAMEBUFFER, fbo);
    h->drawRender(64, 64, 8, b->layer()->cglContext(), true);
    EXPECT_EQ(h->fbo(), int(fbo));
    bind(GL_FRAMEBUFFER, 0);
    h->drawRender(64, 64, 8, b->layer()->cglContext(), true);
    EXPECT_EQ(h->fbo(), int(fbo));
    b->shutdown();
    EXPECT_FALSE(h->isRenderUpdateFrame());
}

TEST_F(StandaloneBackend, LiveResizeDrawsOnlyWhenForced)
{
    VadidOZ *b = makeBackend();
    b->initView(nullptr, b->layer());
    b->initBackend(nullptr);
    ASSERT_NE(b->window(), nullptr);
    GLLayer *layer = b->layer();
    layer->setInLiveResize(true);
    ASSERT_TRUE(runUntil([&] { return layer->drawCount() >= 1; })); // the forced update
    const unsigned afterForced = layer->drawCount();
    layer->update(false);
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    // Asynchronous displays run, but nothing new or forced: no draw.
    EXPECT_EQ(layer->drawCount(), afterForced);
    layer->update(true);
    ASSERT_TRUE(runUntil([&] { return layer->drawCount() > afterForced; }));
    layer->setInLiveResize(false);
    b->shutdown();
}

TEST_F(StandaloneBackend, ShutdownWaitsForTheFullscreenAnimation)
{
    VadidOZ *b = makeBackend();
    b->initView(nullptr, b->layer());
    b->initBackend(nullptr);
    VideoWindow *w = b->window();
    ASSERT_NE(w, nullptr);
    w->toggleFullScreen(); // the platform mode animates
    ASSERT_TRUE(w->isAnimating());
    b->shutdown();
    EXPECT_TRUE(b->isShuttingDown());
    EXPECT_NE(b->libqov()->qov(), nullptr);
    // The animation ends; closing the fullscreen window ends the mode, and
    // then the shutdown completes.
    ASSERT_TRUE(runUntil([&] { return b->libqov()->qov() == nullptr; }));
    EXPECT_FALSE(w->isAnimating());
    EXPECT_FALSE(w->isInFullscreen());
}

// Changed output options reach the window one by one, each with its value
// when the reaction runs; the window's own writes are not reported back.
TEST_F(StandaloneBackend, ChangedOutputOptionsReachTheWindow)
{
    VadidOZ *b = makeBackend();
    b->initView(nullptr, b->layer());
    b->initBackend(nullptr);
    VideoWindow *w = b->window();
    ASSERT_NE(w, nullptr);
    int events = 0;
    auto changed = [&] { return b->control(nullptr, &events, VO_CTRL_VO_OPTS_CHANGED, nullptr); };
    ASSERT_EQ(qov_set_property_string(player_, "ontop-level", "system"), 0);
    ASSERT_EQ(qov_set_property_string(player_, "ontop", "yes"), 0);
    ASSERT_EQ(qov_set_property_string(player_, "border", "no"), 0);
    EXPECT_EQ(changed(), 1);
    ASSERT_TRUE(runUntil([&] { return w->level() == 26 && !w->border(); }));
    ASSERT_EQ(qov_set_property_string(player_, "keepaspect-window", "no"), 0);
    changed();
    ASSERT_TRUE(runUntil([&] { return !w->keepAspect(); }));
    // A position given by "geometry" moves the window's content there.
    ASSERT_EQ(qov_set_property_string(player_, "geometry", "+50+60"), 0);
    changed();
    ASSERT_TRUE(runUntil([&] { return w->contentRectForFrameRect(w->frame()).origin.x == 50; }));
    const CGRect content = w->contentRectForFrameRect(w->frame());
    EXPECT_EQ(content.origin.y + content.size.height, 1056 - 60);
    // The window's write of "window-minimized" does not come back as a change.
    b->writeOption("window-minimized", false);
    void *unused = nullptr;
    EXPECT_FALSE(b->option()->nextChangedOption(&unused));
    b->shutdown();
}

// Front-end option changes reach the title bar through the option
// callback; focus changes flag the focus event until the tear-down.
TEST_F(StandaloneBackend, FrontEndOptionsFocusAndIcon)
{
    VadidOZ *b = makeBackend();
    b->initView(nullptr, b->layer());
    b->initMisc(nullptr);
    EXPECT_EQ(b->appNotificationObserverCount(), 2u);
    NS::Application *app = NS::Application::sharedApplication();
    app->setApplicationIconImage(nullptr);
    setenv("QOVBUNDLE", "true", 1);
    b->initApp(); // a bundle brings its own icon
    EXPECT_EQ(app->applicationIconImage(), nullptr);
    unsetenv("QOVBUNDLE");
    b->initBackend(nullptr);
    EXPECT_NE(app->applicationIconImage(), nullptr);
    TitleBar *bar = b->titleBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(qov_set_property_string(player_, "macos-title-bar-material", "ultraDark"), 0);
    ASSERT_EQ(qov_set_property_string(player_, "macos-title-bar-appearance", "darkAqua"), 0);
    ASSERT_EQ(qov_set_property_string(player_, "macos-title-bar-color", "1/0/0/0.5"), 0);
    ASSERT_TRUE(runUntil([&] { return bar->material() == 9 && b->window()->appearanceName() != ""; }));
    EXPECT_EQ(b->window()->appearanceName(), "NSAppearanceNameDarkAqua");
    ASSERT_TRUE(runUntil([&] { return bar->layer()->backgroundColor() != nullptr; }));
    const CGFloat *rgba = CGColorGetComponents(bar->layer()->backgroundColor());
    EXPECT_EQ(rgba[0], 1);
    EXPECT_EQ(rgba[1], 0);
    EXPECT_NEAR(rgba[3], 0.5, 1 / 255.0);

    b->checkEvents();
    qrb::sim::appkit::SetApplicationActive(false);
    ASSERT_TRUE(runUntil([&] { return b->checkEvents() == VO_EVT_FOCUS; }));
    qrb::sim::appkit::SetApplicationActive(true);
    ASSERT_TRUE(runUntil([&] { return b->checkEvents() == VO_EVT_FOCUS; }));
    b->shutdown();
    EXPECT_EQ(b->appNotificationObserverCount(), 0u);
    qrb::sim::appkit::SetApplicationActive(false);
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(b->checkEvents(), 0);
    qrb::sim::appkit::SetApplicationActive(true);
}

// The output colour space follows the option as it changes; only the wide
// spaces ask for extended dynamic range.
TEST_F(StandaloneBackend, OutputColorSpaceTable)
{
    VadidOZ *b = makeBackend();
    b->initView(nullptr, b->layer());
    b->initMisc(nullptr);
    b->initBackend(nullptr);
    GLLayer *layer = b->layer();
    struct Case {
        const char *value, *space;
        bool wide;
    } cases[] = {
        {"display-p3", "kCGColorSpaceDisplayP3", true},   {"bt.2100-pq", "kCGColorSpaceITUR_2100_PQ", true},
        {"bt.709", "kCGColorSpaceITUR_709", false},       {"adobe", "kCGColorSpaceAdobeRGB1998", false},
        {"rgb-linear", "kCGColorSpaceGenericRGBLinear", false}, {"auto", "", false},
        {"dci-p3", "kCGColorSpaceDCIP3", true},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(qov_set_property_string(player_, "cocoa-cb-output-csp", c.value), 0);
        EXPECT_TRUE(runUntil([&] { return layer->colorSpaceName() == c.space; })) << c.value;
        EXPECT_EQ(layer->wantsExtendedDynamicRangeContent(), c.wide) << c.value;
    }
    b->shutdown();
}

} // namespace
