// The playback state properties on real files: time and position texts,
// chapter stepping with its threshold and the end of the chapters, the
// edition and stream-name rules, bitrate texts, and the property table's
// rows and order. Steps the client interface has no request for (SWITCH,
// an integer SET beyond the type's range) go through the property dispatch
// under the core lock, as the "add" and "set" commands do.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/properties_support.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

enum Fixture { CHAPTERS, PCM_1500K, AAC_128K };
enum Act { GET, PRINT, SET, SWITCH, SET_INT };
enum Expect { TEXT, ERR, POS_NEAR, NEXT_ENTRY };

using Opts = std::vector<std::pair<const char *, const char *>>;

struct Case {
    const char *label;
    Fixture fixture;
    Opts opts;
    double at; // exact seek before the action; negative: play from the start
    const char *property;
    Act act;
    const char *arg;
    Expect expect;
    const char *want; // TEXT: a pattern of the whole text; ERR: unused
    double value;     // ERR: the error code; POS_NEAR: the position
};

// 40 s of 64x48 video at 25 fps, every frame a key frame, chapters every 10 s.
std::string chapters_mkv(const std::string &dir)
{
    std::string meta = qrb_test::clip_cache_dir() + "/four-chapters.ffmeta";
    std::string text = ";FFMETADATA1\n";
    for (int n = 0; n < 4; n++) {
        text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(n * 10000) +
                "\nEND=" + std::to_string(n * 10000 + 10000) + "\ntitle=Part " + std::to_string(n + 1) + "\n";
    }
    write_file(meta, text);
    return clip(dir, "chapters.mkv",
                "-f lavfi -i testsrc2=size=64x48:rate=25:duration=40 -i '" + meta +
                    "' -map 0:v -map_chapters 1 -c:v libx264 -preset ultrafast -g 1");
}

std::string fixture_file(Fixture f, const std::string &dir)
{
    switch (f) {
    case CHAPTERS:
        return chapters_mkv(dir);
    case PCM_1500K: // 46875 Hz x 2 channels x 16 bits: 1,500,000 bits per second
        return clip(dir, "pcm.wav", "-f lavfi -i sine=frequency=440:sample_rate=46875:duration=20 -ac 2 -c:a pcm_s16le");
    case AAC_128K:
        return clip(dir, "aac.m4a", "-f lavfi -i sine=frequency=440:duration=20 -c:a aac -b:a 128k");
    }
    return {};
}

struct PropPlayer : Player {
    explicit PropPlayer(const Opts &opts, bool paused) : Player(false)
    {
        qov_set_option_string(h, "vo", "null");
        qov_set_option_string(h, "ao", "null");
        qov_set_option_string(h, "pause", paused ? "yes" : "no");
        for (auto &o : opts)
            qov_set_option_string(h, o.first, o.second);
        qov_initialize(h);
    }
    bool load(const std::string &file, const char *mode = "replace")
    {
        const char *args[] = {"loadfile", file.c_str(), mode, nullptr};
        return qov_command(h, args) == 0;
    }
    bool seek_exact(double pos)
    {
        std::string t = std::to_string(pos);
        const char *args[] = {"seek", t.c_str(), "absolute+exact", nullptr};
        return qov_command(h, args) == 0 && wait_for(h, QOV_EVENT_PLAYBACK_RESTART, 20);
    }
    double time_pos()
    {
        double v = -1;
        qov_get_property(h, "time-pos", QOV_FORMAT_DOUBLE, &v);
        return v;
    }
    // SWITCH or an integer SET through the dispatch; a client code.
    int internal_action(const char *name, Act act, const char *arg)
    {
        int v = atoi(arg);
        return act == SWITCH ? property_switch(h, name, atof(arg)) : property_action(h, name, PROP_ACTION_SET, &v);
    }
};

// Runs the action; the text it gave (GET, PRINT) and its client code.
std::string run_action(PropPlayer &p, const Case &c, int *err)
{
    char *s = nullptr;
    switch (c.act) {
    case GET:
        *err = qov_get_property(p.h, c.property, QOV_FORMAT_STRING, &s);
        break;
    case PRINT:
        *err = qov_get_property(p.h, c.property, QOV_FORMAT_OSD_STRING, &s);
        break;
    case SET:
        *err = qov_set_property_string(p.h, c.property, c.arg);
        break;
    case SWITCH:
    case SET_INT:
        *err = p.internal_action(c.property, c.act, c.arg);
        break;
    }
    std::string text = s ? s : "";
    qov_free(s);
    return text;
}

// Bitrates are estimates of the played packets: asked again until known.
std::string run_until_known(PropPlayer &p, const Case &c, int *err)
{
    std::string text;
    for (int n = 0; n < 100; n++) {
        text = run_action(p, c, err);
        if (*err != QOV_ERROR_PROPERTY_UNAVAILABLE)
            break;
        usleep(100000);
    }
    return text;
}

