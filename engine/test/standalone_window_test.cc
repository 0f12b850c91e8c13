// The stand-alone video window and its base over the simulated window
// server: size limits, aspect, levels, screen moves, closing, fullscreen
// (own and platform mode, the mends), control requests, refresh rate,
// display sleep and ambient light.
#include <AppKit/AppKit.hpp>
#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGWindow.h>
#include <dispatch/main_queue_host.h>
#include <gtest/gtest.h>
#include <AppKit/NSEvent.hpp>
#include <AppKit/NSGraphics.hpp>
#include <Foundation/NSUserDefaults.hpp>
#include <sim/ambient_light.h>
#include <sim/appkit.h>
#include <sim/dispatch.h>
#include <sim/display_link_periods.h>
#include <sim/power.h>
#include <sim/user_defaults.h>
#include <sim/window_server.h>

#include <chrono>
#include <cmath>

#include "misc/bstr.h"
#include "options/m_option.h"
#include "options/options.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_title_bar.h"
#include "osdep/mac/video_view.h"
#include "osdep/mac/video_window.h"
#include "ta/ta.h"
#include "test/support/log_capture.h"
#include "video/image_params.h"
#include "video/out/vo.h"

namespace {

namespace ws = qrb::sim::window_server;

CGDirectDisplayID addDisplay(double width, double height, const char *name)
{
    ws::DisplaySpec spec;
    spec.width = width;
    spec.height = height;
    spec.name = name;
    return ws::AddDisplay(spec);
}

// A geometry option value from its text.
m_geometry geometry(const char *text)
{
    const m_option opt{.name = "geometry", .type = &m_option_type_geometry};
    m_geometry g{};
    EXPECT_EQ(m_option_parse(nullptr, &opt, bstr0("geometry"), bstr0(text), &g), 1) << text;
    return g;
}

bool sameRect(CGRect a, CGRect b)
{
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

// A base that holds the view of a window a test makes.
struct ViewHolder : Common {
    using Common::Common;
    void holdView(VideoView *view) { view_ = view; }
};

class StandaloneWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ws::Reset();
        qrb::sim::appkit::Reset();
        qrb::sim::display_link::ResetRefreshPeriods();
        qrb::sim::ambient_light::Reset();
        qrb::sim::user_defaults::Reset();
        main_ = addDisplay(1920, 1080, "Main");
        common_ = new ViewHolder(logs_.log);
    }
    void TearDown() override
    {
        qrb::sim::ambient_light::Reset();
        qrb::sim::user_defaults::Reset();
        if (window_)
            window_->close();
        delete common_;
        ws::Reset();
    }
    // A window over a new view, as the base makes it, at a content rectangle.
    VideoWindow *makeWindow(CGRect content, NS::Screen *screen)
    {
        VideoView *view = VideoView::create(content, common_);
        window_ = VideoWindow::create(content, screen, view, common_);
        static_cast<ViewHolder *>(common_)->holdView(view);
        view->release();
        return window_;
    }
    // Runs main-queue work until `done` holds (generous bound).
    bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        return runner_.RunUntil(done, limit);
    }
    void setOpts(void (*change)(qv_vo_opts &))
    {
        qv_vo_opts o = Common::defaultVoOpts();
        change(o);
        common_->setIdleVoOpts(o);
    }

    qrb::dispatch::MainQueueRunner runner_;
    qov_test::LogCapture logs_;
    CGDirectDisplayID main_ = 0;
    Common *common_ = nullptr;
    VideoWindow *window_ = nullptr;
};

