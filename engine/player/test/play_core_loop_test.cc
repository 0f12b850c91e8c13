// The core loop as clients see it: tick events while playback is paused, a
// held key repeating without any other wakeup, the clipboard monitor, the
// command messages that show on the OSD, and the chain status names.
#include <gtest/gtest.h>

#include <sim/pasteboard.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "osdep/timer.h"
#include "player/client.h"
#include "player/core.h"
#include "player/play.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

// Initialises the player with the null outputs and the options, and starts
// the file; false when its playback did not start.
bool start_file(Player &p, const std::string &file, std::vector<std::pair<const char *, const char *>> opts = {})
{
    qov_set_option_string(p.h, "vo", "null");
    qov_set_option_string(p.h, "ao", "null");
    for (auto [name, value] : opts)
        qov_set_option_string(p.h, name, value);
    const char *load[] = {"loadfile", file.c_str(), nullptr};
    return qov_initialize(p.h) == 0 && qov_command(p.h, load) == 0 && wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART);
}

// Counts the events of the id that arrive within the seconds.
int count_events(qov_handle *h, qov_event_id id, double seconds)
{
    int n = 0;
    double end = qv_time_sec() + seconds;
    for (double left = seconds; left > 0; left = end - qv_time_sec())
        n += qov_wait_event(h, left)->event_id == id;
    return n;
}

TEST(CoreLoop, PausedPlaybackTicksOnTheIterationsThatRun)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    ASSERT_FALSE(f.empty());
    Player p(false);
    ASSERT_TRUE(start_file(p, f, {{"pause", "yes"}}));
    ASSERT_EQ(qov_request_event(p.h, QOV_EVENT_TICK, 1), 0);
    // Each queued command makes the paused core run an iteration.
    int ticks = 0;
    for (int n = 0; n < 15; n++) {
        const char *cmd[] = {"show-text", "x", nullptr};
        ASSERT_EQ(qov_command_async(p.h, 0, cmd), 0);
        ticks += count_events(p.h, QOV_EVENT_TICK, 0.1);
    }
    EXPECT_GE(ticks, 5);
    EXPECT_LE(ticks, 15 * 3) << "ticks are at least 0.05 s apart";
}

// Holds the key bound to a client message for the seconds with the options;
// the messages counted, and the seconds that really passed.
int held_key_messages(const char *delay, const char *rate, double seconds, double *elapsed)
{
    Player p(false);
    qov_set_option_string(p.h, "idle", "yes");
    qov_set_option_string(p.h, "input-ar-delay", delay);
    qov_set_option_string(p.h, "input-ar-rate", rate);
    if (qov_initialize(p.h) != 0)
        return -1;
    const char *bind[] = {"keybind", "x", "repeatable script-message held", nullptr};
    const char *down[] = {"keydown", "x", nullptr};
    if (qov_command(p.h, bind) != 0)
        return -1;
    double start = qv_time_sec();
    if (qov_command(p.h, down) != 0)
        return -1;
    int n = count_events(p.h, QOV_EVENT_CLIENT_MESSAGE, seconds);
    *elapsed = qv_time_sec() - start;
    const char *up[] = {"keyup", "x", nullptr};
    qov_command(p.h, up);
    return n;
}

TEST(CoreLoop, HeldKeyRepeatsAtTheAutoRepeatDelayAndRate)
{
    struct Case {
        const char *delay, *rate;
        double seconds;
        int at_least;
    } cases[] = {{"200", "20", 1.5, 10}, {"200", "4", 1.5, 2}, {"1000", "20", 0.6, 1}};
    for (const Case &c : cases) {
        double elapsed = 0;
        int n = held_key_messages(c.delay, c.rate, c.seconds, &elapsed);
        EXPECT_GE(n, c.at_least) << c.delay << " " << c.rate;
        // The press itself, then at most one repeat per period after the delay
        // (and one more for rounding).
        double repeating = elapsed - atof(c.delay) / 1000;
        int at_most = 1 + (repeating > 0 ? (int)(repeating * atof(c.rate)) + 2 : 0);
        EXPECT_LE(n, at_most) << c.delay << " " << c.rate;
    }
}

// Whether an observer of the clipboard text hears of another application's
// copy while a file plays.
bool clipboard_change_heard(const char *monitor, const std::string &file)
{
    qrb::sim::pasteboard::Reset();
    Player p(false);
    if (!start_file(p, file, {{"clipboard-monitor", monitor}}))
        return false;
    qov_observe_property(p.h, 1, "clipboard/text", QOV_FORMAT_STRING);
    count_events(p.h, QOV_EVENT_NONE, 0.3); // the observation's first value
    qrb::sim::pasteboard::PutText("copied elsewhere");
    double end = qv_time_sec() + 5;
    for (double left = 5; left > 0; left = end - qv_time_sec()) {
        qov_event *ev = qov_wait_event(p.h, left);
        if (ev->event_id != QOV_EVENT_PROPERTY_CHANGE)
            continue;
        auto *prop = (qov_event_property *)ev->data;
        if (prop->format == QOV_FORMAT_STRING && strcmp(*(char **)prop->data, "copied elsewhere") == 0)
            return true;
    }
    return false;
}

TEST(CoreLoop, ClipboardMonitorPostsChangesOfThePasteboard)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "tone.wav", "-f lavfi -i sine=frequency=440:duration=20");
    ASSERT_FALSE(f.empty());
    EXPECT_TRUE(clipboard_change_heard("yes", f));
    EXPECT_FALSE(clipboard_change_heard("no", f));
    qrb::sim::pasteboard::Reset();
}

// The OSD message once one starting with prefix shows (or after 5 s).
std::string osd_message(qov_handle *h, const std::string &prefix)
{
    QVContext *q = qv_client_get_core(h);
    std::string text;
    for (int tries = 0; tries < 250 && text.rfind(prefix, 0) != 0; tries++) {
        usleep(20000);
        qv_core_lock(q);
        text = q->osd_msg_text ? q->osd_msg_text : "";
        qv_core_unlock(q);
    }
    return text;
}

TEST(CoreLoop, CommandMessagesShowOnTheOsd)
{
    qov_test::TempDir dir;
    std::string video = av_mp4(dir.path);
    std::string audio = clip(dir.path, "tone.wav", "-f lavfi -i sine=frequency=440:duration=5");
    ASSERT_FALSE(video.empty() || audio.empty());
    struct Case {
        const std::string &file;
        std::string command, shown;
    } cases[] = {
        {video, "screenshot", "Screenshot: '" + dir.path + "/shots/"},
        {audio, "screenshot", "Taking screenshot failed."},
        {video, "dump-cache 0 1 " + dir.path + "/dump.mkv", "Cache dumping"},
    };
    for (const Case &c : cases) {
        Player p(false);
        std::string shots = dir.path + "/shots";
        ASSERT_TRUE(start_file(p, c.file, {{"pause", "yes"}, {"screenshot-directory", shots.c_str()}}));
        qov_command_string(p.h, c.command.c_str());
        EXPECT_EQ(osd_message(p.h, c.shown).rfind(c.shown, 0), 0u) << c.command;
    }
}

TEST(CoreLoop, ChainStatusNames)
{
    const char *names[] = {"syncing", "ready", "playing", "draining", "eof"};
    for (int n = 0; n < 5; n++)
        EXPECT_STREQ(chain_status_name(n), names[n]);
    EXPECT_STREQ(chain_status_name(5), "bug");
    EXPECT_STREQ(chain_status_name(-1), "bug");
}

} // namespace
