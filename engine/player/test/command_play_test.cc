// Commands on a playing player as a client sends them: seeking and
// reverting, playlist steps and edits, track commands, the A-B loop and
// dropping buffers, and track choices set as options. What happened is read
// from the player's log and options.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "player/test/client_support.h"
#include "player/test/play_support.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

// A player on the null audio output whose log reaches the test.
struct LogPlayer : Player {
    explicit LogPlayer(bool pause = true) : Player(false)
    {
        qov_set_option_string(h, "vo", "null");
        qov_set_option_string(h, "ao", "null");
        qov_set_option_string(h, "idle", "yes");
        qov_set_option_string(h, "pause", pause ? "yes" : "no");
        qov_initialize(h);
        qov_request_log_messages(h, "v");
    }
    std::string seen; // every log line read so far, for failure reports
    int cmd(std::vector<const char *> args)
    {
        args.push_back(nullptr);
        return qov_command(h, args.data());
    }
    // The text of the next log line containing the needle, or "".
    std::string log_line(const char *needle, double timeout = 10)
    {
        for (;;) {
            qov_event *ev = qov_wait_event(h, timeout);
            if (ev->event_id == QOV_EVENT_NONE)
                return "";
            if (ev->event_id == QOV_EVENT_LOG_MESSAGE) {
                const char *text = ((qov_event_log_message *)ev->data)->text;
                seen += text;
                if (strstr(text, needle))
                    return text;
            }
        }
    }
    // The position a restart completed at, or -1.
    double restart_at(double timeout = 10)
    {
        std::string line = log_line("playback restart complete @ ", timeout);
        size_t at = line.find('@');
        return at == std::string::npos ? -1 : atof(line.c_str() + at + 1);
    }
    std::string prop(const char *name)
    {
        char *s = qov_get_property_string(h, name);
        std::string r = s ? s : "<none>";
        qov_free(s);
        return r;
    }
};