// The engine's window computation on the main screen's visible area (the
// menu bar's 24 points cut from 1920x1080), in the engine's coordinates.
TEST_F(StandaloneWindow, WindowGeometryFromVideoSizeAndOptions)
{
    struct Case {
        const char *what;
        int w, h, rotate, caps;
        void (*change)(qv_vo_opts &);
        double dpi;
        qv_rect win;
        int flags;
    } cases[] = {
        {"no video: 320x200 centred", 0, 0, 0, 0, [](qv_vo_opts &) {}, 1, {800, -628, 1120, -428}, 0},
        {"window-scale 2", 640, 320, 0, 0, [](qv_vo_opts &o) { o.window_scale = 2; }, 1, {320, -848, 1600, -208}, 0},
        {"hidpi-window-scale", 640, 320, 0, 0, [](qv_vo_opts &o) { o.hidpi_window_scale = true; }, 2,
         {320, -848, 1600, -208}, 0},
        {"autofit 50%", 1280, 640, 0, 0, [](qv_vo_opts &o) { o.autofit = geometry("50%"); }, 1,
         {480, -768, 1440, -288}, 0},
        {"autofit-larger shrinks", 1280, 640, 0, 0, [](qv_vo_opts &o) { o.autofit_larger = geometry("800x800"); }, 1,
         {560, -728, 1360, -328}, 0},
        {"autofit-larger leaves smaller", 640, 320, 0, 0,
         [](qv_vo_opts &o) { o.autofit_larger = geometry("800x800"); }, 1, {640, -688, 1280, -368}, 0},
        {"autofit-smaller grows to cover", 640, 320, 0, 0,
         [](qv_vo_opts &o) { o.autofit_smaller = geometry("1000x1000"); }, 1, {-40, -1028, 1960, -28}, 0},
        {"geometry position", 0, 0, 0, 0, [](qv_vo_opts &o) { o.geometry = geometry("+10+20"); }, 1,
         {10, -1036, 330, -836}, 1},
        {"geometry from the bottom right", 0, 0, 0, 0, [](qv_vo_opts &o) { o.geometry = geometry("-0-0"); }, 1,
         {1600, -200, 1920, 0}, 1},
        {"force-window-position centres the size", 0, 0, 0, 0,
         [](qv_vo_opts &o) {
             o.geometry = geometry("640x480");
             o.force_window_position = true;
         },
         1, {640, -768, 1280, -288}, 1},
        {"monitor pixel aspect", 640, 320, 0, 0, [](qv_vo_opts &o) { o.monitor_pixel_aspect = 2; }, 1,
         {640, -848, 1280, -208}, 0},
        {"rotated by the output", 640, 320, 90, VO_CAPS_ROTATE_90, [](qv_vo_opts &) {}, 1, {800, -848, 1120, -208},
         0},
        {"rotation the output leaves", 640, 320, 90, 0, [](qv_vo_opts &) {}, 1, {640, -688, 1280, -368}, 0},
    };
    const qv_rect screen{0, -1056, 1920, 0};
    for (const Case &c : cases) {
        qv_vo_opts opts = Common::defaultVoOpts();
        opts.monitor_pixel_aspect = 1;
        c.change(opts);
        qv_image_params p{};
        p.w = c.w;
        p.h = c.h;
        p.p_w = p.p_h = 1;
        p.rotate = c.rotate;
        Common::WinGeometry g{};
        common_->calcWindowGeometry(c.w ? &p : nullptr, c.caps, opts, screen, screen, c.dpi, false, &g);
        EXPECT_EQ(g.win.x0, c.win.x0) << c.what;
        EXPECT_EQ(g.win.y0, c.win.y0) << c.what;
        EXPECT_EQ(g.win.x1, c.win.x1) << c.what;
        EXPECT_EQ(g.win.y1, c.win.y1) << c.what;
        EXPECT_EQ(g.flags, c.flags) << c.what;
    }
}

// The screen's rectangle goes in with its origin at the top left; the
// answer comes back in points from the screen's bottom left.
TEST_F(StandaloneWindow, WindowGeometryOnTheScreen)
{
    NS::Screen *screen = NS::Screen::mainScreen();
    Common::Geometry g = common_->getWindowGeometry(screen, nullptr);
    EXPECT_TRUE(sameRect(g.rect, CGRect{{800, 428}, {320, 200}}));
    EXPECT_FALSE(g.forcedPosition);
    setOpts([](qv_vo_opts &o) { o.geometry = geometry("+10+20"); });
    g = common_->getWindowGeometry(screen, nullptr);
    EXPECT_TRUE(sameRect(g.rect, CGRect{{10, 836}, {320, 200}})); // 20 below the menu bar
    EXPECT_TRUE(g.forcedPosition);
    standalone_mac_opts mac;
    mac.geometry_calculation = 1; // the whole screen
    standalone_hub_set_mac_opts(mac);
    g = common_->getWindowGeometry(screen, nullptr);
    standalone_hub_reset_mac_opts();
    EXPECT_TRUE(sameRect(g.rect, CGRect{{10, 860}, {320, 200}}));
    // On a screen of scale 2 the pixels become points again.
    ws::DisplaySpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.scale = 2;
    NS::Screen *retina = NS::Screen::forDisplay(ws::AddDisplay(spec));
    ASSERT_NE(retina, nullptr);
    setOpts([](qv_vo_opts &) {});
    g = common_->getWindowGeometry(retina, nullptr);
    EXPECT_TRUE(sameRect(g.rect, CGRect{{560, 310}, {160, 100}}));
}

