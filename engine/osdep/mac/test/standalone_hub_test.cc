// The stand-alone application's view of the hub: the player's input, the
// menu bar the hub makes through its factory, and the option values read
// from the hub's option group.
#include <dispatch/main_queue_host.h>
#include <sim/touch_bar.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "osdep/mac/app_menu_bar.h"
#include "osdep/mac/event_helper.h"
#include "osdep/mac/standalone_hub.h"
#include "osdep/mac/test/mac_support.h"
#include "osdep/mac/touch_bar.h"

namespace {

using namespace qv_mac_test;
using namespace std::chrono_literals;

// A stand-alone player with this thread as the main thread.
struct Player {
    SystemReset reset;
    qrb::dispatch::MainQueueRunner runner;
    qov_handle *h = nullptr;
    explicit Player(std::vector<std::pair<const char *, const char *>> opts) : h(start_stand_alone(std::move(opts))) {}
    ~Player() { end_stand_alone(h, runner); }
};

TEST(StandaloneHub, AnswersFromTheHubsInputMenuAndOptions)
{
    {
        Player p({{"macos-menu-shortcuts", "no"},
                  {"cocoa-cb-10bit-context", "no"},
                  {"cocoa-cb-sw-renderer", "yes"},
                  {"macos-app-activation-policy", "accessory"},
                  {"macos-geometry-calculation", "whole"},
                  {"macos-fs-animation-duration", "250"}});
        EXPECT_TRUE(standalone_hub_is_application());
        EXPECT_EQ(standalone_hub_input(), input_of(p.h));
        ASSERT_NE(standalone_hub_menu(), nullptr);
        EXPECT_EQ(standalone_hub_menu(), hub()->menu);
        const standalone_mac_opts o = standalone_hub_mac_opts();
        EXPECT_FALSE(o.menu_shortcuts);
        EXPECT_FALSE(o.ten_bit_context);
        EXPECT_EQ(o.sw_renderer, 1);
        EXPECT_EQ(o.app_activation_policy, 1);
        EXPECT_EQ(o.geometry_calculation, 1);
        EXPECT_EQ(o.fs_animation_duration, 250);

        // Values set by hand win until reset.
        standalone_hub_set_mac_opts(standalone_mac_opts{});
        EXPECT_TRUE(standalone_hub_mac_opts().menu_shortcuts);
        standalone_hub_reset_mac_opts();
        EXPECT_FALSE(standalone_hub_mac_opts().menu_shortcuts);
    }
    // The player gone, its menu bar and options go: the defaults; a later
    // player gets a menu bar of its own.
    EXPECT_EQ(standalone_hub_menu(), nullptr);
    EXPECT_EQ(standalone_hub_mac_opts().fs_animation_duration, -1);
    Player again({});
    EXPECT_NE(standalone_hub_menu(), nullptr);
    EXPECT_EQ(standalone_hub_input(), input_of(again.h));
    EXPECT_TRUE(standalone_hub_mac_opts().menu_shortcuts);
}

// An event helper that a later player replaced goes, with the touch bar and
// the menu bar that followed it, once nothing can call into it: at once
// when its player has ended, else at that player's shutdown.
TEST(StandaloneHub, ReplacedEventHelpersGoWithTheirTouchBars)
{
    namespace tb = qrb::sim::touch_bar;
    using qv_mac::EventHelper;
    SystemReset reset;
    qrb::dispatch::MainQueueRunner runner;
    // Helpers and bars of earlier tests of this process that no hub keeps.
    const int otherHelpers = EventHelper::alive() - (hub()->event ? 1 : 0);
    const int otherBars = int(tb::LiveCount()) - (hub()->touchBar ? 1 : 0);
    auto settlesAt = [&](int count) {
        return runner.RunUntil(
            [&] { return EventHelper::alive() - otherHelpers == count && int(tb::LiveCount()) - otherBars == count; },
            10s);
    };
    for (int i = 0; i < 3; i++) {
        qov_handle *h = start_stand_alone();
        EXPECT_TRUE(settlesAt(1)) << i << ": " << EventHelper::alive() - otherHelpers << " helpers";
        end_stand_alone(h, runner);
    }
    // The first player still plays: its helper keeps its handle until then.
    qov_handle *first = start_stand_alone();
    qov_handle *second = start_stand_alone();
    EXPECT_TRUE(settlesAt(2));
    runner.RunUntil([] { return false; }, 200ms);
    EXPECT_EQ(EventHelper::alive() - otherHelpers, 2);
    end_stand_alone(first, runner);
    EXPECT_TRUE(settlesAt(1)) << EventHelper::alive() - otherHelpers << " helpers";
    EXPECT_EQ(tb::Latest(), hub()->touchBar.get());
    // The later menu bar keeps the key equivalents.
    EXPECT_TRUE(hub()->input->performKeyEquivalent);
    end_stand_alone(second, runner);
}

// The menu bar of a player that ended goes on the main queue; when the
// queue drops that block unrun, because its host went away, the bar goes
// with the block (and with it its key equivalents).
TEST(StandaloneHub, MenuBarOfAnEndedPlayerGoesWhenTheMainQueueDropsIt)
{
    SystemReset reset;
    {
        qrb::dispatch::MainQueueRunner runner;
        qov_handle *h = start_stand_alone();
        std::atomic<bool> done{false};
        std::thread end([&] {
            qov_terminate_destroy(h);
            done = true;
        });
        // Up to the drain that hands the ended player's menu bar over, then
        // no more blocks.
        EXPECT_TRUE(runner.RunUntil([] { return hub()->menu == nullptr; }, 30s));
        for (int i = 0; i < 3000 && !done; i++)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(done);
        end.join();
        EXPECT_TRUE(hub()->input->performKeyEquivalent); // the bar waits on the queue
    }
    EXPECT_FALSE(hub()->input->performKeyEquivalent);
}

} // namespace