std::string wav(const std::string &dir, const std::string &name, double seconds)
{
    return clip(dir, name, "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds));
}

void write_srt(const std::string &path)
{
    write_file(path, "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n2\n00:00:03,000 --> 00:00:04,000\nsecond\n");
}

// Plays a tone of the length in a fresh directory, paused at its start;
// false when the clip could not be made or the start never came.
struct Playing {
    qov_test::TempDir dir;
    LogPlayer p;
    bool start(double seconds)
    {
        std::string f = wav(dir.path, "a.wav", seconds);
        return !f.empty() && p.cmd({"loadfile", f.c_str()}) == 0 && p.restart_at() >= 0;
    }
};

TEST(CommandPlay, SeekAndRevertSeek)
{
    qov_test::TempDir dir;
    std::string f = wav(dir.path, "long.wav", 60);
    ASSERT_FALSE(f.empty());
    LogPlayer p;
    ASSERT_EQ(p.cmd({"loadfile", f.c_str()}), 0);
    ASSERT_NEAR(p.restart_at(), 0, 0.1);
    struct Step {
        std::vector<const char *> command;
        double at; // where the seek lands; -1 when the command seeks nowhere
    } steps[] = {
        {{"seek", "-10", "absolute"}, 50},
        {{"revert-seek"}, 0},
        {{"revert-seek"}, 50},
        {{"revert-seek", "mark-permanent"}, -1},
        {{"seek", "10", "absolute"}, 10},
        {{"revert-seek"}, 50},
        {{"seek", "20", "absolute"}, 20},
        {{"revert-seek"}, 50},
        {{"seek", "50", "absolute-percent"}, 30},
        {{"seek", "-5", "relative"}, 25},
    };
    for (const Step &s : steps) {
        ASSERT_EQ(p.cmd(s.command), 0) << s.command[0];
        if (s.at >= 0) {
            EXPECT_NEAR(p.restart_at(), s.at, 0.5) << s.command[0] << " " << s.command.size();
        }
    }
}

TEST(CommandPlay, PlaylistNextOnTheLastEntry)
{
    Playing play;
    ASSERT_TRUE(play.start(5));
    LogPlayer &p = play.p;
    EXPECT_EQ(p.cmd({"playlist-next"}), QOV_ERROR_COMMAND);
    ASSERT_EQ(p.cmd({"seek", "1", "absolute"}), 0) << "still playing";
    EXPECT_NEAR(p.restart_at(), 1, 0.5);
    EXPECT_EQ(p.cmd({"playlist-next", "force"}), 0);
    EXPECT_NE(wait_for(p.h, QOV_EVENT_END_FILE), nullptr);
    EXPECT_NE(wait_for(p.h, QOV_EVENT_IDLE), nullptr);
}

TEST(CommandPlay, PlaylistEditsWhileIdle)
{
    qov_test::TempDir dir;
    std::string a = wav(dir.path, "a.wav", 1), b = wav(dir.path, "b.wav", 1), c = wav(dir.path, "c.wav", 1);
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    LogPlayer p;
    // The list is prepared for playing before the player goes idle.
    ASSERT_NE(wait_for(p.h, QOV_EVENT_IDLE), nullptr);
    EXPECT_EQ(p.cmd({"playlist-remove", "current"}), QOV_ERROR_COMMAND) << "no current entry while idle";
    for (const std::string *f : {&a, &b, &c})
        ASSERT_EQ(p.cmd({"loadfile", f->c_str(), "append"}), 0);
    EXPECT_EQ(p.cmd({"playlist-remove", "7"}), QOV_ERROR_COMMAND);
    EXPECT_EQ(p.cmd({"playlist-move", "5", "0"}), QOV_ERROR_COMMAND);
    ASSERT_EQ(p.cmd({"playlist-move", "2", "0"}), 0);
    ASSERT_EQ(p.cmd({"playlist-remove", "1"}), 0);
    // Now c, b: playing index 1 plays b.
    ASSERT_EQ(p.cmd({"playlist-play-index", "1"}), 0);
    EXPECT_NE(p.log_line("b.wav"), "") << p.seen;
    ASSERT_EQ(p.cmd({"playlist-play-index", "0"}), 0);
    EXPECT_NE(p.log_line("c.wav"), "");
}

TEST(CommandPlay, TrackCommands)
{
    qov_test::TempDir dir;
    std::string f = wav(dir.path, "a.wav", 10);
    ASSERT_FALSE(f.empty());
    std::string s1 = dir.path + "/one.srt", s2 = dir.path + "/two.srt";
    write_srt(s1);
    write_srt(s2);
    {
        LogPlayer idle;
        EXPECT_EQ(idle.cmd({"sub-reload"}), QOV_ERROR_COMMAND);
        EXPECT_NE(idle.log_line("Cannot reload while not initialized."), "");
        EXPECT_EQ(idle.cmd({"sub-add", s1.c_str()}), QOV_ERROR_COMMAND) << "nothing is playing";
    }
    LogPlayer p;
    ASSERT_EQ(p.cmd({"loadfile", f.c_str()}), 0);
    ASSERT_GE(p.restart_at(), 0);
    struct Step {
        std::vector<const char *> command;
        int result;
        const char *log; // a line the command prints, or null
    } steps[] = {
        {{"sub-add", s1.c_str()}, 0, "\xe2\x97\x8f Subs   --sid=1"},
        {{"set", "sid", "no"}, 0, "\xe2\x97\x8b Subs   --sid=1"},
        {{"sub-add", s1.c_str(), "cached"}, 0, "\xe2\x97\x8f Subs   --sid=1"},
        {{"sub-remove", "2"}, QOV_ERROR_COMMAND, nullptr}, // the cached add loaded nothing
        {{"sub-add", s2.c_str(), "auto"}, 0, "\xe2\x97\x8b Subs   --sid=2"},
        {{"set", "sid", "no"}, 0, nullptr},
        {{"set", "sid", "auto"}, 0, "Track switched:"},
        {{"sub-remove", "2"}, 0, "Track removed:"},
        {{"sub-remove", "2"}, QOV_ERROR_COMMAND, nullptr},
        {{"sub-reload", "1"}, 0, "Reloaded:"},
        {{"sub-reload", "9"}, QOV_ERROR_COMMAND, nullptr},
        {{"audio-remove", "1"}, QOV_ERROR_COMMAND, nullptr},
        {{"sub-add", "/no/such/file.srt"}, QOV_ERROR_COMMAND, nullptr},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(p.cmd(s.command), s.result) << s.command[0] << " " << s.command[1];
        if (s.log) {
            EXPECT_NE(p.log_line(s.log), "") << s.command[0] << " " << s.command[1];
        }
    }
}

TEST(CommandPlay, AbLoopAndDropBuffers)
{
    Playing play;
    ASSERT_TRUE(play.start(30));
    LogPlayer &p = play.p;
    ASSERT_EQ(p.cmd({"seek", "10", "absolute"}), 0);
    ASSERT_NEAR(p.restart_at(), 10, 0.5);
    ASSERT_EQ(p.cmd({"ab-loop"}), 0);
    EXPECT_NEAR(atof(p.prop("ab-loop-a").c_str()), 10, 0.5);
    EXPECT_EQ(p.prop("ab-loop-b"), "no");
    ASSERT_EQ(p.cmd({"seek", "20", "absolute"}), 0);
    ASSERT_NEAR(p.restart_at(), 20, 0.5);
    ASSERT_EQ(p.cmd({"ab-loop"}), 0);
    EXPECT_NEAR(atof(p.prop("ab-loop-b").c_str()), 20, 0.5);
    ASSERT_EQ(p.cmd({"ab-loop"}), 0);
    EXPECT_EQ(p.prop("ab-loop-a"), "no");
    EXPECT_EQ(p.prop("ab-loop-b"), "no");

    ASSERT_EQ(p.cmd({"seek", "28", "absolute"}), 0);
    ASSERT_NEAR(p.restart_at(), 28, 0.5);
    EXPECT_EQ(p.cmd({"drop-buffers"}), 0);
    ASSERT_EQ(p.cmd({"set", "pause", "no"}), 0);
    qov_event *ev = wait_for(p.h, QOV_EVENT_END_FILE, 20);
    ASSERT_NE(ev, nullptr) << "playback goes on to the end";
    EXPECT_EQ(((qov_event_end_file *)ev->data)->reason, QOV_END_FILE_REASON_EOF);
}

}  // namespace