// The geometry computed on the main thread reaches the output's display size
// and monitor aspect only through the output's own control requests, once,
// and only for the output it was computed for.
TEST_F(StandaloneWindow, OutputSizeIsWrittenOnTheOutputsThread)
{
    vo out{}, other{};
    pthread_mutex_init(&out.params_mutex, nullptr);
    out.monitor_par = other.monitor_par = 1;
    common_->setVo(&out);
    setOpts([](qv_vo_opts &o) {
        o.window_scale = 1.5;
        o.monitor_pixel_aspect = 2; // pixel aspect 0.5: twice the height
    });
    NS::Screen *screen = NS::Screen::mainScreen();
    common_->getWindowGeometry(screen, &out);
    EXPECT_EQ(out.dwidth, 0);
    EXPECT_EQ(out.dheight, 0);
    EXPECT_EQ(out.monitor_par, 1);
    int events = 0;
    EXPECT_EQ(common_->control(&other, &events, VO_CTRL_CHECK_EVENTS, nullptr), 1);
    EXPECT_EQ(other.dwidth, 0);
    EXPECT_EQ(common_->control(&out, &events, VO_CTRL_CHECK_EVENTS, nullptr), 1);
    EXPECT_EQ(out.dwidth, 480);
    EXPECT_EQ(out.dheight, 600);
    EXPECT_EQ(out.monitor_par, 0.5f);
    out.dwidth = 7; // taken once: a later request leaves the output alone
    common_->control(&out, &events, VO_CTRL_CHECK_EVENTS, nullptr);
    EXPECT_EQ(out.dwidth, 7);
    // A size computed for an output that is gone is dropped with it.
    common_->getWindowGeometry(screen, &out);
    common_->setVo(nullptr);
    common_->control(&out, &events, VO_CTRL_CHECK_EVENTS, nullptr);
    EXPECT_EQ(out.dwidth, 7);
    pthread_mutex_destroy(&out.params_mutex);
}

TEST_F(StandaloneWindow, RefusesFramesBelowTheMinimumSize)
{
    VideoWindow *w = makeWindow(CGRect{{100, 100}, {320, 240}}, NS::Screen::mainScreen());
    w->setFrame(CGRect{{100, 100}, {159, 200}}, true);
    EXPECT_EQ(w->frame().size.width, 320);
    EXPECT_NE(logs_.text().find("tried to set too small window size: (159, 200)"), std::string::npos);
    w->setFrame(CGRect{{100, 100}, {160, 90}}, true);
    EXPECT_EQ(w->frame().size.width, 160);
    EXPECT_EQ(w->frame().size.height, 90);
}

TEST_F(StandaloneWindow, KeepAspectFixesTheRatioOrFreesTheIncrements)
{
    VideoWindow *w = makeWindow(CGRect{{100, 100}, {320, 240}}, NS::Screen::mainScreen());
    w->setKeepAspect(false);
    EXPECT_EQ(w->resizeIncrements().width, 1);
    EXPECT_EQ(w->resizeIncrements().height, 1);
    EXPECT_EQ(w->contentAspectRatio().width, 0);
    w->setKeepAspect(true);
    EXPECT_EQ(w->contentAspectRatio().width, 320);
    EXPECT_EQ(w->contentAspectRatio().height, 240);
}

TEST_F(StandaloneWindow, OnTopLevels)
{
    VideoWindow *w = makeWindow(CGRect{{100, 100}, {320, 240}}, NS::Screen::mainScreen());
    struct Case {
        bool on;
        int level;
        NS::Integer expected;
    } cases[] = {{true, -2, 26}, {true, -1, 3}, {false, -2, 0}, {true, 7, 7},
                 {true, -3, CGWindowLevelForKey(kCGDesktopWindowLevelKey)}};
    for (const Case &c : cases) {
        w->setOnTop(c.on, c.level);
        EXPECT_EQ(w->level(), c.expected) << c.on << " " << c.level;
    }
    EXPECT_TRUE(w->collectionBehavior() & NS::WindowCollectionBehaviorManaged);
}

