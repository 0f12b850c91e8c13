// Screenshots of a paused player with the "null" video output: file names
// from the template, files the caller names, and raw pixels compared with
// ffmpeg's conversion of the same frame.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/screenshot_raw.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

// A player paused at `start` in `file`, writing screenshots to files.
struct ShotPlayer : Player {
    ShotPlayer(const std::string &file, const char *start) : Player(false)
    {
        qov_set_option_string(h, "vo", "null");
        qov_set_option_string(h, "ao", "null");
        qov_set_option_string(h, "pause", "yes");
        qov_set_option_string(h, "start", start);
        qov_set_option_string(h, "hr-seek", "yes");
        qov_initialize(h);
        const char *args[] = {"loadfile", file.c_str(), nullptr};
        qov_command(h, args);
        ready = wait_for(h, QOV_EVENT_PLAYBACK_RESTART, 20) != nullptr;
    }
    bool ready = false;

    // The "filename" of a screenshot's result; empty on failure.
    std::string shot(const char *flags = "video")
    {
        const char *args[] = {"screenshot", flags, nullptr};
        qov_node res = {};
        std::string name;
        if (qov_command_ret(h, args, &res) == 0 && res.format == QOV_FORMAT_NODE_MAP) {
            for (int n = 0; n < res.u.list->num; n++) {
                if (strcmp(res.u.list->keys[n], "filename") == 0)
                    name = res.u.list->values[n].u.string;
            }
        }
        qov_free_node_contents(&res);
        return name;
    }
};

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(Screenshot, TemplateEscapes)
{
    qov_test::TempDir dir;
    mkdir((dir.path + "/a").c_str(), 0755);
    std::string file = clip(dir.path, "a/b.mkv", "-f lavfi -i testsrc2=size=64x48:rate=2:duration=64 -c:v libx264 -g 1");
    ASSERT_FALSE(file.empty());
    ShotPlayer p(file, "62.5");
    ASSERT_TRUE(p.ready);
    std::string out = dir.path + "/shots";
    qov_set_property_string(p.h, "screenshot-dir", out.c_str());
    char year[8];
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    strftime(year, sizeof(year), "%Y", &tm);
    struct Case {
        const char *tmpl;
        std::string name;  // without directory and extension; "" = fails
    } cases[] = {
        {"qov-shot%n", "qov-shot0001"},
        {"qov-shot%n", "qov-shot0002"},
        {"n%03n", "n003"},
        {"f-%f", "f-b.mkv"},
        {"%F-%P", "b-00:01:02.500"},
        {"p-%p", "p-00:01:02"},
        {"w-%wM", "w-01"},
        {"t-%tY", std::string("t-") + year},
        {"x-%X{none}-", "x-" + dir.path + "/a/-"},
        {"prop-%{pause}-%{nosuch:fb}", "prop-yes-fb"},
        {"pct-%%", "pct-%"},
        {"r%#n", "r0001"},
        {"shot", "shot"},
        {"shot", ""},
        {"bad%5", ""},
        {"bad%05x", ""},
        {"bad%", ""},
        {"bad%X{open", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tmpl);
        qov_set_property_string(p.h, "screenshot-template", c.tmpl);
        std::string got = p.shot();
        if (c.name.empty()) {
            EXPECT_EQ(got, "");
            continue;
        }
        EXPECT_EQ(got, out + "/" + c.name + ".jpg");
        EXPECT_TRUE(exists(got));
    }
    // %x keeps its slashes: the name lands in the file's directory.
    qov_set_property_string(p.h, "screenshot-dir", "");
    qov_set_property_string(p.h, "screenshot-template", "%xhere");
    EXPECT_EQ(p.shot(), dir.path + "/a/here.jpg");
}

// A file named without a directory plays from the working directory: %x
// and %X insert nothing for it, and the fallback of %X is not used.
TEST(Screenshot, DirectoryEscapesOfAFileInTheWorkingDirectory)
{
    qov_test::TempDir dir;
    ASSERT_FALSE(clip(dir.path, "b.mkv", "-f lavfi -i testsrc2=size=64x48:rate=2:duration=4 -c:v libx264 -g 1").empty());
    struct WorkingDir {
        char *old = getcwd(nullptr, 0);
        ~WorkingDir()
        {
            EXPECT_EQ(chdir(old), 0);
            free(old);
        }
    } restore;
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    ShotPlayer p("b.mkv", "1");
    ASSERT_TRUE(p.ready);
    std::string out = dir.path + "/shots";
    qov_set_property_string(p.h, "screenshot-dir", out.c_str());
    for (const auto &[tmpl, name] : {std::pair{"x-%X{none}-", "x--"}, std::pair{"y-%x-", "y--"}}) {
        SCOPED_TRACE(tmpl);
        qov_set_property_string(p.h, "screenshot-template", tmpl);
        EXPECT_EQ(p.shot(), out + "/" + name + ".jpg");
    }
}

