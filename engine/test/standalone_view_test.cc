// The video view's input over the simulated window server: pointer
// buttons, double clicks, wheel and pinch events dispatched by the
// application, entering and leaving, positions, the tracking area's key
// and dropped items, as the player's input receives them.
#include <AppKit/AppKit.hpp>
#include <AppKit/NSPasteboard.hpp>
#include <dispatch/main_queue_host.h>
#include <gtest/gtest.h>
#include <sim/appkit.h>
#include <sim/events.h>
#include <sim/window_server.h>

#include "input/cmd.h"
#include "input/input.h"
#include "input/input_internal.h"
#include "input/keycodes.h"
#include "misc/bstr.h"
#include "osdep/mac/input_helper.h"
#include "osdep/mac/test/mac_support.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_view.h"
#include "osdep/mac/video_window.h"
#include "test/support/log_capture.h"

namespace {

namespace ws = qrb::sim::window_server;
using qv_mac_test::fed_keys;

// The back end's base with an input helper, a window and a view of the
// test's.
struct InputCommon : Common {
    InputCommon(qv_log *log, qv_mac::InputHelper *helper) : Common(log) { input_ = helper; }
    void adopt(VideoWindow *window, VideoView *view)
    {
        window_ = window;
        view_ = view;
    }
};

class StandaloneView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ws::Reset();
        qrb::sim::appkit::Reset();
        qrb::sim::events::Reset();
        ws::DisplaySpec spec;
        spec.width = 1920;
        spec.height = 1080;
        ws::AddDisplay(spec);
        common_ = new InputCommon(logs_.log, &helper_);
        view_ = VideoView::create(kContent, common_);
        window_ = VideoWindow::create(kContent, NS::Screen::mainScreen(), view_, common_);
        view_->release();
        common_->adopt(window_, view_);
        ictx_->opts.enable_mouse_movements = true;
        fed_keys(ictx_);
    }
    void TearDown() override
    {
        window_->close();
        delete common_;
        ws::Reset();
        qrb::sim::events::Reset();
        ta_free(ictx_);
    }
    // An event dispatched as the event loop does, at a point of the view
    // (from its top left).
    void send(NS::Event *e)
    {
        NS::Application::sharedApplication()->sendEvent(e);
        e->release();
    }
    NS::Event *mouse(NS::EventType type, double x, double y, int clicks, int button, NS::UInteger flags = 0)
    {
        return NS::Event::mouseEvent(type, {x, kContent.size.height - y}, window_, clicks, button, flags);
    }
    // The pointer at a point of the view (from its top left).
    void pointAt(double x, double y)
    {
        const CGRect f = window_->frame();
        qrb::sim::events::SetMouseLocation({f.origin.x + x, f.origin.y + kContent.size.height - y});
    }
    // The pointer positions fed to the context since the last look.
    std::vector<std::pair<int, int>> positions()
    {
        int n = 0;
        qv_input_event *ev = qv_input_take_events(ictx_, nullptr, &n);
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < n; i++)
            if (ev[i].kind == QV_INPUT_EVENT_MOUSE_POS)
                out.push_back({ev[i].x, ev[i].y});
        ta_free(ev);
        return out;
    }
    std::string nextCommandName()
    {
        qv_cmd *cmd = qv_input_read_cmd(ictx_);
        std::string name = cmd ? cmd->name : "";
        if (cmd)
            qv_cmd_free(cmd);
        return name;
    }

    static constexpr CGRect kContent{{100, 100}, {640, 360}};
    static constexpr CGPoint kMiddle{320, 180};
    qrb::dispatch::MainQueueRunner runner_;
    qov_test::LogCapture logs_;
    qv_input_ctx *ictx_ = qv_input_init(nullptr, nullptr);
    qv_mac::InputHelper helper_{ictx_};
    InputCommon *common_ = nullptr;
    VideoView *view_ = nullptr;
    VideoWindow *window_ = nullptr;
};