TEST_F(StandaloneWindow, MovesToAnotherScreenClampedUnlessWithoutBounds)
{
    CGDirectDisplayID second = addDisplay(1280, 720, "Second");
    NS::Screen *target = NS::Screen::forDisplay(second);
    ASSERT_NE(target, nullptr);
    // Partly off the right edge of the main screen.
    VideoWindow *w = makeWindow(CGRect{{1800, 100}, {320, 240}}, NS::Screen::mainScreen());
    const CGRect tf = target->frame();
    const CGRect clamped = w->calculateWindowPosition(target, false);
    EXPECT_LE(clamped.origin.x + clamped.size.width, tf.origin.x + tf.size.width);
    EXPECT_GE(clamped.origin.x, tf.origin.x);
    const CGRect free = w->calculateWindowPosition(target, true);
    EXPECT_GT(free.origin.x + free.size.width, tf.origin.x + tf.size.width);
    EXPECT_DOUBLE_EQ(free.origin.x, tf.origin.x + 1160);
}

TEST_F(StandaloneWindow, ShouldCloseNeverClosesTheWindow)
{
    VideoWindow *w = makeWindow(CGRect{{100, 100}, {320, 240}}, NS::Screen::mainScreen());
    w->orderFront();
    EXPECT_FALSE(w->windowShouldClose());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(StandaloneWindow, OwnFullscreenIsBorderlessAndRestoresTheStyle)
{
    setOpts([](qv_vo_opts &o) { o.native_fs = false; });
    VideoWindow *w = makeWindow(CGRect{{100, 100}, {320, 240}}, NS::Screen::mainScreen());
    const NS::UInteger windowed = w->styleMask();
    w->toggleFullScreen();
    EXPECT_TRUE(w->isInFullscreen());
    EXPECT_FALSE(w->isAnimating());
    EXPECT_EQ(w->styleMask(), NS::UInteger(NS::WindowStyleMaskBorderless));
    EXPECT_EQ(NS::Application::sharedApplication()->presentationOptions(),
              NS::UInteger(NS::ApplicationPresentationAutoHideDock | NS::ApplicationPresentationAutoHideMenuBar));
    EXPECT_TRUE(sameRect(w->frame(), NS::Screen::mainScreen()->frame()));
    // In fullscreen and not animating, constraining changes nothing.
    const CGRect outside{{-5000, -5000}, {320, 240}};
    EXPECT_TRUE(sameRect(w->constrainFrameRect(outside, nullptr), outside));
    w->toggleFullScreen();
    EXPECT_FALSE(w->isInFullscreen());
    EXPECT_EQ(w->styleMask(), windowed);
    EXPECT_EQ(NS::Application::sharedApplication()->presentationOptions(), 0u);
}

TEST_F(StandaloneWindow, PlatformFullscreenDurationsAndToggleWhileAnimating)
{
    struct Case {
        int optionMs;
        double expected;
    } cases[] = {{0, 0}, {-1, ws::kNativeFullScreenDuration - 0.05}, {300, 0.3}};
    VideoWindow *w = makeWindow(CGRect{{100, 100}, {320, 240}}, NS::Screen::mainScreen());
    for (const Case &c : cases) {
        standalone_mac_opts mac;
        mac.fs_animation_duration = c.optionMs;
        standalone_hub_set_mac_opts(mac);
        const unsigned before = qrb::sim::appkit::AnimationGroups().count;
        w->toggleFullScreen();
        EXPECT_TRUE(w->isAnimating());
        EXPECT_NEAR(qrb::sim::appkit::AnimationGroups().duration, c.expected, 1e-9) << c.optionMs;
        const unsigned during = qrb::sim::appkit::AnimationGroups().count;
        EXPECT_GT(during, before);
        w->toggleFullScreen(); // ignored while animating
        EXPECT_EQ(qrb::sim::appkit::AnimationGroups().count, during);
        ASSERT_TRUE(runUntil([&] { return !w->isAnimating(); }));
        EXPECT_TRUE(w->isInFullscreen());
        w->toggleFullScreen();
        ASSERT_TRUE(runUntil([&] { return !w->isAnimating() && !w->isInFullscreen(); }));
    }
    standalone_hub_set_mac_opts(standalone_mac_opts{});
}

// A transition with no screen to go to ends at once: the animation flag is
// cleared, so a later toggle is not ignored.
TEST_F(StandaloneWindow, ToggleWithoutATargetScreenEndsAtOnce)
{
    setOpts([](qv_vo_opts &o) { o.native_fs = false; });
    VideoWindow *w = makeWindow(CGRect{{100, 100}, {320, 240}}, NS::Screen::mainScreen());
    w->NS::Window::setFrame(CGRect{{-9000, -9000}, {320, 240}}); // off every screen
    ASSERT_EQ(w->screen(), nullptr);
    w->toggleFullScreen();
    EXPECT_FALSE(w->isAnimating());
    EXPECT_FALSE(w->isInFullscreen());
    w->NS::Window::setFrame(CGRect{{100, 100}, {320, 240}});
    w->toggleFullScreen();
    EXPECT_TRUE(w->isInFullscreen());
}

TEST_F(StandaloneWindow, ControlRequestsWithoutAWindow)
{
    int events = 0;
    int size[2] = {0, 0};
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_SCREENSHOT, nullptr), -3);
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_GET_WINDOW_SIZE, size), 1);
    EXPECT_EQ(size[0], 1280);
    EXPECT_EQ(size[1], 720);
    int64_t id = 0;
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_GET_WINDOW_ID, &id), -2);
    double lux = 0;
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_GET_AMBIENT_LUX, &lux), -3);
    for (uint32_t r : {0u, 1u, 3u, 16u, 23u, 32u, 34u, 99u})
        EXPECT_EQ(common_->control(nullptr, &events, r, nullptr), -3) << r;
    char **names = nullptr;
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_GET_DISPLAY_NAMES, &names), 1);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "Main (0)"); // the screen's unique name: name and serial number
    EXPECT_EQ(names[1], nullptr);
    ta_free(names);
}