void check_effect(PropPlayer &p, const Case &c)
{
    if (c.expect == POS_NEAR) {
        ASSERT_TRUE(wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 20));
        EXPECT_NEAR(p.time_pos(), c.value, 0.5);
        return;
    }
    // The next entry starts: the second entry's start-file event.
    bool ended = false;
    qov_event *ev = wait_for(p.h, QOV_EVENT_START_FILE, 20, [&](qov_event *e) {
        ended |= e->event_id == QOV_EVENT_END_FILE;
    });
    ASSERT_NE(ev, nullptr);
    EXPECT_TRUE(ended);
    EXPECT_EQ(((qov_event_start_file *)ev->data)->playlist_entry_id, 2);
}

const Case cases[] = {
    {"time-pos full prints milliseconds", CHAPTERS, {}, 27, "time-pos/full", PRINT, "", TEXT,
     "00:00:2[67]\\.[0-9]{3}", 0},
    {"time-pos prints whole seconds", CHAPTERS, {}, 27, "time-pos", PRINT, "", TEXT, "00:00:2[67]", 0},
    {"time-pos other key", CHAPTERS, {}, 27, "time-pos/fractions", PRINT, "", ERR, "",
     QOV_ERROR_PROPERTY_NOT_FOUND},
    {"percent-pos at 12.6 %", CHAPTERS, {}, 5.04, "percent-pos", PRINT, "", TEXT, "13", 0},
    {"percent-pos value", CHAPTERS, {}, 5.04, "percent-pos", GET, "", TEXT, "12\\.6[0-9]*", 0},
    {"chapter prints its title", CHAPTERS, {}, 27, "chapter", PRINT, "", TEXT, "\\(3\\) Part 3", 0},
    {"chapter back at 7 s returns to its start", CHAPTERS, {{"chapter-seek-threshold", "5"}}, 27, "chapter",
     SWITCH, "-1", POS_NEAR, "", 20},
    {"chapter back at 3 s goes to the previous", CHAPTERS, {{"chapter-seek-threshold", "5"}}, 23, "chapter",
     SWITCH, "-1", POS_NEAR, "", 10},
    {"chapter past the end plays the next entry", CHAPTERS, {}, 5, "chapter", SET_INT, "9", NEXT_ENTRY, "", 0},
    {"chapter past the end with keep-open", CHAPTERS, {{"keep-open", "yes"}}, 5, "chapter", SET_INT, "9",
     POS_NEAR, "", 39.9},
    {"edition of a one-edition file", CHAPTERS, {}, 1, "edition", GET, "", ERR, "", QOV_ERROR_PROPERTY_UNAVAILABLE},
    {"stream-open-filename after opening", CHAPTERS, {}, 1, "stream-open-filename", SET, "other.mkv", ERR, "",
     QOV_ERROR_PROPERTY_ERROR},
    {"chapters", CHAPTERS, {}, 1, "chapters", GET, "", TEXT, "4", 0},
    {"duration", CHAPTERS, {}, 1, "duration", GET, "", TEXT, "40\\.0+", 0},
    {"audio-bitrate in Mbps", PCM_1500K, {}, -1, "audio-bitrate", PRINT, "", TEXT, "1\\.500 Mbps", 0},
    {"audio-bitrate in kbps", AAC_128K, {}, -1, "audio-bitrate", PRINT, "", TEXT, "1[0-9]{2} kbps", 0},
};

TEST(PropertiesPlayback, Cases)
{
    qov_test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string file = fixture_file(c.fixture, dir.path);
        ASSERT_FALSE(file.empty());
        PropPlayer p(c.opts, c.at >= 0);
        ASSERT_TRUE(p.load(file));
        if (c.expect == NEXT_ENTRY) {
            ASSERT_TRUE(p.load(fixture_file(AAC_128K, dir.path), "append"));
        }
        ASSERT_TRUE(wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 20));
        if (c.at >= 0) {
            ASSERT_TRUE(p.seek_exact(c.at));
        }
        int err = 0;
        std::string text = c.at < 0 ? run_until_known(p, c, &err) : run_action(p, c, &err);
        if (c.expect == ERR) {
            EXPECT_EQ(err, (int)c.value);
            continue;
        }
        ASSERT_EQ(err, 0) << qov_error_string(err);
        if (c.expect == TEXT)
            EXPECT_TRUE(std::regex_match(text, std::regex(c.want))) << text;
        else
            check_effect(p, c);
    }
}

