// The audio and video parameter properties on real files: aspect names of
// the image parameters, the aspect override, delay, volume and speed texts,
// the audio output's own volume without an output, the decoding method,
// and the audio format against ffprobe's view of the file.
#include <gtest/gtest.h>

#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/properties_support.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

enum Fixture { IDLE, WIDE, SQUARE, BANNER, AV };

struct Case {
    const char *label;
    Fixture fixture;
    const char *set_name, *set_value; // a property set before the action, or null
    const char *property;
    bool print; // PRINT (OSD text) rather than GET
    const char *want; // null: the error below
    int error;
};

std::string fixture_file(Fixture f, const std::string &dir)
{
    auto video = [&](const char *name, const char *size) {
        return clip(dir, name, std::string("-f lavfi -i testsrc2=size=") + size + ":rate=10:duration=2 -c:v libx264");
    };
    switch (f) {
    case WIDE: return video("wide.mp4", "64x36");
    case SQUARE: return video("square.mp4", "48x48");
    case BANNER: return video("banner.mp4", "100x30");
    case AV: return av_mp4(dir);
    case IDLE: break;
    }
    return {};
}

const Case cases[] = {
    {"aspect override near 16:9", IDLE, "video-aspect-override", "1.7778", "video-aspect-override", true, "16:9", 0},
    {"aspect override as a number", IDLE, "video-aspect-override", "1.8", "video-aspect-override", true, "1.800", 0},
    {"aspect override off", IDLE, "video-aspect-override", "-1", "video-aspect-override", true, "Original", 0},
    {"sub-speed as a percentage", IDLE, "sub-speed", "1", "sub-speed", true, "100.0%", 0},
    {"sub-delay in milliseconds", IDLE, "sub-delay", "-0.5", "sub-delay", true, "-500 ms", 0},
    {"ao-volume without an output", IDLE, nullptr, nullptr, "ao-volume", false, nullptr, QOV_ERROR_PROPERTY_ERROR},
    {"mixer without an output", IDLE, nullptr, nullptr, "mixer-active", false, "no", 0},
    {"16:9 image", WIDE, nullptr, nullptr, "video-params/aspect-name", false, "16:9", 0},
    {"square image", SQUARE, nullptr, nullptr, "video-params/aspect-name", false, "Square", 0},
    {"no name for 10:3", BANNER, nullptr, nullptr, "video-params/aspect-name", false, nullptr,
     QOV_ERROR_PROPERTY_NOT_FOUND},
    {"first frame on screen", BANNER, nullptr, nullptr, "video-frame-info/picture-type", false, "I", 0},
    {"progressive frame", BANNER, nullptr, nullptr, "video-frame-info/interlaced", false, "no", 0},
    {"no deinterlacer", BANNER, nullptr, nullptr, "deinterlace-active", false, "no", 0},
    {"width alias", AV, nullptr, nullptr, "width", false, "160", 0},
    {"display height", AV, nullptr, nullptr, "video-params/dh", false, "96", 0},
    {"no interops on the null output", AV, nullptr, nullptr, "hwdec-interop", false, nullptr,
     QOV_ERROR_PROPERTY_UNAVAILABLE},
    {"software decoding", AV, nullptr, nullptr, "hwdec-current", false, "no", 0},
    {"volume text", AV, "volume", "50", "volume", true, "50", 0},
    {"audio-delay text", AV, "audio-delay", "0.25", "audio-delay", true, "250 ms", 0},
    {"audio output exists", AV, nullptr, nullptr, "mixer-active", false, "yes", 0},
    {"current audio output", AV, nullptr, nullptr, "current-ao", false, "null", 0},
};

TEST(PropertiesAv, Cases)
{
    qov_test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        PausedPlayer p;
        if (c.fixture == IDLE) {
            ASSERT_EQ(qov_initialize(p.h), 0);
        } else {
            std::string file = fixture_file(c.fixture, dir.path);
            ASSERT_FALSE(file.empty());
            ASSERT_TRUE(p.play(file));
        }
        if (c.set_name) {
            ASSERT_EQ(qov_set_property_string(p.h, c.set_name, c.set_value), 0);
        }
        char *s = nullptr;
        int err = qov_get_property(p.h, c.property, c.print ? QOV_FORMAT_OSD_STRING : QOV_FORMAT_STRING, &s);
        expect_answer(err, s, c.want, c.error);
    }
}

std::string get_string(qov_handle *h, const std::string &name)
{
    char *s = qov_get_property_string(h, name.c_str());
    std::string res = s ? s : "(none)";
    qov_free(s);
    return res;
}