// The window id is the window server's number for the window, never an
// address.
TEST_F(StandaloneWindow, WindowIdIsTheWindowNumber)
{
    VideoWindow *w = makeWindow(CGRect{{100, 100}, {320, 240}}, NS::Screen::mainScreen());
    // A base that holds the window answers for it.
    struct Probe : Common {
        using Common::Common;
        void adopt(VideoWindow *win) { window_ = win; }
    };
    Probe probe(logs_.log);
    probe.adopt(w);
    int events = 0;
    int64_t id = 0;
    EXPECT_EQ(probe.control(nullptr, &events, VO_CTRL_GET_WINDOW_ID, &id), 1);
    EXPECT_EQ(id, w->windowNumber());
    probe.adopt(nullptr);
}

TEST_F(StandaloneWindow, DisplaySleepAssertionIsHeldOnce)
{
    int events = 0;
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_KILL_SCREENSAVER, nullptr), 1);
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_KILL_SCREENSAVER, nullptr), 1);
    auto held = qrb::sim::power::Assertions();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].type, "PreventUserIdleDisplaySleep");
    EXPECT_EQ(held[0].level, 255u);
    EXPECT_TRUE(held[0].name.ends_with(".video_playing_back")) << held[0].name;
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_RESTORE_SCREENSAVER, nullptr), 1);
    EXPECT_TRUE(qrb::sim::power::Assertions().empty());
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_RESTORE_SCREENSAVER, nullptr), 1);
}

TEST_F(StandaloneWindow, AmbientLightFlagsOnlyChangedReadings)
{
    common_->setLightSensor(1);
    int events = 0;
    common_->lightSensorReading(100000);
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_CHECK_EVENTS, nullptr), 1);
    EXPECT_EQ(events, VO_EVT_AMBIENT_LIGHTING_CHANGED);
    common_->lightSensorReading(100000); // the same average: no event
    events = 0;
    common_->control(nullptr, &events, VO_CTRL_CHECK_EVENTS, nullptr);
    EXPECT_EQ(events, 0);
    double lux = -1;
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_GET_AMBIENT_LUX, &lux), 1);
    EXPECT_EQ(lux, 4);
}

TEST_F(StandaloneWindow, RefreshRateFallbacks)
{
    common_->startDisplayLink(nullptr);
    struct Case {
        double actual;
        CVTime nominal;
        double expected;
        const char *message;
    } cases[] = {
        {0.016, {1000, 60000, 0}, 60, "Falling back to nominal display refresh rate: 60"},
        {0.01667, {1000, 60000, 0}, 1 / 0.01667, nullptr},
        {0.01667, {0, 0, kCVTimeIsIndefinite}, 60, "Falling back to standard display refresh rate: 60Hz"},
    };
    for (const Case &c : cases) {
        qrb::sim::display_link::SetRefreshPeriods(main_, c.actual, c.nominal);
        logs_.text();
        EXPECT_NEAR(common_->currentFps(), c.expected, 1e-9);
        const std::string log = logs_.text();
        if (c.message)
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("Falling back"), std::string::npos) << log;
    }
    common_->stopDisplaylink();
}

