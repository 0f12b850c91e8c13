// The stand-alone video window and its base over the simulated window
// server: size limits, aspect, levels, screen moves, closing, fullscreen
// (own and platform mode, the mends), control requests, refresh rate,
// display sleep and ambient light.
#include <AppKit/AppKit.hpp>
#include <CoreGraphics/CGWindow.h>
#include <dispatch/main_queue_host.h>
#include <gtest/gtest.h>
#include <sim/appkit.h>
#include <sim/dispatch.h>
#include <sim/display_link_periods.h>
#include <sim/power.h>
#include <sim/window_server.h>

#include <chrono>
#include <cmath>

#include "misc/bstr.h"
#include "options/options.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_title_bar.h"
#include "osdep/mac/video_view.h"
#include "osdep/mac/video_window.h"
#include "ta/ta.h"
#include "test/support/log_capture.h"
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

bool sameRect(CGRect a, CGRect b)
{
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

class StandaloneWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ws::Reset();
        qrb::sim::appkit::Reset();
        qrb::sim::display_link::ResetRefreshPeriods();
        main_ = addDisplay(1920, 1080, "Main");
        common_ = new Common(logs_.log);
    }
    void TearDown() override
    {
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
    EXPECT_STREQ(names[0], "Main");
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
    EXPECT_EQ(w->frame().size.width, 640); // no output: the default video size
    common_->uninitCommon();
    w->close();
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