// The screenshot's own messages carry the prefix "screenshot".
TEST(Screenshot, MessagesCarryTheScreenshotPrefix)
{
    qov_test::TempDir dir;
    std::string file = clip(dir.path, "b.mkv", "-f lavfi -i testsrc2=size=64x48:rate=2:duration=4 -c:v libx264 -g 1");
    ASSERT_FALSE(file.empty());
    ShotPlayer p(file, "1");
    ASSERT_TRUE(p.ready);
    qov_set_property_string(p.h, "screenshot-dir", dir.path.c_str());
    qov_request_log_messages(p.h, "v");
    ASSERT_FALSE(p.shot().empty());
    std::vector<std::string> seen;
    while (qov_event *ev = qov_wait_event(p.h, 0)) {
        if (ev->event_id == QOV_EVENT_NONE)
            break;
        if (ev->event_id != QOV_EVENT_LOG_MESSAGE)
            continue;
        auto *msg = (qov_event_log_message *)ev->data;
        if (strstr(msg->text, "Falling back to software screenshot.") || strstr(msg->text, "Starting screenshot:"))
            seen.push_back(msg->prefix);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"screenshot", "screenshot"}));
}

TEST(Screenshot, ToFileOverwritesInTheFormatOfItsName)
{
    qov_test::TempDir dir;
    std::string file = av_mp4(dir.path);
    ASSERT_FALSE(file.empty());
    ShotPlayer p(file, "1");
    ASSERT_TRUE(p.ready);
    for (const char *ext : {"png", "jpg", "webp"}) {
        SCOPED_TRACE(ext);
        std::string target = dir.path + "/to." + ext;
        write_file(target, "old");
        const char *args[] = {"screenshot-to-file", target.c_str(), "video", nullptr};
        EXPECT_EQ(qov_command(p.h, args), 0);
        std::string codec = qrb_test::run_shell("ffprobe -v error -show_entries stream=codec_name,width,height "
                                                "-of default=nw=1 '" +
                                                target + "'")
                                .out;
        const char *want = strcmp(ext, "jpg") == 0 ? "mjpeg" : ext;
        EXPECT_NE(codec.find(std::string("codec_name=") + want), std::string::npos) << codec;
        EXPECT_NE(codec.find("width=160"), std::string::npos) << codec;
        EXPECT_NE(codec.find("height=96"), std::string::npos) << codec;
    }
}

