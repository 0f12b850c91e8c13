// The OSD over a paused picture: with no new frame coming, an OSD message
// (show-text, the volume key's message, a screenshot's message) is drawn by
// redrawing the shown frame. The program runs with the "kitty" output on a
// pseudo-terminal that reports its pixel size, and the test counts the
// images the output sends.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include "osdep/test/terminal_pty.h"
#include "osdep/timer.h"
#include "player/test/play_support.h"

using namespace qov_play_test;

namespace {

// Reads the terminal's output into out until it holds needle from position
// from on, or the timeout passes; whether it does.
bool read_until(qov_test::PtyChild &child, std::string &out, const std::string &needle, size_t from, double timeout)
{
    double end = qv_time_sec() + timeout;
    while (out.find(needle, from) == std::string::npos && qv_time_sec() < end) {
        pollfd p = {.fd = child.master, .events = POLLIN, .revents = 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char buf[65536];
        ssize_t n = read(child.master, buf, sizeof(buf));
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out.find(needle, from) != std::string::npos;
}

// The start of an image the kitty output transmits.
const std::string kImage = "\33_Ga=T,";

TEST(OsdRedraw, PausedOsdMessagesRedrawTheShownFrame)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    ASSERT_FALSE(f.empty());
    std::string conf = dir.path + "/input.conf";
    write_file(conf, "h show-text hello 60000\n");
    std::string shots = dir.path + "/shots";
    qov_test::PtyChild p;
    // 80x24 cells of 8x16 pixels.
    ASSERT_TRUE(qov_test::spawn_on_pty(p,
                                       {std::string(QRB_OUT_DIR) + "/bin/qov", "--no-config", "--vo=kitty", "--ao=null",
                                        "--pause", "--input-conf=" + conf, "--screenshot-directory=" + shots, f},
                                       80, 24, 640, 384));
    std::string out;
    ASSERT_TRUE(read_until(p, out, "(Paused)", 0, 20)) << "no paused status line";
    ASSERT_TRUE(read_until(p, out, kImage, 0, 10)) << "no first frame";
    // Let the output settle: wait for a second in which no image comes (a
    // busy machine may send the first frame's redraws late). What is sent
    // from then on comes from the keys; a player that redraws with nothing
    // changed never settles.
    bool settled = false;
    for (int second = 0; second < 15 && !settled; ++second) {
        size_t before = out.size();
        read_until(p, out, "never", 0, 1);
        settled = out.find(kImage, before) == std::string::npos;
    }
    EXPECT_TRUE(settled) << "redrawn again and again with nothing changed";
    struct Case {
        const char *key, *what;
    } cases[] = {{"h", "show-text"}, {"0", "the volume key's message"}, {"s", "the screenshot message"}};
    for (const Case &c : cases) {
        size_t from = out.size();
        p.write_input(c.key);
        EXPECT_TRUE(read_until(p, out, kImage, from, 5)) << c.what << " drew nothing";
        read_until(p, out, "never", 0, 0.5);
    }
    EXPECT_EQ(count_files(shots), 1);
}

} // namespace
