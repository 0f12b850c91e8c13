// What shows over video: the seek bar of a seek with its marks at the
// chapter starts, or at the A-B loop points once a loop is set; and where
// show-text goes, over video or to the terminal. Read from the player's OSD
// state under the core lock while a real file plays paused.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "player/client.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

// 4 s of video with chapters starting at 0 s and 1 s.
std::string chaptered_mkv(const std::string &dir)
{
    std::string meta = dir + "/chapters.txt";
    write_file(meta, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=one\n"
                     "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=4000\ntitle=two\n");
    std::string out = dir + "/c.mkv";
    if (qrb_test::ffmpeg_line("-f lavfi -i testsrc2=size=160x96:rate=25:duration=4 -i '" + meta +
                              "' -map 0 -map_metadata 1 -map_chapters 1 -c:v libx264 -g 10 '" + out + "'")
            .status != 0)
        return "";
    return out;
}

// Starts the file paused on the null outputs with the extra options; false
// when the playback did not start.
bool start_paused(Player &p, const std::string &file, const char *name = nullptr, const char *value = nullptr)
{
    qov_set_option_string(p.h, "vo", "null");
    qov_set_option_string(p.h, "ao", "null");
    qov_set_option_string(p.h, "pause", "yes");
    if (name)
        qov_set_option_string(p.h, name, value);
    const char *load[] = {"loadfile", file.c_str(), nullptr};
    return qov_initialize(p.h) == 0 && qov_command(p.h, load) == 0 && wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART);
}

// Calls read with the player context under the core lock until it returns
// true (or 2 s pass).
template <typename F>
void poll_core(qov_handle *h, F read)
{
    QVContext *q = qv_client_get_core(h);
    for (int tries = 0; tries < 100; tries++) {
        qv_core_lock(q);
        bool done = read(q);
        qv_core_unlock(q);
        if (done)
            return;
        usleep(20000);
    }
}

struct Bar {
    int type = -1;
    std::vector<float> stops;
};

// Seeks and waits for the seek bar; the bar as the player holds it then.
Bar seek_bar_after(qov_handle *h, const char *target)
{
    // Let a bar still showing expire, so the one read is the new seek's.
    poll_core(h, [](QVContext *q) {
        if (q->osd_visible)
            q->osd_visible = 1e-9;
        return true;
    });
    // A command text runs with the automatic OSD mode (an array with none).
    std::string seek = std::string("seek ") + target + " absolute";
    if (qov_command_string(h, seek.c_str()) < 0 || !wait_for(h, QOV_EVENT_PLAYBACK_RESTART))
        return {};
    Bar bar;
    poll_core(h, [&](QVContext *q) {
        bar.type = q->osd_progbar.type;
        bar.stops.assign(q->osd_progbar.stops, q->osd_progbar.stops + q->osd_progbar.num_stops);
        return bar.type == OSD_BAR_SEEK;
    });
    return bar;
}

TEST(OsdOverVideo, ChapterMarksThenLoopPoints)
{
    qov_test::TempDir dir;
    std::string f = chaptered_mkv(dir.path);
    ASSERT_FALSE(f.empty());
    Player p(false);
    ASSERT_TRUE(start_paused(p, f, "osd-duration", "60000"));

    Bar bar = seek_bar_after(p.h, "2");
    ASSERT_EQ(bar.type, OSD_BAR_SEEK);
    ASSERT_EQ(bar.stops.size(), 2u);
    EXPECT_NEAR(bar.stops[0], 0, 0.01);
    EXPECT_NEAR(bar.stops[1], 0.25, 0.01);

    ASSERT_EQ(qov_set_property_string(p.h, "ab-loop-a", "1"), 0);
    ASSERT_EQ(qov_set_property_string(p.h, "ab-loop-b", "3"), 0);
    bar = seek_bar_after(p.h, "2");
    ASSERT_EQ(bar.type, OSD_BAR_SEEK);
    ASSERT_EQ(bar.stops.size(), 2u) << "the loop points replace the chapter marks";
    EXPECT_NEAR(bar.stops[0], 0.25, 0.01);
    EXPECT_NEAR(bar.stops[1], 0.75, 0.01);
}

}  // namespace

namespace {

// The OSD message text and its terminal copy once the core has updated the
// OSD after a show-text.
std::pair<std::string, std::string> shown_text(qov_handle *h)
{
    std::pair<std::string, std::string> res;
    poll_core(h, [&](QVContext *q) {
        if (q->osd_force_update || !q->osd_msg_text)
            return false;
        res.first = q->osd_msg_text;
        res.second = q->term_osd_text ? q->term_osd_text : "";
        return true;
    });
    return res;
}

TEST(OsdOverVideo, ShowTextGoesOverVideoOrToTheTerminal)
{
    qov_test::TempDir dir;
    std::string f = chaptered_mkv(dir.path);
    ASSERT_FALSE(f.empty());
    for (const char *video_osd : {"yes", "no"}) {
        Player p(false);
        ASSERT_TRUE(start_paused(p, f, "video-osd", video_osd));
        ASSERT_EQ(qov_command_string(p.h, "show-text hello 60000 1"), 0);
        auto shown = shown_text(p.h);
        EXPECT_EQ(shown.first, "hello") << video_osd;
        EXPECT_EQ(shown.second, strcmp(video_osd, "no") == 0 ? "hello" : "") << video_osd;
    }
}

}  // namespace
