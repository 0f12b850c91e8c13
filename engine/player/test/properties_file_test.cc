// The file, chapter, metadata and playlist properties: names of a URL,
// replacing the chapter list, an empty tag set, the playlist positions, and
// cutting a list text to the visible lines around the current entry.
#include <gtest/gtest.h>

#include "player/properties_list_text.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/properties_support.h"
#include "ta/ta.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

TEST(PropertiesFile, NamesOfAUrl)
{
    qov_test::TempDir dir;
    std::string made = clip(dir.path, "a b.mkv", "-f lavfi -i testsrc2=size=64x48:rate=10:duration=2 -c:v libx264");
    ASSERT_FALSE(made.empty());
    PausedPlayer p;
    ASSERT_TRUE(p.play("file://" + dir.path + "/a%20b.mkv"));
    EXPECT_EQ(p.get("filename"), "a b.mkv");
    EXPECT_EQ(p.get("filename/no-ext"), "a b");
    EXPECT_EQ(p.get("media-title"), "a b.mkv");
    int err = 0;
    p.get("filename/other", &err);
    EXPECT_EQ(err, QOV_ERROR_PROPERTY_ERROR); // not implemented
}

TEST(PropertiesFile, ChapterListKeepsTimesInsideTheFile)
{
    qov_test::TempDir dir;
    std::string file = clip(dir.path, "long.mkv", "-f lavfi -i testsrc2=size=64x48:rate=1:duration=100 -c:v libx264");
    ASSERT_FALSE(file.empty());
    PausedPlayer p;
    ASSERT_TRUE(p.play(file));
    qov_node times[3] = {{.u = {.double_ = 5}, .format = QOV_FORMAT_DOUBLE},
                         {.u = {.int64 = -1}, .format = QOV_FORMAT_INT64},
                         {.u = {.double_ = 999}, .format = QOV_FORMAT_DOUBLE}};
    char *title_key[] = {(char *)"time", (char *)"title"};
    qov_node items[3];
    qov_node_list lists[3];
    for (int n = 0; n < 3; n++) {
        static qov_node fields[3][2];
        fields[n][0] = times[n];
        fields[n][1] = {.u = {.string = (char *)"Kept"}, .format = QOV_FORMAT_STRING};
        lists[n] = {.num = 2, .values = fields[n], .keys = title_key};
        items[n] = {.u = {.list = &lists[n]}, .format = QOV_FORMAT_NODE_MAP};
    }
    qov_node_list array_list = {.num = 3, .values = items, .keys = nullptr};
    qov_node array = {.u = {.list = &array_list}, .format = QOV_FORMAT_NODE_ARRAY};
    ASSERT_EQ(qov_set_property(p.h, "chapter-list", QOV_FORMAT_NODE, &array), 0);
    EXPECT_EQ(p.get("chapter-list/count"), "1");
    EXPECT_EQ(p.get("chapter-list/0/title"), "Kept");
    double t = 0;
    EXPECT_EQ(qov_get_property(p.h, "chapter-list/0/time", QOV_FORMAT_DOUBLE, &t), 0);
    EXPECT_DOUBLE_EQ(t, 5);
    EXPECT_EQ(p.get("chapters"), "1");
    // Anything but an array changes nothing.
    int64_t five = 5;
    EXPECT_EQ(qov_set_property(p.h, "chapter-list", QOV_FORMAT_INT64, &five), QOV_ERROR_PROPERTY_ERROR);
    EXPECT_EQ(p.get("chapter-list/count"), "1");
}

struct Case {
    const char *label;
    const char *property;
    bool print;
    const char *want;
    int error;
};