TEST_F(StandaloneWindow, DisplayModeChangeFlagsWindowStateWithoutAWindow)
{
    Common::reconfigureCallback(main_ + 100, kCGDisplaySetModeFlag, common_);
    EXPECT_EQ(common_->checkEvents(), VO_EVT_WIN_STATE);
    Common::reconfigureCallback(main_, kCGDisplayMovedFlag, common_);
    EXPECT_EQ(common_->checkEvents(), 0);
}

// Both window states asked for: the zoom state is kept, the window is
// minimised and not brought to the front; "focus-on" never gives the
// previous application its activation back.
TEST_F(StandaloneWindow, MaximisedAndMinimisedTogether)
{
    setOpts([](qv_vo_opts &o) {
        o.window_maximized = true;
        o.window_minimized = true;
        o.focus_on = 0;
    });
    CA::Layer *layer = CA::Layer::create();
    common_->initView(nullptr, layer);
    layer->release();
    const unsigned activations = NS::Application::sharedApplication()->activationCount();
    common_->initWindow(nullptr, nullptr);
    VideoWindow *w = common_->window();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isZoomed());
    EXPECT_TRUE(w->isMiniaturized());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(NS::Application::sharedApplication()->activationCount(), activations + 1);
    EXPECT_FALSE(NS::Application::sharedApplication()->lastActivationIgnoredOthers());
    EXPECT_EQ(w->frame().size.width, 320); // no output: the default video size
    common_->uninitCommon();
    w->close();
}

// The sensor service: looked up by class, a first reading at once, later
// ones through its notifications on the base's queue, none after the end.
TEST_F(StandaloneWindow, AmbientLightSensorService)
{
    namespace al = qrb::sim::ambient_light;
    int events = 0;
    double lux = -1;
    // Every notification queued so far has been handled once this returns.
    auto drained = [&] { dispatch_sync_f(common_->queue(), nullptr, [](void *) {}); };
    common_->initLightSensor();
    EXPECT_NE(logs_.text().find("Can't find an ambient light sensor"), std::string::npos);
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_GET_AMBIENT_LUX, &lux), -3);
    al::SetPresent(true);
    al::FailNextOpen();
    common_->initLightSensor();
    EXPECT_NE(logs_.text().find("Can't start ambient light sensor connection"), std::string::npos);
    EXPECT_FALSE(common_->hasLightSensor());
    common_->uninitLightSensor();

    al::SetReadings(50000, 150000);
    common_->initLightSensor();
    EXPECT_EQ(al::OpenConnections(), 1u);
    EXPECT_EQ(common_->checkEvents(), VO_EVT_AMBIENT_LIGHTING_CHANGED);
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_GET_AMBIENT_LUX, &lux), 1);
    EXPECT_EQ(lux, 4); // the average, 100000
    al::SetReadings(100000, 100000); // the same average: no event
    drained();
    EXPECT_EQ(common_->checkEvents(), 0);
    al::SetReadings(200000, 200000);
    drained();
    EXPECT_EQ(common_->checkEvents(), VO_EVT_AMBIENT_LIGHTING_CHANGED);
    common_->control(nullptr, &events, VO_CTRL_GET_AMBIENT_LUX, &lux);
    EXPECT_EQ(lux, 8);
    al::FailNextReading(); // a failed reading is ignored
    al::SetReadings(300000, 300000);
    drained();
    EXPECT_EQ(common_->checkEvents(), 0);

    common_->uninitLightSensor();
    EXPECT_EQ(al::OpenConnections(), 0u);
    EXPECT_EQ(common_->control(nullptr, &events, VO_CTRL_GET_AMBIENT_LUX, &lux), -3);
    al::SetReadings(400000, 400000);
    drained();
    EXPECT_EQ(common_->checkEvents(), 0);
}

TEST_F(StandaloneWindow, ScreensByNameAndUniqueName)
{
    ws::DisplaySpec spec;
    spec.name = "Studio (2)";
    spec.serial = 4242;
    NS::Screen *studio = NS::Screen::forDisplay(ws::AddDisplay(spec));
    ASSERT_NE(studio, nullptr);
    for (const char *name : {"Studio (2)", "Studio", "Studio (4242)", "4242"})
        EXPECT_EQ(common_->getScreenBy(name), studio) << name;
    EXPECT_EQ(common_->getScreenBy("Studio (1)"), nullptr);
    EXPECT_EQ(common_->getScreenBy(static_cast<const char *>(nullptr)), nullptr);
}

