// The stand-alone application's view of the hub: the player's input, the
// menu bar the hub makes through its factory, and the option values read
// from the hub's option group.
#include <dispatch/main_queue_host.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "osdep/mac/app_menu_bar.h"
#include "osdep/mac/standalone_hub.h"
#include "osdep/mac/test/mac_support.h"

namespace {

using namespace qv_mac_test;
using namespace std::chrono_literals;

// A player whose front end runs as the stand-alone application, with this
// thread as the main thread.
struct Player {
    SystemReset reset;
    qrb::dispatch::MainQueueRunner runner;
    qov_handle *h = nullptr;
    explicit Player(std::vector<std::pair<const char *, const char *>> opts)
    {
        standalone_hub_set_application(true);
        standalone_hub_reset_mac_opts();
        h = qov_create();
        qov_set_option_string(h, "vo", "null");
        qov_set_option_string(h, "ao", "null");
        for (auto [k, v] : opts)
            qov_set_option_string(h, k, v);
        qov_initialize(h);
    }
    ~Player()
    {
        std::atomic<bool> done{false};
        std::thread end([&] {
            qov_terminate_destroy(h);
            done = true;
        });
        runner.RunUntil([&] { return done.load(); }, 30s);
        end.join();
    }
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

} // namespace