// What ffprobe says of the first stream of a kind: one field.
std::string probe(const std::string &file, const char *stream, const char *field)
{
    qrb_test::ProcessResult r = qrb_test::run_shell(std::string("ffprobe -v error -select_streams ") + stream +
                                                    " -show_entries stream=" + field +
                                                    " -of default=nw=1:nk=1 '" + file + "'");
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST(PropertiesAv, AudioAndVideoParamsMatchFfprobe)
{
    qov_test::TempDir dir;
    std::string file = clip(dir.path, "tone.mkv",
                            "-f lavfi -i testsrc2=size=80x60:rate=10:duration=2 -f lavfi -i "
                            "sine=frequency=440:sample_rate=32000:duration=2 -ac 2 -c:v libx264 -c:a flac");
    ASSERT_FALSE(file.empty());
    PausedPlayer p;
    ASSERT_TRUE(p.play(file));
    EXPECT_EQ(get_string(p.h, "audio-params/samplerate"), probe(file, "a:0", "sample_rate"));
    EXPECT_EQ(get_string(p.h, "audio-params/channel-count"), probe(file, "a:0", "channels"));
    EXPECT_EQ(get_string(p.h, "audio-params/channels"), probe(file, "a:0", "channel_layout"));
    EXPECT_EQ(get_string(p.h, "video-params/w"), probe(file, "v:0", "width"));
    EXPECT_EQ(get_string(p.h, "video-params/h"), probe(file, "v:0", "height"));
    EXPECT_EQ(get_string(p.h, "video-params/pixelformat"), probe(file, "v:0", "pix_fmt"));
    // The output was opened with the chain's rate and channel count.
    EXPECT_EQ(get_string(p.h, "audio-out-params/samplerate"), "32000");
    EXPECT_EQ(get_string(p.h, "audio-out-params/channel-count"), "2");
}

} // namespace

namespace {

TEST(PropertiesAv, FrameTimecodesMatchFfprobe)
{
    qov_test::TempDir dir;
    std::string file = clip(dir.path, "tc.mpg",
                            "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v mpeg2video -g 12 "
                            "-timecode 01:02:03:04");
    ASSERT_FALSE(file.empty());
    // The GOP timecode ffprobe reads from the first frames.
    qrb_test::ProcessResult r = qrb_test::run_shell("ffprobe -v error -select_streams v -read_intervals '%+#3' "
                                                    "-show_frames '" + file + "'");
    size_t at = r.out.find("side_data_type=GOP timecode");
    ASSERT_NE(at, std::string::npos) << r.out;
    size_t tc = r.out.find("timecode=", at);
    ASSERT_NE(tc, std::string::npos) << r.out;
    std::string want = r.out.substr(tc + 9, r.out.find('\n', tc) - tc - 9);
    EXPECT_EQ(want, "01:02:03:04");
    PausedPlayer p;
    ASSERT_TRUE(p.play(file));
    EXPECT_EQ(get_string(p.h, "video-frame-info/gop-timecode"), want);
    // No SMPTE timecode side data in MPEG-2: the field is left out.
    int err = 0;
    p.get("video-frame-info/smpte-timecode", &err);
    EXPECT_EQ(err, QOV_ERROR_PROPERTY_NOT_FOUND);
}

} // namespace

namespace {

// The keys of a node map property, in order; {"error"} when it fails.
std::vector<std::string> keys_of(qov_handle *h, const char *name)
{
    qov_node node = {};
    if (qov_get_property(h, name, QOV_FORMAT_NODE, &node) != 0 || node.format != QOV_FORMAT_NODE_MAP)
        return {"error"};
    std::vector<std::string> keys(node.u.list->keys, node.u.list->keys + node.u.list->num);
    qov_free_node_contents(&node);
    return keys;
}

TEST(PropertiesAv, VideoParamsBeforeTheFirstFrameHoldOnlyTheSize)
{
    qov_test::TempDir dir;
    std::string file = clip(dir.path, "v.mkv", "-f lavfi -i testsrc2=size=96x64:rate=10:duration=2 -c:v libx264");
    ASSERT_FALSE(file.empty());
    // The decoder drops every frame: the track is known, no frame comes.
    Player p(false);
    for (auto [name, value] : {std::pair{"vo", "null"}, {"ao", "null"}, {"pause", "yes"}, {"keep-open", "yes"},
                               {"vd-lavc-skipframe", "all"}})
        ASSERT_EQ(qov_set_option_string(p.h, name, value), 0) << name;
    ASSERT_EQ(qov_initialize(p.h), 0);
    const char *load[] = {"loadfile", file.c_str(), nullptr};
    ASSERT_EQ(qov_command(p.h, load), 0);
    ASSERT_NE(wait_for(p.h, QOV_EVENT_FILE_LOADED, 20), nullptr);
    EXPECT_EQ(keys_of(p.h, "video-params"), (std::vector<std::string>{"w", "h"}));
    EXPECT_EQ(get_string(p.h, "video-params/w"), "96");
    EXPECT_EQ(get_string(p.h, "video-params/h"), "64");
    EXPECT_EQ(get_string(p.h, "video-params/pixelformat"), "(none)");
}

} // namespace