// The double-click action of the system's defaults: an explicit action
// wins, else minimising when asked for, else zooming.
TEST_F(StandaloneWindow, TitleBarDoubleClickAction)
{
    VideoWindow *w = makeWindow(CGRect{{100, 100}, {320, 240}}, NS::Screen::mainScreen());
    TitleBar *bar = TitleBar::create(w->contentView()->frame(), w, common_);
    struct Case {
        const char *action, *miniaturize;
        int clicks;
        bool zoomed, minimized;
    } cases[] = {
        {nullptr, nullptr, 2, true, false},     {nullptr, "1", 2, false, true},
        {"Maximize", "1", 2, true, false},      {"Minimize", nullptr, 2, false, true},
        {"None", nullptr, 2, false, false},     {nullptr, nullptr, 1, false, false},
    };
    // The bar's monitor: a left mouse-up ends a window move, a press does not.
    for (NS::EventType type : {NS::EventTypeLeftMouseDown, NS::EventTypeLeftMouseUp}) {
        w->setMoving(true);
        NS::Event *e = NS::Event::mouseEvent(type, CGPoint{10, 10}, w, 1);
        EXPECT_EQ(qrb::sim::appkit::RunLocalMonitors(e), e);
        EXPECT_EQ(w->isMoving(), type == NS::EventTypeLeftMouseDown);
        e->release();
    }
    NS::UserDefaults *defaults = NS::UserDefaults::standardUserDefaults();
    for (const Case &c : cases) {
        qrb::sim::user_defaults::Reset();
        if (c.action)
            defaults->setObject("AppleActionOnDoubleClick", c.action);
        if (c.miniaturize)
            defaults->setObject("AppleMiniaturizeOnDoubleClick", c.miniaturize);
        NS::Event *up = NS::Event::mouseEvent(NS::EventTypeLeftMouseUp, CGPoint{10, 230}, w, c.clicks);
        bar->mouseUp(up);
        up->release();
        EXPECT_EQ(w->isZoomed(), c.zoomed) << (c.action ? c.action : "-") << c.clicks;
        EXPECT_EQ(w->isMiniaturized(), c.minimized) << (c.action ? c.action : "-") << c.clicks;
        if (w->isZoomed())
            w->zoom();
        if (w->isMiniaturized())
            w->deminiaturize();
    }
}

// Hiding fades over the given time outside fullscreen and is immediate in
// it; the mouse within the bar's height keeps the bar up.
TEST_F(StandaloneWindow, TitleBarFadesAndStaysUnderTheMouse)
{
    setOpts([](qv_vo_opts &o) { o.native_fs = false; });
    VideoWindow *w = makeWindow(CGRect{{100, 100}, {320, 240}}, NS::Screen::mainScreen());
    TitleBar *bar = TitleBar::create(w->contentView()->frame(), w, common_);
    const std::vector<NS::View *> buttons = bar->buttons();
    ASSERT_EQ(buttons.size(), 3u);
    ASSERT_NE(bar->systemBar(), nullptr);
    for (NS::View *b : buttons)
        EXPECT_TRUE(b->isHidden());
    EXPECT_EQ(bar->systemBar()->alphaValue(), 0);
    const CGRect frame = w->frame();
    qrb::sim::appkit::SetMouseLocation(CGPoint{frame.origin.x + 20, frame.origin.y + frame.size.height - 5});
    bar->show();
    EXPECT_FALSE(bar->isHidden());
    for (NS::View *b : buttons)
        EXPECT_FALSE(b->isHidden());
    EXPECT_EQ(bar->systemBar()->alphaValue(), 1);
    qrb::sim::dispatch::AdvanceTimerClock(600000000);
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(bar->isHidden()); // no hide pending under the mouse

    bar->hide(0.7);
    EXPECT_NEAR(qrb::sim::appkit::AnimationGroups().duration, 0.7, 1e-9);
    EXPECT_EQ(bar->layer()->opacity(), 0);
    EXPECT_EQ(bar->systemBar()->alphaValue(), 0);
    EXPECT_TRUE(runUntil([&] { return bar->isHidden(); }));
    for (NS::View *b : buttons)
        EXPECT_TRUE(b->isHidden()); // hidden with the bar once the fade is over

    bar->show();
    w->toggleFullScreen();
    ASSERT_TRUE(w->isInFullscreen());
    const unsigned groups = qrb::sim::appkit::AnimationGroups().count;
    bar->hide();
    EXPECT_TRUE(bar->isHidden()); // at once, without a fade
    EXPECT_EQ(qrb::sim::appkit::AnimationGroups().count, groups);
    // The buttons stay as they were.
    for (NS::View *b : buttons)
        EXPECT_FALSE(b->isHidden());
    w->toggleFullScreen();
}

