// The parts of the front end that run only in the stand-alone program,
// tested here with the hub told that the application object is its own:
// the event helper's subscriptions and delivery, Now Playing contents and
// cover art, and the touch bar's items and texts.
#include <dispatch/main_queue_host.h>
#include <sim/media_player.h>
#include <sim/panels.h>
#include <sim/thumbnails.h>
#include <sim/touch_bar.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "osdep/mac/app_menu_bar.h"
#include "osdep/mac/macos_options.h"
#include "osdep/mac/remote_command_center.h"
#include "osdep/mac/touch_bar.h"
#include "osdep/mac/test/mac_support.h"
#include "player/test/play_support.h"

namespace {

using namespace qv_mac;
using namespace qv_mac_test;
using namespace std::chrono_literals;
namespace mp = qrb::sim::media_player;

// A player whose front end runs as the stand-alone application, with this
// thread as the main thread.
struct StandAlone {
    SystemReset reset;
    qrb::dispatch::MainQueueRunner runner;
    qov_handle *h = nullptr;
    explicit StandAlone(std::vector<std::pair<const char *, const char *>> opts = {})
        : h(start_stand_alone(std::move(opts)))
    {
    }
    ~StandAlone() { end_stand_alone(h, runner); }
    bool pump(const std::function<bool()> &until, std::chrono::seconds limit = 20s)
    {
        return runner.RunUntil(until, limit);
    }
};

struct Recorder : EventSubscriber {
    std::vector<Event> seen;
    void handle(const Event &event) override { seen.push_back(event); }
};

TEST(MacStandAlone, HubBuildsEverythingForItsHandle)
{
    StandAlone s;
    ASSERT_NE(hub()->event, nullptr);
    EXPECT_NE(hub()->qov, nullptr);
    EXPECT_NE(hub()->option, nullptr);
    EXPECT_EQ(hub()->input->option, hub()->option.get());
    EXPECT_NE(hub()->log->log, nullptr);
    EXPECT_NE(hub()->touchBar, nullptr);
}

TEST(MacStandAlone, BundlePathComesAfterPath)
{
    std::string saved = getenv("PATH") ? getenv("PATH") : "";
    setenv("QOVBUNDLE", "true", 1);
    {
        StandAlone s;
        std::string path = getenv("PATH");
        // Programs found on PATH before keep winning over the bundle's folders.
        EXPECT_EQ(path.rfind(saved + ":", 0), 0u) << path;
        EXPECT_EQ(path.substr(saved.size()), ":/usr/local/bin:/usr/local/sbin:/opt/local/bin:/opt/local/sbin:"
                                             "/opt/homebrew/bin:/opt/homebrew/sbin");
    }
    unsetenv("QOVBUNDLE");
    setenv("PATH", saved.c_str(), 1);
}

TEST(MacStandAlone, EventHelperKeysAndDelivery)
{
    Recorder r;  // outlives the player: changes arrive until its shutdown
    StandAlone s;
    EventHelper *e = hub()->event.get();
    std::map<std::string, size_t> keys = e->keys();
    // The remote command centre and the touch bar follow "duration" and
    // "pause": one key per name and format, two subscribers each.
    for (const char *k : {"duration5", "duration0", "pause3", "pause0"})
        EXPECT_EQ(keys[k], 2u) << k;
    EXPECT_EQ(keys["QOV_EVENT_END_FILE"], 1u);
    int observed = 0;
    for (int i = 0; i < e->qov->num_properties; i++)
        observed += strcmp(e->qov->properties[i]->name, "duration") == 0;
    EXPECT_EQ(observed, 1);

    e->subscribe(&r, Event{.name = "volume", .format = QOV_FORMAT_INT64});
    e->subscribe(&r, Event{.name = "mute", .format = QOV_FORMAT_FLAG});
    e->subscribe(&r, Event{.name = "QOV_EVENT_SEEK"});
    EXPECT_EQ(e->keys().count("volume4"), 1u);
    ASSERT_EQ(qov_set_property_string(s.h, "volume", "40"), 0);
    ASSERT_EQ(qov_set_property_string(s.h, "mute", "yes"), 0);
    auto seen = [&](const char *name, std::optional<bool> flag) {
        for (const Event &ev : r.seen)
            if (ev.name == name && (!flag || ev.boolean == flag))
                return true;
        return false;
    };
    EXPECT_TRUE(s.pump([&] { return seen("mute", true); }));
    // Integer formats are observed but never delivered.
    EXPECT_FALSE(seen("volume", std::nullopt));
    EXPECT_EQ(eventName(9), "QOV_EVENT_9");
    EXPECT_EQ(eventName(QOV_EVENT_PLAYBACK_RESTART), "QOV_EVENT_PLAYBACK_RESTART");
    EXPECT_EQ((Event{.name = "pause", .format = QOV_FORMAT_FLAG}).id(), "pause3");
    EXPECT_EQ((Event{.name = "QOV_EVENT_IDLE"}).idReset(), "QOV_EVENT_IDLE");
}

TEST(MacStandAlone, ShutdownIsTheHandlesLastEvent)
{
    Recorder r;
    EventHelper *e = nullptr;
    {
        StandAlone s;
        e = hub()->event.get();
        e->subscribe(&r, Event{.name = "QOV_EVENT_SHUTDOWN"});
    }
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].name, "QOV_EVENT_SHUTDOWN");
    EXPECT_EQ(e->qov, nullptr);
    EXPECT_EQ(hub()->qov, nullptr);
    EXPECT_EQ(hub()->option, nullptr);
    EXPECT_EQ(hub()->log->log, nullptr);
    // Without a handle, subscriptions and drains do nothing.
    e->subscribe(&r, Event{.name = "mute", .format = QOV_FORMAT_FLAG});
    EXPECT_EQ(e->keys().count("mute3"), 0u);
    e->eventLoop();
    EXPECT_EQ(r.seen.size(), 1u);
}