TEST(Screenshot, RawPixelsMatchFfmpegsConversion)
{
    qov_test::TempDir dir;
    // One picture a second, repeated at 25 fps: the frames around 1.5 s are
    // all the same picture, whichever of them is shown. Full-resolution
    // chroma, so that the result does not depend on chroma siting.
    std::string file = clip(dir.path, "still.mp4",
                            "-f lavfi -i testsrc2=size=160x96:rate=1:duration=3 -r 25 -c:v libx264 -pix_fmt yuv444p");
    ASSERT_FALSE(file.empty());
    ShotPlayer p(file, "1.5");
    ASSERT_TRUE(p.ready);
    struct Case {
        const char *format;
        const char *ffmpeg_format;
        int bytes;  // per pixel
    } cases[] = {{"bgr0", "bgr0", 4}, {"bgra", "bgra", 4}, {"rgba", "rgba", 4}, {"rgba64", "rgba64le", 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        Raw raw = screenshot_raw(p.h, c.format);
        ASSERT_EQ(raw.format, c.format);
        ASSERT_EQ(raw.w, 160);
        ASSERT_EQ(raw.h, 96);
        ASSERT_GE(raw.stride, raw.w * c.bytes);
        ASSERT_EQ((int64_t)raw.data.size(), raw.stride * raw.h);
        std::string ref = dir.path + "/ref." + c.format;
        qrb_test::ffmpeg_line("-ss 1.5 -i '" + file + "' -frames:v 1 -sws_flags " +
                              "lanczos+accurate_rnd+full_chroma_int+full_chroma_inp -pix_fmt " + c.ffmpeg_format +
                              " -f rawvideo '" + ref + "'");
        std::string want = qrb_test::read_file(ref);
        ASSERT_EQ((int64_t)want.size(), raw.w * raw.h * c.bytes);
        int worst = 0;
        std::string where;
        for (int y = 0; y < raw.h; y++) {
            for (int x = 0; x < raw.w * c.bytes; x++) {
                // The high byte of each 16-bit sample, or the 8-bit sample;
                // padding bytes of bgr0 are not compared.
                if (c.bytes == 8 && x % 2 == 0)
                    continue;
                if (!strcmp(c.format, "bgr0") && x % 4 == 3)
                    continue;
                int a = (unsigned char)raw.data[y * raw.stride + x];
                int b = (unsigned char)want[(y * raw.w * c.bytes) + x];
                if (abs(a - b) > worst) {
                    worst = abs(a - b);
                    where = "byte " + std::to_string(x) + " of row " + std::to_string(y) + ": " + std::to_string(a) +
                            " against " + std::to_string(b);
                }
            }
        }
        EXPECT_LE(worst, 2) << where;
    }
}

using Options = std::initializer_list<std::pair<const char *, const char *>>;

// A player paused at the start of `file` with the "null" outputs, writing
// each screenshot to `out` under a numbered name, with `extra` options.
struct EachFramePlayer : Player {
    EachFramePlayer(const std::string &file, const std::string &out, Options extra = {}) : Player(false)
    {
        Options base = {{"vo", "null"},  {"ao", "null"},      {"aid", "no"},
                        {"pause", "yes"}, {"framedrop", "no"}, {"screenshot-template", "ef%n"}};
        for (Options list : {base, extra}) {
            for (auto [k, v] : list)
                qov_set_option_string(h, k, v);
        }
        qov_set_option_string(h, "screenshot-dir", out.c_str());
        const char *load[] = {"loadfile", file.c_str(), nullptr};
        ready = qov_initialize(h) == 0 && qov_command(h, load) == 0 &&
                wait_for(h, QOV_EVENT_PLAYBACK_RESTART, 20) != nullptr;
    }
    bool ready = false;
};

TEST(Screenshot, EachFrameModeWritesOneFilePerShownFrame)
{
    qov_test::TempDir dir;
    std::string file = av_mp4(dir.path);
    ASSERT_FALSE(file.empty());
    std::string out = dir.path + "/each";
    EachFramePlayer p(file, out);
    ASSERT_TRUE(p.ready);

    const char *each[] = {"screenshot", "video+each-frame", nullptr};
    ASSERT_EQ(qov_command(p.h, each), 0);  // on: this frame
    EXPECT_EQ(count_files(out), 1);
    ASSERT_EQ(qov_command(p.h, each), 0);  // off: no screenshot
    EXPECT_EQ(count_files(out), 1);
    ASSERT_EQ(qov_command(p.h, each), 0);  // on again
    EXPECT_EQ(count_files(out), 2);
    qov_set_property_string(p.h, "pause", "no");
    ASSERT_NE(wait_for(p.h, QOV_EVENT_END_FILE, 60), nullptr);
    // The 49 frames after the first, one file each.
    EXPECT_EQ(count_files(out), 2 + 49);
}

// Frames of 10 ms, each written as a slowly compressed PNG of 640x360: every
// shot outlasts its frame, and playback still goes on to the end.
TEST(Screenshot, EachFrameModeShotsSlowerThanFramesStillReachTheEnd)
{
    qov_test::TempDir dir;
    std::string file =
        clip(dir.path, "fast.mkv", "-f lavfi -i testsrc2=size=640x360:rate=100:duration=0.3 -c:v libx264 -g 10");
    ASSERT_FALSE(file.empty());
    std::string out = dir.path + "/each";
    EachFramePlayer p(file, out, {{"screenshot-format", "png"}, {"screenshot-png-compression", "9"}});
    ASSERT_TRUE(p.ready);

    const char *each[] = {"screenshot", "video+each-frame", nullptr};
    ASSERT_EQ(qov_command(p.h, each), 0);
    qov_set_property_string(p.h, "pause", "no");
    ASSERT_NE(wait_for(p.h, QOV_EVENT_END_FILE, 60), nullptr);
    EXPECT_EQ(count_files(out), 30);
}

} // namespace