// While screen updates are disabled a display keeps the picture it had, so
// a resize and the frames drawn for it appear in one update.
TEST_F(StandaloneWindow, SnapshotsFreezeWhileScreenUpdatesAreDisabled)
{
    NS::Window *host = ws::CreateWindow(CGRect{{0, 0}, {100, 100}}, "host");
    NS::View *view = ws::CreateView(host->contentView(), CGRect{{0, 0}, {100, 100}}, {});
    auto paint = [&](double r, double b) {
        CGColorRef c = CGColorCreateSRGB(r, 0, b, 1);
        view->layer()->setBackgroundColor(c);
        CGColorRelease(c);
    };
    // Blue and red of the pixel 50 points into the window.
    auto shown = [&] {
        const ws::Image img = ws::RenderDisplay(main_);
        const size_t i = (size_t(img.height - 50) * img.width + 50) * 4;
        return std::pair<int, int>{img.bgra[i], img.bgra[i + 2]};
    };
    paint(1, 0);
    EXPECT_EQ(shown(), (std::pair<int, int>{0, 255}));
    NSDisableScreenUpdates();
    NSDisableScreenUpdates();
    paint(0, 1);
    EXPECT_EQ(shown(), (std::pair<int, int>{0, 255}));
    NSEnableScreenUpdates();
    EXPECT_EQ(shown(), (std::pair<int, int>{0, 255})); // still one disable held
    NSEnableScreenUpdates();
    EXPECT_EQ(ws::ScreenUpdatesDisabled(), 0);
    EXPECT_EQ(shown(), (std::pair<int, int>{255, 0}));
    ws::DestroyView(view);
}

// The cursor hides until the mouse moves, only over a key window.
TEST_F(StandaloneWindow, CursorHidesUntilTheMouseMoves)
{
    VideoWindow *w = makeWindow(CGRect{{100, 100}, {320, 240}}, NS::Screen::mainScreen());
    qrb::sim::appkit::SetMouseLocation(CGPoint{260, 200}); // over the video
    common_->setCursorVisibility(false);
    EXPECT_FALSE(Common::cursorHidden()); // not the key window
    w->makeKeyWindow();
    common_->setCursorVisibility(false);
    EXPECT_TRUE(Common::cursorHidden());
    qrb::sim::appkit::SetMouseLocation(CGPoint{150, 150});
    EXPECT_FALSE(Common::cursorHidden());
    common_->setCursorVisibility(false);
    common_->setCursorVisibility(true);
    EXPECT_FALSE(Common::cursorHidden());
}

TEST_F(StandaloneWindow, TitleBarTablesAndHiding)
{
    struct Material {
        int value, material;
        bool follows;
    } materials[] = {{0, 3, true}, {9, 15, true}, {14, 2, false}, {17, 9, false}, {18, 3, true}, {-1, 3, true}};
    VideoWindow *w = makeWindow(CGRect{{100, 100}, {320, 240}}, NS::Screen::mainScreen());
    TitleBar *bar = TitleBar::create(w->contentView()->frame(), w, common_);
    for (const Material &m : materials) {
        bar->setMaterial(m.value);
        EXPECT_EQ(bar->material(), m.material) << m.value;
        EXPECT_EQ(bar->followsWindowState(), m.follows) << m.value;
    }
    bar->setAppearance(2);
    EXPECT_EQ(w->appearanceName(), "NSAppearanceNameDarkAqua");
    bar->setAppearance(0);
    EXPECT_EQ(w->appearanceName(), "");
    EXPECT_TRUE(w->styleMask() & NS::WindowStyleMaskFullSizeContentView);

    // Shown on movement, hidden 0.5 s after the last one.
    bar->show();
    EXPECT_FALSE(bar->isHidden());
    runUntil([] { return false; }, std::chrono::milliseconds(50));
    qrb::sim::dispatch::AdvanceTimerClock(300000000);
    bar->show(); // restarts the wait
    qrb::sim::dispatch::AdvanceTimerClock(300000000);
    runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(bar->isHidden());
    qrb::sim::dispatch::AdvanceTimerClock(300000000);
    EXPECT_TRUE(runUntil([&] { return bar->isHidden(); }));

    // A borderless window out of fullscreen never shows the bar.
    w->setBorder(false);
    bar->show();
    EXPECT_TRUE(bar->isHidden());
}

} // namespace
