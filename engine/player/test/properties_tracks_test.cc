// The track properties: track-list items against ffprobe's view of the
// streams, the selected-track paths of current-tracks, reads of one key of a
// map against the whole map, cycling the subtitle
// selection past a track the other slot holds, and cycled choices that stay
// through later option changes.
#include <gtest/gtest.h>
#include <string.h>

#include "misc/node.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/properties_support.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

// ffprobe's value of one entry of the stream with the index.
std::string probe(const std::string &file, int index, const std::string &entry)
{
    bool tag = entry.rfind("tags=", 0) == 0;
    std::string what = tag ? "stream_" + entry : "stream=" + entry;
    qrb_test::ProcessResult r = qrb_test::run_shell("ffprobe -v error -select_streams " + std::to_string(index) +
                                                    " -show_entries " + what + " -of default=nw=1:nk=1 '" +
                                                    file + "'");
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string two_tracks(const std::string &dir)
{
    return clip(dir, "tracks.mkv",
                "-f lavfi -i testsrc2=size=80x60:rate=10:duration=2 -f lavfi -i "
                "sine=sample_rate=22050:duration=2 -ac 2 -c:v libx264 -c:a flac -metadata:s:a:0 language=fin "
                "-metadata:s:a:0 title=Tone -metadata:s:v:0 title=Pattern");
}

TEST(PropertiesTracks, ItemsMatchFfprobe)
{
    qov_test::TempDir dir;
    std::string file = two_tracks(dir.path);
    ASSERT_FALSE(file.empty());
    PausedPlayer p;
    ASSERT_TRUE(p.play(file));
    ASSERT_EQ(p.get("track-list/count"), "2");
    struct Field {
        const char *item, *probe_entry;
        int index;
    };
    const Field fields[] = {
        {"track-list/0/codec", "codec_name", 0},       {"track-list/0/demux-w", "width", 0},
        {"track-list/0/demux-h", "height", 0},         {"track-list/0/title", "tags=title", 0},
        {"track-list/1/codec", "codec_name", 1},       {"track-list/1/demux-channel-count", "channels", 1},
        {"track-list/1/demux-samplerate", "sample_rate", 1}, {"track-list/1/lang", "tags=language", 1},
        {"track-list/1/title", "tags=title", 1},       {"track-list/1/ff-index", "index", 1},
    };
    for (const Field &f : fields)
        EXPECT_EQ(p.get(f.item), probe(file, f.index, f.probe_entry)) << f.item;
    EXPECT_EQ(p.get("track-list/0/type"), "video");
    EXPECT_EQ(p.get("track-list/1/selected"), "yes");
    EXPECT_EQ(p.get("current-tracks/audio/lang"), "fin");
    EXPECT_EQ(p.get("audio-codec-name"), "flac");
    EXPECT_EQ(p.get("video-format"), "h264");
    int err = 0;
    p.get("current-tracks/sub2", &err);
    EXPECT_EQ(err, QOV_ERROR_PROPERTY_UNAVAILABLE);
    p.get("current-tracks/subtitle", &err);
    EXPECT_EQ(err, QOV_ERROR_PROPERTY_NOT_FOUND);
    p.get("track-list/0/src-id", &err);
    EXPECT_EQ(err, 0);
}

// A key read builds only that field: every field of the whole map must read
// the same through "name/key", in the same format, and a key the map lacks
// stays unknown.
TEST(PropertiesTracks, KeyReadsMatchTheWholeMap)
{
    qov_test::TempDir dir;
    std::string file = two_tracks(dir.path);
    ASSERT_FALSE(file.empty());
    PausedPlayer p;
    ASSERT_TRUE(p.play(file));
    const char *maps[] = {"video-params", "video-out-params", "video-dec-params", "audio-params",
                          "audio-out-params", "track-list/0", "track-list/1", "current-tracks/audio",
                          "osd-dimensions"};
    for (const char *name : maps) {
        qov_node whole = {};
        ASSERT_EQ(qov_get_property(p.h, name, QOV_FORMAT_NODE, &whole), 0) << name;
        ASSERT_EQ(whole.format, QOV_FORMAT_NODE_MAP) << name;
        ASSERT_GT(whole.u.list->num, 1) << name;
        for (int n = 0; n < whole.u.list->num; n++) {
            // A track's tags are read by their own paths ("metadata/KEY").
            if (strcmp(whole.u.list->keys[n], "metadata") == 0)
                continue;
            std::string path = std::string(name) + "/" + whole.u.list->keys[n];
            qov_node one = {};
            ASSERT_EQ(qov_get_property(p.h, path.c_str(), QOV_FORMAT_NODE, &one), 0) << path;
            EXPECT_TRUE(equal_qov_node(&one, &whole.u.list->values[n])) << path;
            qov_free_node_contents(&one);
        }
        qov_free_node_contents(&whole);
        qov_node none = {};
        std::string missing = std::string(name) + "/no-such-field";
        EXPECT_EQ(qov_get_property(p.h, missing.c_str(), QOV_FORMAT_NODE, &none), QOV_ERROR_PROPERTY_NOT_FOUND)
            << missing;
    }
    EXPECT_EQ(p.get("width"), p.get("video-params/w"));
    EXPECT_EQ(p.get("audio-codec"), p.get("track-list/1/codec-desc"));
}

TEST(PropertiesTracks, SubtitleCyclingSkipsTheSecondarySelection)
{
    qov_test::TempDir dir;
    std::string video = clip(dir.path, "v.mp4", "-f lavfi -i testsrc2=size=64x48:rate=10:duration=4 -c:v libx264");
    ASSERT_FALSE(video.empty());
    for (const char *name : {"one", "two"})
        write_file(dir.path + "/" + name + ".srt", std::string("1\n00:00:00,000 --> 00:00:04,000\n") + name + "\n\n");
    PausedPlayer p;
    std::string subs = dir.path + "/one.srt:" + dir.path + "/two.srt";
    qov_set_option_string(p.h, "sub-files", subs.c_str());
    qov_set_option_string(p.h, "sid", "no");
    qov_set_option_string(p.h, "secondary-sid", "2");
    ASSERT_TRUE(p.play(video));
    EXPECT_EQ(p.get("secondary-sid"), "2");
    EXPECT_EQ(p.get("sid"), "no");
    const char *want[] = {"1", "no", "1"};
    for (const char *w : want) {
        EXPECT_EQ(property_switch(p.h, "sid", 1), 0);
        EXPECT_EQ(p.get("sid"), w);
    }
    EXPECT_EQ(p.get("current-tracks/sub2/id"), "2");
}

// A track chosen by cycling is stored as the option's value: a later change
// of another option (which refreshes the player's option cache) keeps it.
TEST(PropertiesTracks, CycledChoiceSurvivesOtherOptionChanges)
{
    qov_test::TempDir dir;
    std::string file = clip(dir.path, "two-audio.mkv",
                            "-f lavfi -i testsrc2=size=64x48:rate=10:duration=4 -f lavfi -i sine=frequency=440:duration=4 "
                            "-f lavfi -i sine=frequency=880:duration=4 -map 0 -map 1 -map 2 -c:v libx264 -c:a flac");
    ASSERT_FALSE(file.empty());
    write_file(dir.path + "/one.srt", "1\n00:00:00,000 --> 00:00:04,000\none\n\n");
    PausedPlayer p;
    qov_set_option_string(p.h, "sub-files", (dir.path + "/one.srt").c_str());
    qov_set_option_string(p.h, "sid", "no");
    ASSERT_TRUE(p.play(file));
    const struct {
        const char *command, *property, *chosen;
    } cases[] = {{"cycle audio", "aid", "2"}, {"cycle sub", "sid", "1"}};
    for (const auto &c : cases) {
        ASSERT_EQ(qov_command_string(p.h, c.command), 0) << c.command;
        EXPECT_EQ(p.get(c.property), c.chosen) << c.command;
        // A client's property write, then a command's (the key O).
        ASSERT_EQ(qov_set_property_string(p.h, "volume", "80"), 0);
        EXPECT_EQ(p.get(c.property), c.chosen) << c.command << ", then volume 80";
        ASSERT_EQ(qov_command_string(p.h, "cycle-values osd-level 3 1"), 0);
        EXPECT_EQ(p.get(c.property), c.chosen) << c.command << ", then cycling osd-level";
    }
}

} // namespace
