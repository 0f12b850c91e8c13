// What the player asks of the window through the render interface's control
// callback (the render test client answers and records the requests): the
// window scale and its requests, the HiDPI switch, the window title, the
// cursor and the screensaver; and the player-side rules behind them (a
// display scale change forgets the remembered scale, a changed image
// display time applies to the image being shown).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "misc/dispatch.h"
#include "player/client_internal.h"
#include "player/command.h"
#include "player/core.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "test/support/process.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

// The lines the render test client wrote for one run of file. A run with
// writes or reads after the first render starts paused and plays on after
// them: a slow build could otherwise play the whole clip out before its
// first render, with the output gone by then.
std::vector<std::string> client_lines(const std::string &dir, const std::string &file,
                                      std::vector<std::string> opts, int *status = nullptr)
{
    std::string out = dir + "/window";
    std::vector<std::string> argv = {qov_test::test_program("engine_render_client"), out, "64x64", file, "ao=null"};
    bool after_first = std::any_of(opts.begin(), opts.end(), [](const std::string &o) { return o[0] == '@' || o[0] == '?'; });
    if (after_first) {
        opts.insert(opts.begin(), "pause=yes");
        opts.push_back("@pause=no");
    }
    argv.insert(argv.end(), opts.begin(), opts.end());
    qov_test::ProcessResult p = qov_test::run_process(argv);
    if (status)
        *status = p.status;
    std::vector<std::string> lines;
    std::istringstream in(qrb_test::read_file(out + ".txt"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool has(const std::vector<std::string> &lines, const std::string &line)
{
    for (const std::string &l : lines)
        if (l == line)
            return true;
    return false;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + "\n";
    return s;
}

std::string video(const std::string &dir, const char *name, const char *size, const char *extra = "")
{
    return clip(dir, name,
                std::string("-f lavfi -i testsrc2=size=") + size + ":rate=10:duration=2 -c:v libx264 -preset "
                                                                   "ultrafast " + extra);
}

TEST(PropertiesDisplay, WindowScaleAtTheRenderClient)
{
    qov_test::TempDir dir;
    struct Case {
        const char *label;
        std::string file;
        std::vector<std::string> opts;
        std::string want;
    } cases[] = {
        {"scale 2 asks for twice the video's size", video(dir.path, "hd.mp4", "1280x720"),
         {"win=1280x720", "@current-window-scale=2"}, "set-window 2560 1440"},
        {"an empty window is refused and asks nothing", video(dir.path, "hd.mp4", "1280x720"),
         {"win=1280x720", "@current-window-scale=0"}, "set current-window-scale=0 " + std::to_string(QOV_ERROR_PROPERTY_FORMAT)},
        {"a 1000x500 window showing 2000x1000", video(dir.path, "big.mp4", "2000x1000"),
         {"win=1000x500", "?current-window-scale"}, "prop current-window-scale 0.500000"},
        // The output rotates by itself: the rotated size counts.
        {"a 90 degree video on an output that rotates",
         video(dir.path, "rot.mp4", "160x96"),
         {"win=192x320", "video-rotate=90", "?current-window-scale"}, "prop current-window-scale 2.000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(c.file.empty());
        int status = -1;
        std::vector<std::string> lines = client_lines(dir.path, c.file, c.opts, &status);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(has(lines, c.want)) << joined(lines);
        if (c.want.rfind("set ", 0) == 0) {
            for (const std::string &l : lines)
                EXPECT_NE(l.rfind("set-window", 0), 0u) << l;
        }
    }
}

TEST(PropertiesAv, HwdecCurrentAtTheRenderClient)
{
    qov_test::TempDir dir;
    std::string file = video(dir.path, "v.mp4", "320x240");
    ASSERT_FALSE(file.empty());
    std::vector<std::string> lines = client_lines(dir.path, file, {"hwdec=videotoolbox", "?hwdec-current"});
    EXPECT_TRUE(has(lines, "prop hwdec-current videotoolbox")) << joined(lines);
    lines = client_lines(dir.path, file, {"hwdec=no", "?hwdec-current"});
    EXPECT_TRUE(has(lines, "prop hwdec-current no")) << joined(lines);
}

TEST(CommandPlay, HidpiWindowScaleKeepsTheWindowsSizeInPoints)
{
    qov_test::TempDir dir;
    std::string file = video(dir.path, "v.mp4", "320x240");
    ASSERT_FALSE(file.empty());
    std::vector<std::string> lines =
        client_lines(dir.path, file,
                     {"win=1000x500", "scale=2", "hidpi-window-scale=yes", "?display-hidpi-scale",
                      "@hidpi-window-scale=no", "@hidpi-window-scale=yes"});
    EXPECT_TRUE(has(lines, "prop display-hidpi-scale 2.000000")) << joined(lines);
    EXPECT_TRUE(has(lines, "set hidpi-window-scale=no 0")) << joined(lines);
    std::vector<std::string> sets;
    for (const std::string &l : lines)
        if (l.rfind("set-window", 0) == 0)
            sets.push_back(l);
    EXPECT_EQ(sets, (std::vector<std::string>{"set-window 500 250", "set-window 1000 500"})) << joined(lines);

    // Without a known display scale nothing is resized.
    lines = client_lines(dir.path, file, {"win=1000x500", "hidpi-window-scale=yes", "@hidpi-window-scale=no"});
    EXPECT_TRUE(has(lines, "set hidpi-window-scale=no 0")) << joined(lines);
    for (const std::string &l : lines)
        EXPECT_NE(l.rfind("set-window", 0), 0u) << l;
}

TEST(OsdFeedback, WindowTitleCursorAndScreensaverAtTheRenderClient)
{
    qov_test::TempDir dir;
    std::string file = video(dir.path, "named.mp4", "64x48");
    ASSERT_FALSE(file.empty());
    std::vector<std::string> lines =
        client_lines(dir.path, file, {"title=T:${filename}", "cursor-autohide=always", "@title=U"});
    EXPECT_TRUE(has(lines, "title T:named.mp4")) << joined(lines);
    EXPECT_TRUE(has(lines, "title U")) << joined(lines);
    EXPECT_TRUE(has(lines, "cursor 0")) << joined(lines);
    EXPECT_TRUE(has(lines, "screensaver off")) << joined(lines);

    // Kept visible, shown again when the option changes; the screen may sleep.
    lines = client_lines(dir.path, file, {"cursor-autohide=always", "stop-screensaver=no", "@cursor-autohide=no"});
    EXPECT_TRUE(has(lines, "cursor 0")) << joined(lines);
    EXPECT_TRUE(has(lines, "cursor 1")) << joined(lines);
    EXPECT_TRUE(has(lines, "screensaver on")) << joined(lines);
    EXPECT_FALSE(has(lines, "screensaver off")) << joined(lines);
    lines = client_lines(dir.path, file, {"cursor-autohide=no"});
    for (const std::string &l : lines)
        EXPECT_NE(l.rfind("cursor", 0), 0u) << l;
}

TEST(CommandPlay, DisplayScaleChangeForgetsTheRememberedScale)
{
    Player p;
    QVContext *q = p.h->qvctx;
    qv_dispatch_lock(q->dispatch);
    q->command_ctx->cached_window_scale = 2;
    qv_notify(q, PLAYER_EVENT_DPI_CHANGE, nullptr);
    double after = q->command_ctx->cached_window_scale;
    qv_dispatch_unlock(q->dispatch);
    EXPECT_EQ(after, 0);
}

TEST(CommandPlay, ImageDisplayDurationAppliesToTheShownImage)
{
    qov_test::TempDir dir;
    std::string image = clip(dir.path, "still.png", "-f lavfi -i testsrc2=size=64x48 -frames:v 1");
    ASSERT_FALSE(image.empty());
    Player p(false);
    qov_set_option_string(p.h, "vo", "null");
    qov_set_option_string(p.h, "image-display-duration", "600");
    ASSERT_EQ(qov_initialize(p.h), 0);
    const char *load[] = {"loadfile", image.c_str(), nullptr};
    ASSERT_EQ(qov_command(p.h, load), 0);
    // Once the image is shown and only its display time is left, shorten it.
    QVContext *q = p.h->qvctx;
    bool draining = false;
    for (int n = 0; n < 1000 && !draining; n++) {
        qv_dispatch_lock(q->dispatch);
        draining = q->video_status == QV_STATUS_DRAINING;
        qv_dispatch_unlock(q->dispatch);
        if (!draining)
            usleep(10000);
    }
    ASSERT_TRUE(draining);
    ASSERT_EQ(qov_set_property_string(p.h, "image-display-duration", "0.1"), 0);
    EXPECT_NE(wait_for(p.h, QOV_EVENT_END_FILE, 60), nullptr);
}

} // namespace
