// The front end in library mode, through the engine's public interface:
// the hub after qov_create, the media keys following "input-media-keys",
// remote commands reaching key bindings and seeks, and the "mac" clipboard.
#include <AppKit/NSNotificationCenter.hpp>
#include <sim/notifications.h>
#include <sim/touch_bar.h>

#include <memory>

#include "osdep/mac/remote_command_center.h"
#include "osdep/mac/touch_bar.h"
#include "osdep/mac/test/mac_support.h"
#include "player/test/play_support.h"

namespace {

using namespace qv_mac_test;
using qov_client_test::Player;
namespace mp = qrb::sim::media_player;

const char *const kBoundCommands[] = {"pauseCommand", "playCommand", "stopCommand", "nextTrackCommand",
                                      "previousTrackCommand", "togglePlayPauseCommand", "seekForwardCommand",
                                      "seekBackwardCommand", "changePlaybackPositionCommand"};

int client_count(qov_handle *h)
{
    pthread_mutex_lock(&h->clients->lock);
    int n = h->clients->num_clients;
    pthread_mutex_unlock(&h->clients->lock);
    return n;
}

TEST(MacLibraryMode, HubKeepsOnlyItsLibraryServices)
{
    SystemReset reset;
    Player p(false);
    ASSERT_TRUE(p.h);
    EXPECT_TRUE(hub()->input->holds(input_of(p.h)));
    ASSERT_EQ(qov_initialize(p.h), 0);
    // The refused event helper destroyed the "mac" handle at once.
    EXPECT_EQ(client_count(p.h), 1);
    EXPECT_EQ(hub()->qov, nullptr);
    EXPECT_EQ(hub()->event, nullptr);
    EXPECT_EQ(hub()->option, nullptr);
    EXPECT_EQ(hub()->menu, nullptr);
    EXPECT_EQ(hub()->vadidOz, nullptr);
    EXPECT_NE(hub()->remote, nullptr);
    EXPECT_NE(hub()->touchBar, nullptr);
    EXPECT_NE(hub()->log, nullptr);
    EXPECT_EQ(hub()->log->log, nullptr);
}

TEST(MacLibraryMode, DestroyingAnotherPlayerKeepsTheInputContext)
{
    SystemReset reset;
    Player first, second;
    qv_input_ctx *kept = input_of(second.h);
    EXPECT_TRUE(hub()->input->holds(kept));
    qov_terminate_destroy(first.h);
    first.h = nullptr;
    EXPECT_TRUE(hub()->input->holds(kept));
    fed_keys(kept);
    hub()->input->put(QV_KEY_ENTER);
    EXPECT_EQ(fed_keys(kept), std::vector<int>{QV_KEY_ENTER});
    qov_terminate_destroy(second.h);
    second.h = nullptr;
    EXPECT_TRUE(hub()->input->holds(nullptr));
}

// The studio makes a player per file: each player's touch bar replaces the
// one before, which goes at once (nothing but the hub knows it in this
// mode), also while the earlier player still plays.
TEST(MacLibraryMode, ManyPlayersLeaveOneTouchBar)
{
    namespace tb = qrb::sim::touch_bar;
    SystemReset reset;
    const int others = int(tb::LiveCount()) - (hub()->touchBar ? 1 : 0);
    std::unique_ptr<Player> previous;
    for (int i = 0; i < 50; i++) {
        auto next = std::make_unique<Player>();
        ASSERT_TRUE(next->h);
        previous = std::move(next);
    }
    previous.reset();
    EXPECT_EQ(int(tb::LiveCount()) - others, 1);
    EXPECT_EQ(tb::Latest(), hub()->touchBar.get());
}

TEST(MacMediaKeys, OptionStartsAndStopsTheCommandCentre)
{
    SystemReset reset;
    Player p;
    // The player's profile leaves the media keys alone: nothing is taken.
    for (const char *c : kBoundCommands)
        EXPECT_FALSE(mp::Command(c).enabled) << c;
    EXPECT_FALSE(mp::ReadNowPlaying().info.has_value());
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(qov_set_property_string(p.h, "input-media-keys", "yes"), 0);
        for (const char *c : kBoundCommands) {
            EXPECT_TRUE(mp::Command(c).enabled) << c;
            EXPECT_EQ(mp::Command(c).targets, 1u) << c;
        }
        EXPECT_FALSE(mp::Command("skipForwardCommand").enabled);
        EXPECT_EQ(qrb::sim::notifications::ObserverCount(NS::ApplicationWillBecomeActiveNotification), 1u);
        mp::NowPlaying np = mp::ReadNowPlaying();
        ASSERT_TRUE(np.info.has_value());
        EXPECT_EQ(np.state, MP::NowPlayingPlaybackStatePlaying);

        ASSERT_EQ(qov_set_property_string(p.h, "input-media-keys", "no"), 0);
        for (const char *c : kBoundCommands) {
            EXPECT_FALSE(mp::Command(c).enabled) << c;
            EXPECT_EQ(mp::Command(c).targets, 0u) << c;
        }
        EXPECT_EQ(qrb::sim::notifications::ObserverCount(NS::ApplicationWillBecomeActiveNotification), 0u);
        EXPECT_FALSE(mp::ReadNowPlaying().info.has_value());
        EXPECT_EQ(mp::ReadNowPlaying().state, MP::NowPlayingPlaybackStateUnknown);
    }
}