TEST_F(StandaloneView, ButtonsReachThePlayerAndHoldTheCursor)
{
    struct Case {
        NS::EventType type;
        int clicks, button;
        NS::UInteger flags;
        std::vector<int> fed;
        bool held;
    } cases[] = {
        {NS::EventTypeLeftMouseDown, 1, 0, 0, {QV_MBTN_LEFT | QV_KEY_STATE_DOWN}, true},
        {NS::EventTypeLeftMouseUp, 1, 0, 0, {QV_MBTN_LEFT | QV_KEY_STATE_UP}, false},
        // The second press of a double click is no held click.
        {NS::EventTypeLeftMouseDown, 2, 0, 0,
         {QV_MBTN_LEFT | QV_KEY_STATE_DOWN, QV_MBTN_LEFT | QV_KEY_STATE_UP, QV_INPUT_RELEASE_ALL}, false},
        {NS::EventTypeRightMouseDown, 1, 1, NS::EventModifierFlagShift,
         {QV_MBTN_RIGHT | QV_KEY_MODIFIER_SHIFT | QV_KEY_STATE_DOWN}, true},
        {NS::EventTypeRightMouseUp, 1, 1, 0, {QV_MBTN_RIGHT | QV_KEY_STATE_UP}, false},
        {NS::EventTypeOtherMouseDown, 1, 2, 0, {QV_MBTN_MID | QV_KEY_STATE_DOWN}, true},
        {NS::EventTypeOtherMouseUp, 1, 3, 0, {QV_MBTN_FORWARD | QV_KEY_STATE_UP}, false},
    };
    for (const Case &c : cases) {
        send(mouse(c.type, 50, 200, c.clicks, c.button, c.flags));
        EXPECT_EQ(fed_keys(ictx_), c.fed) << c.type << " " << c.clicks;
        EXPECT_EQ(view_->hasMouseDown(), c.held) << c.type << " " << c.clicks;
    }
    // Only left presses are kept for window drags; a release ends a move.
    ASSERT_TRUE(view_->lastMouseDownEvent());
    EXPECT_EQ(view_->lastMouseDownEvent()->type(), NS::EventTypeLeftMouseDown);
    EXPECT_EQ(view_->lastMouseDownEvent()->clickCount(), 2);
    window_->setMoving(true);
    send(mouse(NS::EventTypeRightMouseUp, 50, 200, 1, 1));
    EXPECT_TRUE(window_->isMoving());
    send(mouse(NS::EventTypeLeftMouseUp, 50, 200, 1, 0));
    EXPECT_FALSE(window_->isMoving());
}

TEST_F(StandaloneView, WheelAndPinch)
{
    ictx_->opts.preprocess_wheel = false;
    qv_input_bind_key(ictx_, "WHEEL_DOWN", bstr0("add volume -1"), nullptr);
    // A precise scroll goes by its plain deltas, scaled.
    send(NS::Event::scrollEvent(0, -20, 0, -2.0, true, 0, kMiddle, window_));
    EXPECT_EQ(fed_keys(ictx_), std::vector<int>{QV_WHEEL_DOWN});
    qv_cmd *cmd = qv_input_read_cmd(ictx_);
    ASSERT_TRUE(cmd);
    EXPECT_NEAR(cmd->scale, 0.2, 1e-9);
    qv_cmd_free(cmd);
    send(NS::Event::scrollEvent(0, 1.5, 0, 0, false, NS::EventModifierFlagShift, kMiddle, window_));
    EXPECT_EQ(fed_keys(ictx_), std::vector<int>{QV_WHEEL_LEFT | QV_KEY_MODIFIER_SHIFT});
    // A pinch scales the window while it animates; its end ends that.
    send(NS::Event::magnifyEvent(0.25, NS::EventPhaseBegan, kMiddle, window_));
    EXPECT_TRUE(window_->isAnimating());
    EXPECT_EQ(nextCommandName(), "add");
    send(NS::Event::magnifyEvent(0.5, NS::EventPhaseEnded, kMiddle, window_));
    EXPECT_FALSE(window_->isAnimating());
    EXPECT_EQ(nextCommandName(), "add");
}

TEST_F(StandaloneView, EnteringLeavingAndPositions)
{
    send(mouse(NS::EventTypeMouseEntered, 10, 10, 0, 0));
    EXPECT_EQ(fed_keys(ictx_), std::vector<int>{QV_KEY_MOUSE_ENTER});
    send(mouse(NS::EventTypeMouseExited, 10, 10, 0, 0));
    EXPECT_EQ(fed_keys(ictx_), std::vector<int>{QV_KEY_MOUSE_LEAVE});
    // Positions from the view's top left; none while the window moves.
    send(mouse(NS::EventTypeMouseMoved, 30, 40, 0, 0));
    window_->setMoving(true);
    send(mouse(NS::EventTypeLeftMouseDragged, 60, 70, 0, 0));
    window_->setMoving(false);
    send(mouse(NS::EventTypeLeftMouseDragged, 61, 71, 0, 0));
    EXPECT_EQ(positions(), (std::vector<std::pair<int, int>>{{30, 40}, {61, 71}}));
}

