// The player's start and its play cycle as the program and a client see
// them: what initialisation does with help requests, a window asked for at
// once and the configuration files, and how an entry reached by stepping
// back behaves once it loaded.
#include <gtest/gtest.h>

#include "player/test/client_support.h"
#include "player/test/play_support.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

bool has(const std::string &text, const std::string &needle)
{
    return text.find(needle) != std::string::npos;
}

TEST(PlayerStartup, InitialisationRequestsEndOrFailTheProgram)
{
    qov_test::TempDir dir;
    std::string tone = clip(dir.path, "a.wav", "-f lavfi -i sine=frequency=440:duration=1");
    ASSERT_FALSE(tone.empty());
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *want;  // in the output
        bool played;       // the file's end was reached
    } cases[] = {
        // The device list instead of playing.
        {{tone, "--ao=null", "--audio-device=help"}, 0, "List of detected audio devices:", false},
        // The window opens at initialisation: one that cannot is fatal,
        // although the file has no video.
        {{tone, "--ao=null", "--vo=libqov", "--force-window=immediate"}, 1, "Exiting... (Fatal error)", false},
        {{tone, "--ao=null", "--vo=null", "--force-window=immediate"}, 0, "Exiting... (End of file)", true},
    };
    for (const Case &c : cases) {
        qov_test::ProcessResult r = qov(c.args);
        std::string all = r.out + r.err;
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << all;
        EXPECT_TRUE(has(all, c.want)) << c.args.back() << "\n" << all;
        EXPECT_EQ(has(all, "Exiting... (End of file)"), c.played) << c.args.back() << "\n" << all;
    }
}

TEST(PlayerStartup, CommandLineIsLoggedBeforeTheConfigurationIsRead)
{
    qov_test::TempDir dir;
    std::string tone = clip(dir.path, "a.wav", "-f lavfi -i sine=frequency=440:duration=0.2");
    ASSERT_FALSE(tone.empty());
    write_file(dir.path + "/qov.conf", "volume=50\n");
    qov_test::ProcessResult r = qov({"--config-dir=" + dir.path, tone, "--ao=null", "-v"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string all = r.out + r.err;
    size_t args = all.find("Command line options:"), version = all.find("libplacebo version:"),
           config = all.find("Reading config file " + dir.path + "/qov.conf");
    ASSERT_NE(args, std::string::npos) << all;
    ASSERT_NE(config, std::string::npos) << all;
    EXPECT_LT(args, version) << all;
    EXPECT_LT(version, config) << all;
}

struct StartEnd {
    std::vector<int64_t> starts;
    std::vector<qov_event_end_file> ends;
};

// The start-file ids and end-file payloads until the n-th end-file.
void collect(qov_handle *h, int n, StartEnd *out)
{
    while (n > 0) {
        qov_event *ev = qov_wait_event(h, 20);
        if (ev->event_id == QOV_EVENT_NONE)
            return;
        if (ev->event_id == QOV_EVENT_START_FILE)
            out->starts.push_back(((qov_event_start_file *)ev->data)->playlist_entry_id);
        if (ev->event_id == QOV_EVENT_END_FILE) {
            out->ends.push_back(*(qov_event_end_file *)ev->data);
            n--;
        }
    }
}

TEST(PlayerStartup, EntryReachedBackwardsThatLoadedEndsWithoutSteppingBackFurther)
{
    qov_test::TempDir dir;
    std::string tone = clip(dir.path, "a.wav", "-f lavfi -i sine=frequency=440:duration=1");
    ASSERT_FALSE(tone.empty());
    Player p(false);
    qov_set_option_string(p.h, "vo", "null");
    qov_set_option_string(p.h, "ao", "null");
    ASSERT_EQ(qov_initialize(p.h), 0);
    // Idle first, so that the entries are added to a playlist the player
    // has already looked at and nothing but "append-play" starts one.
    ASSERT_NE(wait_for(p.h, QOV_EVENT_IDLE, 20), nullptr);
    // First, a middle entry that loads and then plays nothing (it starts
    // after its end), and a last one that stays open; that one plays.
    const char *first[] = {"loadfile", tone.c_str(), "append", nullptr};
    const char *middle[] = {"loadfile", tone.c_str(), "append", "-1", "start=30", nullptr};
    const char *last[] = {"loadfile", tone.c_str(), "append-play", "-1", "keep-open=yes", nullptr};
    ASSERT_EQ(qov_command(p.h, first), 0);
    ASSERT_EQ(qov_command(p.h, middle), 0);
    ASSERT_EQ(qov_command(p.h, last), 0);
    ASSERT_NE(wait_for(p.h, QOV_EVENT_FILE_LOADED, 20), nullptr);
    const char *prev[] = {"playlist-prev", nullptr};
    ASSERT_EQ(qov_command(p.h, prev), 0);
    // The last entry stops, the middle one loads and ends with nothing
    // played; the player goes on forward to the last entry, not back to the
    // first.
    StartEnd se;
    collect(p.h, 2, &se);
    ASSERT_EQ(se.ends.size(), 2u);
    EXPECT_EQ(se.ends[0].reason, QOV_END_FILE_REASON_STOP);
    EXPECT_EQ(se.ends[1].reason, QOV_END_FILE_REASON_ERROR);
    EXPECT_EQ(se.ends[1].error, QOV_ERROR_NOTHING_TO_PLAY);
    qov_event *next = wait_for(p.h, QOV_EVENT_START_FILE, 20);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(((qov_event_start_file *)next->data)->playlist_entry_id, se.ends[0].playlist_entry_id);
}

}  // namespace
