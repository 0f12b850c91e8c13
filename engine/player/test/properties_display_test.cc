// The display, window, OSD and subtitle properties: the control sequences,
// the output's name and state, the window scale's refusal of an empty
// window, the unanswered display scale, subtitle texts and times at a cue
// of a real srt file, and the subtitle position text.
#include <gtest/gtest.h>

#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/properties_support.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

enum Fixture { IDLE, VIDEO_WITH_SUBS };
enum Act { GET, PRINT, SET };

struct Case {
    const char *label;
    Fixture fixture;
    const char *property;
    Act act;
    const char *value; // SET: the value
    const char *want;  // null: the error below
    int error;
};

const char *const cue_text = "Hello from the cue";

// 6 s of video with a subtitle file whose one cue runs from 1 s to 4 s.
std::string video_with_subs(const std::string &dir)
{
    write_file(dir + "/v.srt", std::string("1\n00:00:01,000 --> 00:00:04,000\n") + cue_text + "\n\n");
    return clip(dir, "v.mp4", "-f lavfi -i testsrc2=size=64x48:rate=10:duration=6 -c:v libx264 -g 5");
}

struct DisplayPlayer : Player {
    explicit DisplayPlayer(const std::string &subs) : Player(false)
    {
        qov_set_option_string(h, "vo", "null");
        qov_set_option_string(h, "ao", "null");
        qov_set_option_string(h, "pause", "yes");
        if (!subs.empty())
            qov_set_option_string(h, "sub-files", subs.c_str());
        qov_initialize(h);
    }
    bool play_at(const std::string &file, double pos)
    {
        const char *load[] = {"loadfile", file.c_str(), nullptr};
        if (qov_command(h, load) != 0 || !wait_for(h, QOV_EVENT_PLAYBACK_RESTART, 20))
            return false;
        std::string t = std::to_string(pos);
        const char *seek[] = {"seek", t.c_str(), "absolute+exact", nullptr};
        return qov_command(h, seek) == 0 && wait_for(h, QOV_EVENT_PLAYBACK_RESTART, 20);
    }
};

const Case cases[] = {
    {"ASS start marker", IDLE, "osd-ass-cc/0", GET, nullptr, "\xc2\x92" "a0", 0},
    {"ASS end marker", IDLE, "osd-ass-cc/1", GET, nullptr, "\xc2\x92" "a1", 0},
    {"terminal clip marker", IDLE, "term-clip-cc", GET, nullptr, "\xc2\x92" "t0", 0},
    {"no output: not configured", IDLE, "vo-configured", GET, nullptr, "no", 0},
    {"no output: no scale", IDLE, "display-hidpi-scale", GET, nullptr, nullptr, QOV_ERROR_PROPERTY_UNAVAILABLE},
    {"no output: no window", IDLE, "current-window-scale", GET, nullptr, nullptr, QOV_ERROR_PROPERTY_UNAVAILABLE},
    {"subtitle position", IDLE, "sub-pos", SET, "50.5", "50.5%", 0},
    {"output name", VIDEO_WITH_SUBS, "current-vo", GET, nullptr, "null", 0},
    {"output configured", VIDEO_WITH_SUBS, "vo-configured", GET, nullptr, "yes", 0},
    {"scale 0 gives an empty window", VIDEO_WITH_SUBS, "current-window-scale", SET, "0", nullptr,
     QOV_ERROR_PROPERTY_FORMAT},
    {"unanswered display scale", VIDEO_WITH_SUBS, "display-hidpi-scale", GET, nullptr, nullptr,
     QOV_ERROR_PROPERTY_UNAVAILABLE},
    {"text of the cue", VIDEO_WITH_SUBS, "sub-text", GET, nullptr, cue_text, 0},
    {"unknown text kind", VIDEO_WITH_SUBS, "sub-text/html", GET, nullptr, nullptr, QOV_ERROR_PROPERTY_NOT_FOUND},
    {"no secondary subtitle", VIDEO_WITH_SUBS, "secondary-sub-text", GET, nullptr, nullptr,
     QOV_ERROR_PROPERTY_UNAVAILABLE},
    {"cue start", VIDEO_WITH_SUBS, "sub-start/full", PRINT, nullptr, "00:00:01.000", 0},
    {"cue end", VIDEO_WITH_SUBS, "sub-end/full", PRINT, nullptr, "00:00:04.000", 0},
};

TEST(PropertiesDisplay, Cases)
{
    qov_test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        bool subs = c.fixture == VIDEO_WITH_SUBS;
        std::string file = subs ? video_with_subs(dir.path) : "";
        DisplayPlayer p(subs ? dir.path + "/v.srt" : "");
        if (subs) {
            ASSERT_FALSE(file.empty());
            ASSERT_TRUE(p.play_at(file, 2));
        }
        char *s = nullptr;
        int err = 0;
        if (c.act == SET) {
            err = qov_set_property_string(p.h, c.property, c.value);
            if (err == 0)
                err = qov_get_property(p.h, c.property, QOV_FORMAT_OSD_STRING, &s);
        } else {
            err = qov_get_property(p.h, c.property, c.act == PRINT ? QOV_FORMAT_OSD_STRING : QOV_FORMAT_STRING, &s);
        }
        expect_answer(err, s, c.want, c.error);
    }
}

} // namespace