TEST(MacMediaKeys, ActivationMakesThePlayerCurrent)
{
    SystemReset reset;
    Player p;
    ASSERT_EQ(qov_set_property_string(p.h, "input-media-keys", "yes"), 0);
    unsigned before = mp::ReadNowPlaying().infoWrites;
    NS::NotificationCenter::defaultCenter()->postNotification(NS::ApplicationWillBecomeActiveNotification, nullptr);
    EXPECT_EQ(mp::ReadNowPlaying().infoWrites, before + 1);
    EXPECT_EQ(mp::ReadNowPlaying().state, MP::NowPlayingPlaybackStatePlaying);
}

TEST(MacMediaKeys, CommandsReachKeyBindings)
{
    SystemReset reset;
    Player p;
    ASSERT_EQ(qov_set_property_string(p.h, "input-media-keys", "yes"), 0);
    const char *bind[] = {"keybind", "PAUSEONLY", "set pause yes", nullptr};
    ASSERT_EQ(qov_command(p.h, bind), 0);
    ASSERT_EQ(qov_set_property_string(p.h, "pause", "no"), 0);
    fed_keys(input_of(p.h));

    EXPECT_EQ(mp::Fire("pauseCommand"), MP::RemoteCommandHandlerStatusSuccess);
    EXPECT_TRUE(wait_property(p.h, "pause", "yes"));

    const int forward = QV_KEY_BASE + 0x26, play = QV_KEY_BASE + 0x22;
    fed_keys(input_of(p.h));
    EXPECT_EQ(mp::Fire("seekForwardCommand"), MP::RemoteCommandHandlerStatusSuccess);
    EXPECT_EQ(mp::Fire("seekForwardCommand"), MP::RemoteCommandHandlerStatusSuccess);
    EXPECT_EQ(mp::Fire("togglePlayPauseCommand"), MP::RemoteCommandHandlerStatusSuccess);
    std::vector<int> want = {forward | QV_KEY_STATE_DOWN, forward | QV_KEY_STATE_UP, QV_INPUT_RELEASE_ALL, play};
    EXPECT_EQ(fed_keys(input_of(p.h)), want);

    // A command without a binding answers "command failed" and feeds nothing.
    MP::RemoteCommandEvent unbound{.command = MP::RemoteCommandCenter::sharedCommandCenter()->skipForwardCommand()};
    EXPECT_EQ(hub()->remote->keyHandler()(unbound), MP::RemoteCommandHandlerStatusCommandFailed);
    EXPECT_EQ(hub()->remote->seekHandler()(unbound), MP::RemoteCommandHandlerStatusCommandFailed);
    EXPECT_TRUE(fed_keys(input_of(p.h)).empty());
}

TEST(MacMediaKeys, PositionCommandSeeks)
{
    SystemReset reset;
    qov_test::TempDir dir;
    std::string file = qov_play_test::clip(dir.path, "long.mkv",
                                           "-f lavfi -i testsrc2=size=64x48:rate=5:duration=20 -c:v mpeg4");
    Player p(false);
    for (auto [k, v] : {std::pair{"vo", "null"}, {"ao", "null"}, {"pause", "yes"}, {"keep-open", "yes"}})
        qov_set_option_string(p.h, k, v);
    ASSERT_EQ(qov_initialize(p.h), 0);
    const char *load[] = {"loadfile", file.c_str(), nullptr};
    ASSERT_EQ(qov_command(p.h, load), 0);
    ASSERT_TRUE(qov_client_test::wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 20));
    ASSERT_EQ(qov_set_property_string(p.h, "input-media-keys", "yes"), 0);

    EXPECT_EQ(mp::FirePosition(12.5), MP::RemoteCommandHandlerStatusSuccess);
    ASSERT_TRUE(qov_client_test::wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 20));
    double pos = -1;
    ASSERT_EQ(qov_get_property(p.h, "time-pos", QOV_FORMAT_DOUBLE, &pos), 0);
    EXPECT_NEAR(pos, 12.5, 0.3);
    // Without an input context the seek is refused.
    qv_input_ctx *ctx = input_of(p.h);
    hub()->input->signal(nullptr);
    EXPECT_EQ(mp::FirePosition(3), MP::RemoteCommandHandlerStatusCommandFailed);
    hub()->input->signal(ctx);
}

}  // namespace

namespace {

TEST(MacMediaKeys, PositionCommandText)
{
    SystemReset reset;
    qv_input_ctx *bare = qv_input_init(nullptr, nullptr);
    hub()->startRemote();
    hub()->input->signal(bare);
    EXPECT_EQ(mp::FirePosition(12.5), MP::RemoteCommandHandlerStatusSuccess);
    qv_cmd *cmd = qv_input_read_cmd(bare);
    ASSERT_TRUE(cmd);
    EXPECT_STREQ(cmd->source_text, "seek 12.50 absolute");
    qv_cmd_free(cmd);
    hub()->input->signal(nullptr);
    ta_free(bare);
}

}  // namespace