// The window server's pointer over the tracking area: entering once,
// moves while inside, leaving once; none of it for a hidden window.
TEST_F(StandaloneView, PointerMovesOverTheTrackingArea)
{
    namespace ev = qrb::sim::events;
    window_->orderFront();
    view_->setFrame(CGRect{{0, 0}, {640, 360}});
    fed_keys(ictx_);
    const CGRect f = window_->frame();
    const CGPoint inside{f.origin.x + 100, f.origin.y + 60}, alsoInside{f.origin.x + 110, f.origin.y + 60};
    ev::MovePointer(inside);
    ev::MovePointer(alsoInside);
    EXPECT_EQ(fed_keys(ictx_), std::vector<int>{QV_KEY_MOUSE_ENTER});
    // A drag inside: the position from the view's top left (360 - 60).
    ev::MovePointer(CGPoint{f.origin.x + 120, f.origin.y + 60}, true);
    EXPECT_EQ(positions(), (std::vector<std::pair<int, int>>{{120, 300}}));
    ev::MovePointer(CGPoint{f.origin.x - 10, f.origin.y + 60});
    ev::MovePointer(CGPoint{f.origin.x - 20, f.origin.y + 60});
    EXPECT_EQ(fed_keys(ictx_), std::vector<int>{QV_KEY_MOUSE_LEAVE});
    window_->orderOut();
    ev::MovePointer(inside);
    EXPECT_TRUE(fed_keys(ictx_).empty());
}

TEST_F(StandaloneView, TrackingAreaFollowsTheGeometry)
{
    struct Case {
        double x, y;
        bool leaveKey;
    } cases[] = {
        {320, 200, true},  // over the video
        {320, 10, false},  // over the title-bar strip
        {-50, 200, false}, // beside the window
    };
    double width = 640;
    for (const Case &c : cases) {
        pointAt(c.x, c.y);
        width -= 10;
        view_->setFrame(CGRect{{0, 0}, {width, 360}});
        ASSERT_TRUE(view_->tracker());
        EXPECT_EQ(view_->tracker()->options(), 0x483u);
        EXPECT_EQ(view_->tracker()->rect().size.width, width);
        EXPECT_EQ(view_->trackingAreas().size(), 1u);
        EXPECT_EQ(view_->containsMouseLocation(), c.leaveKey) << c.x << " " << c.y;
        EXPECT_EQ(fed_keys(ictx_), c.leaveKey ? std::vector<int>{QV_KEY_MOUSE_LEAVE} : std::vector<int>{})
            << c.x << " " << c.y;
    }
}

TEST_F(StandaloneView, DropsOpenTheirItems)
{
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    EXPECT_EQ(view_->registeredDraggedTypes(),
              (std::vector<std::string>{NS::PasteboardTypeFileURL, NS::PasteboardTypeURL, NS::PasteboardTypeString}));
    struct Case {
        NS::DraggingInfo info;
        bool accepted;
        std::vector<std::string> opened;
    } cases[] = {
        // URLs win over the text that comes with them.
        {{{NS::PasteboardTypeFileURL, NS::PasteboardTypeString},
          std::vector<std::string>{"file:///media/a.mkv", "https://example.org/b"},
          std::string("/other")},
         true,
         {"file:///media/a.mkv", "https://example.org/b"}},
        {{{NS::PasteboardTypeURL}, std::nullopt, std::nullopt}, false, {}},
        {{{NS::PasteboardTypeString}, std::nullopt, std::string("https://example.org/c\n ~/clip.mp4 \nclip.mp4")},
         true,
         {"https://example.org/c", home + "/clip.mp4"}},
        {{{NS::PasteboardTypeString}, std::nullopt, std::string("\n  \n")}, false, {}},
        {{{}, std::nullopt, std::nullopt}, false, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(view_->draggingEntered(c.info), c.info.types.empty() ? NS::DragOperationNone : NS::DragOperationCopy);
        EXPECT_EQ(view_->performDragOperation(c.info), c.accepted);
        std::vector<std::string> opened;
        while (qv_cmd *cmd = qv_input_read_cmd(ictx_)) {
            EXPECT_STREQ(cmd->name, "loadfile");
            opened.push_back(cmd->args[0].v.o.str);
            qv_cmd_free(cmd);
        }
        EXPECT_EQ(opened, c.opened);
    }
}

} // namespace