const Case tag_cases[] = {
    {"no tags print as empty", "metadata", true, "(empty)", 0},
    {"a missing tag", "metadata/by-key/artist", false, nullptr, QOV_ERROR_PROPERTY_NOT_FOUND},
    {"tag list count", "metadata/list/count", false, "0", 0},
    {"no chapter", "chapter-metadata", false, nullptr, QOV_ERROR_PROPERTY_UNAVAILABLE},
    {"one entry", "playlist/count", false, "1", 0},
    {"playlist-count alias", "playlist-count", false, "1", 0},
    {"position base 0", "playlist-pos", false, "0", 0},
    {"position base 1", "playlist-pos-1", false, "1", 0},
    {"playing position", "playlist-playing-pos", false, "0", 0},
    {"current entry", "playlist/0/current", false, "yes", 0},
    {"no playlist file", "playlist-path", false, nullptr, QOV_ERROR_PROPERTY_UNAVAILABLE},
    {"one edition listed", "edition-list/count", false, "0", 0},
};

TEST(PropertiesFile, TagsAndPlaylistOfAPlainFile)
{
    qov_test::TempDir dir;
    std::string file = clip(dir.path, "bare.wav",
                            "-f lavfi -i sine=duration=2 -map_metadata -1 -fflags +bitexact -flags:a +bitexact");
    ASSERT_FALSE(file.empty());
    PausedPlayer p;
    ASSERT_TRUE(p.play(file));
    for (const Case &c : tag_cases) {
        SCOPED_TRACE(c.label);
        char *s = nullptr;
        int err = qov_get_property(p.h, c.property, c.print ? QOV_FORMAT_OSD_STRING : QOV_FORMAT_STRING, &s);
        expect_answer(err, s, c.want, c.error);
    }
}

std::string numbered_lines(int count)
{
    std::string text;
    for (int n = 0; n < count; n++)
        text += "entry " + std::to_string(n) + "\n";
    return text;
}

std::string cut(int lines, int current, int height)
{
    char *res = qv_cut_list_text("Playlist", ta_xstrdup(nullptr, numbered_lines(lines).c_str()), current, height);
    std::string s = res;
    ta_free(res);
    return s;
}

TEST(PropertiesFile, ListCuttingAroundTheCurrentEntry)
{
    // 50 entries at index 40 with 21 lines: the heading and entries 30 to 49.
    std::string want = "Playlist [41/50]:\n";
    for (int n = 30; n < 50; n++)
        want += "entry " + std::to_string(n) + (n < 49 ? "\n" : "");
    EXPECT_EQ(cut(50, 40, 21), want);
    // One line: the heading alone.
    EXPECT_EQ(cut(50, 40, 1), "Playlist [41/50]:");
    // Fewer lines than the room: all of them from the first.
    EXPECT_EQ(cut(3, 2, 21), "Playlist [3/3]:\nentry 0\nentry 1\nentry 2");
    // Near the start the window starts at the first line.
    EXPECT_EQ(cut(50, 2, 6).substr(0, 26), "Playlist [3/50]:\nentry 0\ne");
    char *empty = qv_cut_list_text("Playlist", ta_xstrdup(nullptr, ""), 0, 21);
    EXPECT_STREQ(empty, "");
    ta_free(empty);
}

} // namespace

namespace {

TEST(PropertiesFile, FilterMetadataByLabel)
{
    qov_test::TempDir dir;
    std::string file = clip(dir.path, "v.mkv", "-f lavfi -i testsrc2=size=64x48:rate=10:duration=2 -c:v libx264");
    ASSERT_FALSE(file.empty());
    PausedPlayer idle;
    ASSERT_EQ(qov_initialize(idle.h), 0);
    int err = 0;
    idle.get("vf-metadata/stats", &err);
    EXPECT_EQ(err, QOV_ERROR_PROPERTY_UNAVAILABLE);

    PausedPlayer p;
    qov_set_option_string(p.h, "vf", "@stats:lavfi=[signalstats]");
    ASSERT_TRUE(p.play(file));
    std::string ymax = p.get("vf-metadata/stats/lavfi.signalstats.YMAX", &err);
    EXPECT_EQ(err, 0);
    EXPECT_FALSE(ymax.empty());
    EXPECT_NE(p.get("vf-metadata/stats/list/count"), "0");
    p.get("vf-metadata/nolabel", &err);
    EXPECT_EQ(err, QOV_ERROR_PROPERTY_ERROR);
    p.get("af-metadata/stats", &err);
    EXPECT_EQ(err, QOV_ERROR_PROPERTY_UNAVAILABLE); // no audio
}

} // namespace
