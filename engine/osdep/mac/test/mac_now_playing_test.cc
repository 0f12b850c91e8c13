// Now Playing: the published dictionary, position thinning by rate, the
// paused rate, the artist fallback, and cover art from embedded and
// external images, superseded requests and web addresses.
#include <sim/media_player.h>
#include <sim/thumbnails.h>

#include "osdep/mac/remote_command_center.h"
#include "osdep/mac/test/mac_support.h"
#include "player/test/play_support.h"

namespace {

using namespace qv_mac;
using namespace qv_mac_test;
namespace mp = qrb::sim::media_player;

struct NowPlaying : ::testing::Test {
    SystemReset reset;
    RemoteCommandCenter remote{hub()};
    void SetUp() override { remote.start(); }
    void TearDown() override
    {
        remote.drainCoverQueue();
        qrb::sim::thumbnails::WaitIdle();
        remote.stop();
    }
    MP::NowPlayingInfo info() { return mp::ReadNowPlaying().info.value_or(MP::NowPlayingInfo{}); }
    template <typename T>
    T value(const char *key) { return std::get<T>(info()[key]); }
    void send(const char *name, std::optional<double> number)
    {
        remote.handle(Event{.name = name, .format = QOV_FORMAT_DOUBLE, .number = number});
    }
    CGSize artworkSize()
    {
        auto art = std::get<NS::SharedPtr<MP::MediaItemArtwork>>(info()[MP::MediaItemPropertyArtwork]);
        NS::Image *image = art->imageWithSize({64, 64});
        EXPECT_TRUE(image);
        if (!image)
            return CGSize{};
        // The bounds are the image's size, also for the icon, whose size is
        // published before its pixels are decoded.
        EXPECT_EQ(art->bounds().width, image->size().width);
        EXPECT_EQ(art->bounds().height, image->size().height);
        return image->size();
    }
};

TEST_F(NowPlaying, DictionaryContents)
{
    remote.handle(Event{.name = "media-title", .format = QOV_FORMAT_STRING, .string = "Film"});
    send("duration", 90);
    EXPECT_EQ(value<std::string>(MP::MediaItemPropertyTitle), "Film");
    EXPECT_EQ(value<double>(MP::MediaItemPropertyPlaybackDuration), 90);
    EXPECT_EQ(value<double>(MP::NowPlayingInfoPropertyMediaType), 2);
    EXPECT_EQ(value<double>(MP::NowPlayingInfoPropertyPlaybackProgress), 0);
    EXPECT_EQ(value<double>(MP::NowPlayingInfoPropertyPlaybackRate), 1);
    // Without any cover the engine's icon shows.
    EXPECT_EQ(artworkSize().width, 1024);
}

TEST_F(NowPlaying, PositionIsThinnedToWholeSecondsByRate)
{
    struct Case {
        double rate, from, to;
        double stored;
    } cases[] = {{1, 10.0, 10.7, 10.0}, {1, 10.9, 3.2, 3.2}, {1, 10.0, 11.0, 11.0}, {2, 10.0, 11.5, 10.0},
                 {2, 10.0, 12.0, 12.0}, {1, 5.0, -3, 0},    {0, 10.0, 12.0, 10.0}};
    for (const Case &c : cases) {
        send("speed", 1);
        send("time-pos", 0);
        send("time-pos", c.from);
        send("speed", c.rate);
        send("time-pos", c.to);
        EXPECT_EQ(remote.position(), c.stored) << c.rate << " " << c.from << " " << c.to;
        EXPECT_EQ(value<double>(MP::NowPlayingInfoPropertyElapsedPlaybackTime), c.stored);
    }
}

TEST_F(NowPlaying, PausedPublishesRateZero)
{
    remote.handle(Event{.name = "pause", .format = QOV_FORMAT_FLAG, .boolean = true});
    EXPECT_EQ(value<double>(MP::NowPlayingInfoPropertyPlaybackRate), 0);
    EXPECT_EQ(mp::ReadNowPlaying().state, MP::NowPlayingPlaybackStatePaused);
    EXPECT_EQ(remote.rate(), 1);
    remote.handle(Event{.name = "pause", .format = QOV_FORMAT_FLAG});
    EXPECT_EQ(mp::ReadNowPlaying().state, MP::NowPlayingPlaybackStatePlaying);
}

TEST_F(NowPlaying, ArtistFallsBackToTheChapter)
{
    auto text = [&](const char *name, std::optional<std::string> v) {
        remote.handle(Event{.name = name, .format = QOV_FORMAT_STRING, .string = v});
    };
    text("chapter-metadata/title", "Chapter");
    EXPECT_EQ(value<std::string>(MP::MediaItemPropertyArtist), "Chapter");
    text("metadata/by-key/artist", "Artist");
    EXPECT_EQ(value<std::string>(MP::MediaItemPropertyArtist), "Artist");
    text("metadata/by-key/artist", std::nullopt);
    text("chapter-metadata/title", std::nullopt);
    EXPECT_EQ(value<std::string>(MP::MediaItemPropertyArtist), "");
}

AnyDict track(bool external, bool albumart, std::optional<std::string> file)
{
    AnyDict t = {{"image", AnyValue{true}}, {"external", AnyValue{external}}, {"albumart", AnyValue{albumart}}};
    if (file)
        t["external-filename"] = AnyValue{*file};
    return t;
}

TEST_F(NowPlaying, CoverArt)
{
    qov_test::TempDir dir;
    std::string embedded = qov_play_test::clip(dir.path, "embedded.png", "-f lavfi -i color=red:size=8x8 -frames:v 1");
    std::string external = qov_play_test::clip(dir.path, "cover.png", "-f lavfi -i color=blue:size=4x4 -frames:v 1");
    remote.path = embedded;
    AnyArray both = {AnyValue{AnyValue{1.5}}, AnyValue{track(true, false, external)},
                     AnyValue{track(false, false, std::nullopt)}};
    AnyArray externalOnly = {AnyValue{track(true, false, external)}};
    struct Case {
        const AnyArray *tracks;
        double width;  // 0: no cover
    } cases[] = {{&both, 8}, {&externalOnly, 4}};
    for (const Case &c : cases) {
        remote.updateCover(*c.tracks);
        remote.drainCoverQueue();
        ASSERT_TRUE(remote.cover());
        EXPECT_EQ(remote.cover()->size().width, c.width);
        EXPECT_EQ(artworkSize().width, c.width);
    }
    // A request superseded while its task runs stores nothing.
    remote.updateCover(externalOnly);
    remote.drainCoverQueue();
    uint64_t old = remote.coverTime;
    remote.updateCover({});
    remote.drainCoverQueue();
    remote.generateCover(both, old);
    EXPECT_EQ(remote.cover(), nullptr);
    // A web address is never fetched: the engine's icon shows.
    AnyArray web = {AnyValue{track(true, false, std::string("https://example.org/cover.png"))}};
    remote.updateCover(web);
    remote.drainCoverQueue();
    EXPECT_EQ(remote.cover(), nullptr);
    EXPECT_EQ(remote.coverPath, std::optional<std::string>("https://example.org/cover.png"));
}

TEST_F(NowPlaying, ThumbnailOfThePlayingFile)
{
    qov_test::TempDir dir;
    remote.path = qov_play_test::clip(dir.path, "still.png", "-f lavfi -i color=green:size=6x6 -frames:v 1");
    remote.updateCover({});
    qrb::sim::thumbnails::WaitIdle();
    ASSERT_TRUE(remote.coverThumb());
    EXPECT_EQ(artworkSize().width, 6);
    // A failing generator leaves the default icon.
    qrb::sim::thumbnails::FailRequests(true);
    remote.updateCover({});
    qrb::sim::thumbnails::WaitIdle();
    qrb::sim::thumbnails::FailRequests(false);
    EXPECT_EQ(remote.coverThumb(), nullptr);
    EXPECT_EQ(artworkSize().width, 1024);
}

}  // namespace