// The rows of the fixed table, in their listing order.
const char *const table_rows[] = {
    "pid", "speed", "pitch", "audio-speed-correction", "video-speed-correction", "display-sync-active", "filename",
    "stream-open-filename", "file-size", "path", "media-title", "stream-path", "current-demuxer", "file-format",
    "stream-pos", "stream-end", "duration", "avsync", "total-avsync-change", "mistimed-frame-count", "vsync-ratio",
    "display-width", "display-height", "decoder-frame-drop-count", "frame-drop-count", "vo-delayed-frame-count",
    "percent-pos", "time-start", "time-pos", "time-remaining", "audio-pts", "playtime-remaining", "playback-time",
    "remaining-file-loops", "remaining-ab-loops", "chapter", "edition", "current-edition", "chapters", "editions",
    "metadata", "filtered-metadata", "chapter-metadata", "vf-metadata", "af-metadata", "core-idle", "eof-reached",
    "seeking", "playback-abort", "cache-speed", "demuxer-cache-duration", "demuxer-cache-time",
    "demuxer-cache-idle", "demuxer-start-time", "demuxer-cache-state", "cache-buffering-state", "paused-for-cache",
    "demuxer-via-network", "clock", "seekable", "partially-seekable", "deinterlace-active", "idle-active",
    "window-id", "display-swapchain", "chapter-list", "track-list", "current-tracks", "edition-list", "playlist",
    "playlist-path", "playlist-pos", "playlist-pos-1", "playlist-current-pos", "playlist-playing-pos",
    "playlist-count", "mixer-active", "volume", "volume-gain", "ao-volume", "ao-mute", "audio-delay",
    "audio-codec-name", "audio-codec", "audio-params", "audio-out-params", "aid", "audio-device",
    "audio-device-list", "current-ao", "video-target-params", "video-out-params", "video-dec-params",
    "video-params", "video-frame-info", "video-format", "video-codec", "dwidth", "dheight", "width", "height",
    "current-window-scale", "vo-configured", "vo-passes", "perf-info", "current-vo", "current-gpu-context",
    "container-fps", "estimated-vf-fps", "video-aspect-override", "vid", "hwdec-current", "hwdec-interop",
    "estimated-frame-count", "estimated-frame-number", "osd-dimensions", "osd-width", "osd-height", "osd-par",
    "osd-sym-cc", "osd-ass-cc", "term-clip-cc", "mouse-pos", "touch-pos", "tablet-pos", "sid", "secondary-sid",
    "sub-delay", "secondary-sub-delay", "sub-speed", "sub-pos", "secondary-sub-pos", "sub-ass-extradata",
    "sub-text", "secondary-sub-text", "sub-text-ass", "sub-start", "secondary-sub-start", "sub-end",
    "secondary-sub-end", "vf", "af", "ab-loop-a", "ab-loop-b", "video-bitrate", "audio-bitrate", "sub-bitrate",
    "focused", "display-names", "display-fps", "estimated-display-fps", "vsync-jitter", "display-hidpi-scale",
    "ambient-light", "working-directory", "current-watch-later-dir", "protocol-list", "decoder-list",
    "encoder-list", "demuxer-lavf-list", "input-key-list", "qov-version", "qov-configuration", "ffmpeg-version",
    "libass-version", "platform", "options", "file-local-options", "option-info", "property-list", "profile-list",
    "command-list", "input-bindings", "menu-data", "user-data", "term-size", "clipboard",
    "current-clipboard-backend", "video", "audio", "sub", "colormatrix", "colormatrix-input-range",
    "colormatrix-primaries", "colormatrix-gamma", "sub-forced-only-cur",
};

std::vector<std::string> string_list(qov_handle *h, const char *name)
{
    std::vector<std::string> res;
    qov_node node = {};
    if (qov_get_property(h, name, QOV_FORMAT_NODE, &node) != 0)
        return res;
    if (node.format == QOV_FORMAT_NODE_ARRAY) {
        for (int n = 0; n < node.u.list->num; n++)
            res.push_back(node.u.list->values[n].u.string);
    }
    qov_free_node_contents(&node);
    return res;
}

TEST(PropertiesPlayback, PropertyListIsTheTableThenTheOptions)
{
    Player p;
    std::vector<std::string> list = string_list(p.h, "property-list");
    std::vector<std::string> want(std::begin(table_rows), std::end(table_rows));
    ASSERT_EQ(want.size(), 186u);
    ASSERT_GT(list.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + 186), want);
    std::vector<std::string> options = string_list(p.h, "options");
    std::set<std::string> option_set(options.begin(), options.end()), seen;
    size_t last = 0;
    for (size_t n = 0; n < list.size(); n++) {
        EXPECT_TRUE(seen.insert(list[n]).second) << list[n] << " listed twice";
        if (n < 186)
            continue;
        // The option rows follow in option order.
        auto at = std::find(options.begin(), options.end(), list[n]);
        ASSERT_NE(at, options.end()) << list[n];
        EXPECT_GE((size_t)(at - options.begin()), last) << list[n];
        last = at - options.begin();
    }
    EXPECT_TRUE(option_set.count("keep-open") && seen.count("keep-open"));
}

} // namespace
