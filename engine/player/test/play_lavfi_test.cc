// The complex filter graph changed while a file plays: the graph is rebuilt
// and wired to its tracks, the output restarts, the same text changes
// nothing, and clearing it or a failing graph leaves no graph behind.
#include <gtest/gtest.h>

#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/property_text.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

// "yes" or "no" for the first two tracks (the two audio tracks).
std::string selection(qov_handle *h)
{
    return property_text(h, "track-list/0/selected") + " " + property_text(h, "track-list/1/selected");
}

TEST(PlayClient, ComplexGraphIsRebuiltWhenItsOptionChanges)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "two.mkv",
                         "-f lavfi -i sine=frequency=880:sample_rate=8000:duration=10 -f lavfi -i "
                         "sine=frequency=440:sample_rate=8000:duration=10 -map 0 -map 1 -c:a flac");
    ASSERT_FALSE(f.empty());
    Player p(false);
    for (auto [name, value] : {std::pair{"vo", "null"}, {"ao", "null"}, {"pause", "yes"}, {"keep-open", "yes"}})
        qov_set_option_string(p.h, name, value);
    ASSERT_EQ(qov_initialize(p.h), 0);
    ASSERT_EQ(qov_request_log_messages(p.h, "v"), 0);
    const char *load[] = {"loadfile", f.c_str(), nullptr};
    ASSERT_EQ(qov_command(p.h, load), 0);
    ASSERT_NE(wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 10), nullptr);
    EXPECT_EQ(selection(p.h), "yes no");

    // The mix takes both tracks; the track that fed the audio chain is let go
    // first, and the output restarts.
    const char *mix = "[aid1] [aid2] amix [ao]";
    ASSERT_EQ(qov_set_property_string(p.h, "lavfi-complex", mix), 0);
    EXPECT_TRUE(wait_log(p.h, "deselecting track 1 for lavfi-complex option", 10));
    ASSERT_NE(wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 10), nullptr);
    EXPECT_EQ(selection(p.h), "yes yes");
    EXPECT_EQ(property_text(p.h, "lavfi-complex"), mix);

    // The same text again: nothing is rebuilt, so no restart follows.
    ASSERT_EQ(qov_set_property_string(p.h, "lavfi-complex", mix), 0);
    EXPECT_EQ(wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 1), nullptr);
    EXPECT_EQ(selection(p.h), "yes yes");

    // Cleared: the graph goes with the audio chain it alone fed.
    ASSERT_EQ(qov_set_property_string(p.h, "lavfi-complex", ""), 0);
    ASSERT_NE(wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 10), nullptr);
    EXPECT_EQ(selection(p.h), "no no");
    EXPECT_EQ(property_text(p.h, "current-tracks/audio/id"), "(unavailable)");

    // A graph with a pad no track feeds fails by name and leaves no graph;
    // the file plays on.
    ASSERT_EQ(qov_set_property_string(p.h, "lavfi-complex", "[aid1] [aid9] amix [ao]"), 0);
    EXPECT_TRUE(wait_log(p.h, "Pad aid9 is not connected to anything.", 10));
    EXPECT_EQ(selection(p.h), "no no");
    ASSERT_EQ(qov_set_property_string(p.h, "lavfi-complex", mix), 0);
    ASSERT_NE(wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 10), nullptr);
    EXPECT_EQ(selection(p.h), "yes yes");

    // The audio chain is the graph's: no track can take it over.
    ASSERT_EQ(qov_set_property_string(p.h, "aid", "2"), 0);
    EXPECT_TRUE(wait_log(p.h, "Can't switch away from complex filter output.", 10));
    EXPECT_EQ(selection(p.h), "yes yes");
}

} // namespace
