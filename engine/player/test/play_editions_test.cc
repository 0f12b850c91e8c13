// A Matroska file with two editions (the ffmpeg tool writes only one), built
// around PCM samples the tool makes: the editions list, the chapters of the
// chosen edition, and choosing the other edition while the file plays.
#include <gtest/gtest.h>

#include "demux/test/mkv_builder.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/property_text.h"

using namespace qov_client_test;
using namespace qov_play_test;
using namespace qov_test;

namespace {

struct Chapter {
    double start;
    const char *title;
};

Bytes edition(uint64_t uid, bool is_default, const std::vector<Chapter> &chapters)
{
    Bytes body = el_uint(0x45BC, uid) + el_uint(0x45DB, is_default ? 1 : 0);
    for (size_t n = 0; n < chapters.size(); n++)
        body += el(0xB6, el_uint(0x73C4, uid * 10 + n) + el_uint(0x91, (uint64_t)(chapters[n].start * 1e9)) +
                             el(0x80, el_str(0x85, chapters[n].title)));
    return el(0x45B9, body);
}

// A title tag aimed at an edition.
Bytes edition_title(uint64_t uid, const char *title)
{
    return el(0x7373, el(0x63C0, el_uint(0x63C9, uid)) + el(0x67C8, el_str(0x45A3, "TITLE") + el_str(0x4487, title)));
}

// 8 kHz mono 16-bit PCM in clusters of one second, blocks of 100 ms.
Bytes pcm_clusters(const std::string &samples)
{
    const size_t block = 1600;
    Bytes res;
    for (size_t second = 0; second * 16000 < samples.size(); second++) {
        Bytes blocks;
        for (size_t n = 0; n < 10 && second * 16000 + n * block < samples.size(); n++)
            blocks += simple_block(1, (int16_t)(n * 100), true, 0, {samples.substr(second * 16000 + n * block, block)});
        res += cluster(second * 1000, blocks);
    }
    return res;
}

std::string two_edition_file(const std::string &dir)
{
    std::string raw = dir + "/tone.raw";
    if (qrb_test::ffmpeg_line("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=3 -ac 1 -f s16le '" + raw + "'").status != 0)
        return "";
    std::string samples = qrb_test::read_file(raw);
    TrackSpec pcm;
    pcm.type = 2;
    pcm.codec = "A_PCM/INT/LIT";
    pcm.extra = el(0xE1, el_float(0xB5, 8000) + el_uint(0x9F, 1) + el_uint(0x6264, 16));
    Bytes chapters = el(0x1043A770, edition(11, true, {{0, "Opening"}, {1.5, "Middle"}}) +
                                        edition(22, false, {{0, "Other"}}));
    Bytes tags = el(0x1254C367, edition_title(11, "Main cut") + edition_title(22, "Director's cut"));
    Bytes file = mkv_file(el(0x1549A966, info(3000)) + el(0x1654AE6B, track_entry(pcm)) + chapters + tags +
                          pcm_clusters(samples));
    std::string path = dir + "/editions.mkv";
    write_file(path, file);
    return path;
}

TEST(PlayClient, EditionsAreListedAndChoosingOneReloadsTheFile)
{
    qov_test::TempDir dir;
    std::string f = two_edition_file(dir.path);
    ASSERT_FALSE(f.empty());
    Player p(false);
    for (auto [name, value] : {std::pair{"vo", "null"}, {"ao", "null"}, {"pause", "yes"}, {"keep-open", "yes"}})
        qov_set_option_string(p.h, name, value);
    ASSERT_EQ(qov_initialize(p.h), 0);
    const char *load[] = {"loadfile", f.c_str(), nullptr};
    ASSERT_EQ(qov_command(p.h, load), 0);
    ASSERT_NE(wait_for(p.h, QOV_EVENT_FILE_LOADED, 10), nullptr);

    const std::pair<const char *, const char *> first[] = {
        {"edition-list/count", "2"},
        {"edition-list/0/id", "0"},
        {"edition-list/0/title", "Main cut"},
        {"edition-list/0/default", "yes"},
        {"edition-list/1/id", "1"},
        {"edition-list/1/title", "Director's cut"},
        {"edition-list/1/default", "no"},
        {"editions", "2"},
        {"current-edition", "0"},
        {"chapter-list/count", "2"},
        {"chapter-list/1/title", "Middle"},
    };
    for (auto [name, want] : first)
        EXPECT_EQ(property_text(p.h, name), want) << name;
    std::string shown = property_text(p.h, "edition-list", QOV_FORMAT_OSD_STRING);
    EXPECT_NE(shown.find("0: 'Main cut'"), std::string::npos) << shown;
    EXPECT_NE(shown.find("1: 'Director's cut'"), std::string::npos) << shown;
    EXPECT_EQ(property_text(p.h, "edition", QOV_FORMAT_OSD_STRING), "Main cut");

    // The other edition: the entry is loaded again with its chapters.
    ASSERT_EQ(qov_set_property_string(p.h, "edition", "1"), 0);
    ASSERT_NE(wait_for(p.h, QOV_EVENT_END_FILE, 10), nullptr);
    ASSERT_NE(wait_for(p.h, QOV_EVENT_FILE_LOADED, 10), nullptr);
    const std::pair<const char *, const char *> second[] = {
        {"current-edition", "1"},
        {"chapter-list/count", "1"},
        {"chapter-list/0/title", "Other"},
        {"edition-list/count", "2"},
    };
    for (auto [name, want] : second)
        EXPECT_EQ(property_text(p.h, name), want) << name;
    EXPECT_EQ(property_text(p.h, "edition", QOV_FORMAT_OSD_STRING), "Director's cut");
}

} // namespace
