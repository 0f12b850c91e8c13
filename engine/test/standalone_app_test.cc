// The stand-alone front end in a real qov-app process: a window of the
// video's size whose snapshot shows the video, and "q" quitting; plus the
// front end's pure rules (lux table, dropped text, pixel-format log line).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "osdep/mac/gl_layer.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_view.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"

namespace {

std::string request(const std::string &socketPath, const std::string &line)
{
    for (int attempt = 0; attempt < 200; attempt++) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            std::string text = line + "\n", out;
            (void)!write(fd, text.data(), text.size());
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                out.append(buf, size_t(n));
            close(fd);
            return out;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

TEST(StandaloneApp, WindowOfTheVideoSizeShowsTheVideoAndQuitsOnQ)
{
    qov_test::TempDir dir("qov-app");
    ASSERT_FALSE(dir.path.empty());
    const std::string clip = dir.path + "/clip.mp4";
    const std::string make = "ffmpeg -y -loglevel error -f lavfi -i color=c=red:s=320x240:d=30,format=yuv420p -r 25 " + clip;
    ASSERT_EQ(system(make.c_str()), 0);
    const std::string runtime = dir.path + "/rt";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const std::string sock = runtime + "/app.sock";
    std::string windows, snapshot, pixels;
    std::thread driver([&] {
        for (int i = 0; i < 100 && windows.find("320 240") == std::string::npos; i++) {
            windows = request(sock, "windows");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        snapshot = request(sock, "snapshot " + dir.path + "/snap.raw");
        std::ifstream f(dir.path + "/snap.raw", std::ios::binary);
        pixels.assign(std::istreambuf_iterator<char>(f), {});
        request(sock, "key q");
    });
    qov_test::ProcessResult r = qov_test::run_process(
        {qov_test::test_program("qov-app"), "--force-window=yes", "--vo=libqov", "--no-audio", clip},
        {"QRB_RUNTIME_DIR=" + runtime, "QRB_APP_CONTROL=app.sock", "QRB_SIM_DISPLAYS=1920x1080@60"});
    driver.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Exiting... (Quit)"), std::string::npos) << r.out;
    std::istringstream wl(windows);
    double number, x, y, w, h;
    ASSERT_TRUE(wl >> number >> x >> y >> w >> h) << windows;
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    ASSERT_EQ(snapshot, "1920 1080\n");
    ASSERT_EQ(pixels.size(), size_t(1920 * 1080 * 4));
    // The window's centre on the display (Cocoa y runs up, rows run down).
    const int cx = int(x + w / 2), cy = int(1080 - (y + h / 2));
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pixels.data()) + (size_t(cy) * 1920 + cx) * 4;
    EXPECT_LT(p[0], 16);  // blue
    EXPECT_LT(p[1], 16);  // green
    EXPECT_GT(p[2], 230); // red
}

TEST(StandaloneFrontEnd, LuxTableNeverNegative)
{
    // 0 gives -0.19, which rounds up to 0; 1000 gives -0.151 (0); 100000
    // gives 3.71 - 0.19 - 0.034 (4).
    EXPECT_EQ(Common::lmuToLux(0), 0);
    EXPECT_EQ(Common::lmuToLux(1000), 0);
    EXPECT_EQ(Common::lmuToLux(100000), 4);
}

TEST(StandaloneFrontEnd, DroppedTextKeepsUrlsAndAbsolutePaths)
{
    auto items = VideoView::droppedItems("https://example.org/a.mkv\n ~/clip.mp4 \nrelative.mp4", "/home/u");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], "https://example.org/a.mkv");
    EXPECT_EQ(items[1], "/home/u/clip.mp4");
    EXPECT_TRUE(VideoView::droppedItems("\n  \n", "/home/u").empty());
}

TEST(StandaloneFrontEnd, PixelFormatLogNamesAttributes)
{
    EXPECT_EQ(GLLayer::describeAttributes({kCGLPFAOpenGLProfile, kCGLOGLPVersion_3_2_Core, kCGLPFAColorSize, 64, 0}),
              "kCGLPFAOpenGLProfile, kCGLOGLPVersion_3_2_Core, kCGLPFAColorSize, 64, 0");
}

} // namespace