TEST(MacStandAlone, OptionHelperWritesWindowOptions)
{
    StandAlone s;
    OptionHelper *o = hub()->option.get();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->mac()->macos_render_timer, 1);
    EXPECT_EQ(std::string(o->mac()->macos_bundle_path[0]), "/usr/local/bin");
    o->setOption_fullscreen(true);
    EXPECT_TRUE(wait_property(s.h, "fullscreen", "yes"));
    ASSERT_EQ(qov_set_property_string(s.h, "macos-render-timer", "precise"), 0);
    void *changed = nullptr;
    ASSERT_TRUE(o->nextChangedMacOption(&changed));
    EXPECT_EQ(changed, (void *)&o->mac()->macos_render_timer);
    EXPECT_EQ(o->mac()->macos_render_timer, 2);
    EXPECT_FALSE(o->nextChangedMacOption(&changed));
}

TEST(MacStandAlone, PlayerChangesReachNowPlayingAndTheTouchBar)
{
    qov_test::TempDir dir;
    std::string file = qov_play_test::clip(dir.path, "tagged.mkv",
                                           "-f lavfi -i testsrc2=size=64x48:rate=5:duration=4 -c:v mpeg4 "
                                           "-metadata title=Заголовок -metadata album=Album");
    StandAlone s({{"pause", "yes"}, {"keep-open", "yes"}});
    ASSERT_EQ(qov_set_property_string(s.h, "input-media-keys", "yes"), 0);
    const char *load[] = {"loadfile", file.c_str(), nullptr};
    ASSERT_EQ(qov_command(s.h, load), 0);
    RemoteCommandCenter *remote = hub()->remote.get();
    TouchBar *bar = hub()->touchBar.get();
    EXPECT_TRUE(s.pump([&] { return remote->duration() > 3 && bar->duration() > 3 && remote->isPaused(); }));
    mp::NowPlaying np = mp::ReadNowPlaying();
    ASSERT_TRUE(np.info);
    EXPECT_EQ(std::get<std::string>((*np.info)[MP::MediaItemPropertyTitle]), "Заголовок");
    EXPECT_EQ(std::get<std::string>((*np.info)[MP::MediaItemPropertyAlbumTitle]), "Album");
    EXPECT_EQ(std::get<std::string>((*np.info)[MP::MediaItemPropertyArtist]), "");
    EXPECT_EQ(std::get<double>((*np.info)[MP::NowPlayingInfoPropertyPlaybackRate]), 0.0);
    EXPECT_EQ(np.state, MP::NowPlayingPlaybackStatePaused);
    EXPECT_EQ(remote->path, file);
}

// The open panels of the menu bar offer the player's file types: every
// media kind for files, the playlist kind alone for playlists.
TEST(MacStandAlone, OpenPanelsOfferThePlayersFileTypes)
{
    StandAlone s({{"video-exts", "mkv,mp4"}, {"audio-exts", "flac"}, {"image-exts", ""}, {"archive-exts", "zip"},
                  {"playlist-exts", "m3u"}});
    MenuBar *bar = hub()->menu;
    ASSERT_TRUE(bar);
    qrb::sim::panels::Reset();
    bar->openFiles();
    EXPECT_EQ(qrb::sim::panels::LastPanel().allowedExtensions,
              (std::vector<std::string>{"mkv", "mp4", "flac", "zip", "m3u"}));
    bar->openPlaylist();
    EXPECT_EQ(qrb::sim::panels::LastPanel().allowedExtensions, std::vector<std::string>{"m3u"});
}

}  // namespace
