// The stand-alone front end in a real qov-app process: a window of the
// video's size whose snapshot shows the video, and "q" quitting; plus the
// front end's pure rules (lux table, dropped text, pixel-format log line).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "osdep/mac/gl_layer.h"
#include "osdep/mac/standalone_hub.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_view.h"
#include "test/support/app_control.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"

namespace {

constexpr auto request = qov_test::app_request;

struct AppRun {
    std::string windows, snapshot, pixels, policy, quitAnswer;
    qov_test::ProcessResult result;
};

// Plays a still clip (red above, blue below) in qov-app, takes the window list, a snapshot and
// the activation policy once the window is there, then quits by `quit`.
AppRun runApp(const qov_test::TempDir &dir, const std::string &quit, const std::vector<std::string> &extraEnv,
              const std::vector<std::string> &extraArgs = {})
{
    AppRun run;
    const std::string clip = dir.path + "/clip.mp4";
    const std::string make =
        "ffmpeg -y -loglevel error -f lavfi -i "
        "color=c=red:s=320x240:d=30,drawbox=x=0:y=120:w=320:h=120:color=blue:t=fill,format=yuv420p -r 25 " +
        clip;
    if (access(clip.c_str(), R_OK) != 0 && system(make.c_str()) != 0)
        return run;
    const std::string runtime = dir.path + "/rt";
    mkdir(runtime.c_str(), 0700);
    const std::string sock = runtime + "/app.sock";
    unlink(sock.c_str());
    std::thread driver([&] {
        // Generous bounds: the machine may be busy.
        for (int i = 0; i < 300 && run.windows.find("320 240") == std::string::npos; i++) {
            run.windows = request(sock, "windows");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run.snapshot = request(sock, "snapshot " + dir.path + "/snap.raw");
        std::ifstream f(dir.path + "/snap.raw", std::ios::binary);
        run.pixels.assign(std::istreambuf_iterator<char>(f), {});
        run.policy = request(sock, "policy");
        run.quitAnswer = request(sock, quit);
    });
    std::vector<std::string> env = {"QRB_RUNTIME_DIR=" + runtime, "QRB_APP_CONTROL=app.sock",
                                    "QRB_SIM_DISPLAYS=1920x1080@60"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // Played a few times over, so that a slow run (a sanitizer build on a busy
    // machine) is still playing when the quit request comes, and yet ends by
    // itself should that request never arrive.
    std::vector<std::string> args = {qov_test::test_program("qov-app"), "--force-window=yes", "--vo=libqov",
                                     "--no-audio", "--loop-file=5"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    args.push_back(clip);
    run.result = qov_test::run_process(args, env);
    driver.join();
    return run;
}

TEST(StandaloneApp, WindowShowsTheVideoAndQuitsOnRequest)
{
    qov_test::TempDir dir("qov-app");
    ASSERT_FALSE(dir.path.empty());
    struct Case {
        const char *quit;
        std::vector<std::string> env;
        const char *quitAnswer;
    } cases[] = {
        {"key q", {}, "ok\n"},
        {"quit-event", {"QOVBUNDLE=true"}, "sent\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quit);
        AppRun run = runApp(dir, c.quit, c.env);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_NE(run.result.out.find("Exiting... (Quit)"), std::string::npos) << run.result.out;
        // With the window the back end applies its option's policy (regular).
        EXPECT_EQ(run.policy, "0\n");
        EXPECT_EQ(run.quitAnswer, c.quitAnswer);
        std::istringstream wl(run.windows);
        double number, x, y, w, h;
        ASSERT_TRUE(wl >> number >> x >> y >> w >> h) << run.windows;
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        // Centred on the screen's visible part, below the menu bar's 24 points.
        EXPECT_EQ(x, 800);
        EXPECT_EQ(y, 408);
        ASSERT_EQ(run.snapshot, "1920 1080\n");
        ASSERT_EQ(run.pixels.size(), size_t(1920 * 1080 * 4));
        // Samples inside the window (Cocoa y runs up, rows run down) show the
        // clip upright: red in the upper half, blue in the lower; the display
        // around it stays dark.
        const auto *px = reinterpret_cast<const unsigned char *>(run.pixels.data());
        for (double fx : {0.1, 0.5, 0.9}) {
            for (double fromTop : {0.2, 0.8}) {
                const int cx = int(x + w * fx), cy = int(1080 - (y + h) + h * fromTop);
                const unsigned char *p = px + (size_t(cy) * 1920 + cx) * 4;
                const bool red = fromTop < 0.5;
                EXPECT_EQ(p[2] > 200, red) << fx << " " << fromTop << " r" << int(p[2]);
                EXPECT_EQ(p[0] > 200, !red) << fx << " " << fromTop << " b" << int(p[0]);
                EXPECT_LT(p[1], 16);
            }
        }
        EXPECT_LT(px[2], 16);
    }
}

// "geometry" places the window from the visible part's top left.
TEST(StandaloneApp, GeometryOptionPlacesTheWindow)
{
    qov_test::TempDir dir("qov-app");
    ASSERT_FALSE(dir.path.empty());
    AppRun run = runApp(dir, "key q", {}, {"--geometry=+10+20"});
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    std::istringstream wl(run.windows);
    double number, x, y, w, h;
    ASSERT_TRUE(wl >> number >> x >> y >> w >> h) << run.windows;
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y + h, 1056 - 20);
    EXPECT_EQ(w, 320);
}

// Before any window the policy is the application's own: regular in bundle
// mode, else accessory. The quit Apple event ends the player like "q".
TEST(StandaloneApp, PolicyByBundleModeAndTheQuitEvent)
{
    qov_test::TempDir dir("qov-app");
    ASSERT_FALSE(dir.path.empty());
    const std::string runtime = dir.path + "/rt";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const std::string sock = runtime + "/app.sock";
    struct Case {
        std::vector<std::string> env;
        const char *policy;
    } cases[] = {{{"QOVBUNDLE=true"}, "0\n"}, {{"QOVBUNDLE=TRUE"}, "1\n"}, {{}, "1\n"}};
    for (const Case &c : cases) {
        std::string policy, quit;
        unlink(sock.c_str());
        std::thread driver([&] {
            policy = request(sock, "policy");
            quit = request(sock, "quit-event");
        });
        std::vector<std::string> env = {"QRB_RUNTIME_DIR=" + runtime, "QRB_APP_CONTROL=app.sock",
                                        "QRB_SIM_DISPLAYS=1920x1080@60"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        auto r = qov_test::run_process({qov_test::test_program("qov-app"), "--idle=yes"}, env);
        driver.join();
        EXPECT_EQ(policy, c.policy) << (c.env.empty() ? "" : c.env[0]);
        EXPECT_EQ(quit, "sent\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Exiting... (Quit)"), std::string::npos) << r.out;
    }
}

// In bundle mode the system's "-psn_" argument never reaches the player.
TEST(StandaloneApp, BundleModeDropsTheProcessSerialNumberArgument)
{
    qov_test::TempDir dir("qov-app");
    ASSERT_FALSE(dir.path.empty());
    const std::vector<std::string> base = {"QRB_RUNTIME_DIR=" + dir.path, "QRB_SIM_DISPLAYS=1920x1080@60"};
    std::vector<std::string> bundle = base;
    bundle.push_back("QOVBUNDLE=true");
    auto dropped = qov_test::run_process({qov_test::test_program("qov-app"), "-psn_0_1"}, bundle);
    EXPECT_EQ(dropped.out.find("psn_0_1"), std::string::npos) << dropped.out;
    EXPECT_EQ(dropped.status, 0);
    auto kept = qov_test::run_process({qov_test::test_program("qov-app"), "-psn_0_1"}, base);
    EXPECT_NE(kept.out.find("psn_0_1"), std::string::npos) << kept.out;
    EXPECT_EQ(kept.status, 1);
}

size_t count(const std::string &text, const std::string &word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        n++;
    return n;
}

// Keys made by the process's keyboard layout and wheel events reach the
// player through the application: a held key's repeats add nothing, each
// wheel step is one binding run, a dead key gives the key its layout shows.
// Command-Q is the menu's "Quit qov" (status 0), never the player's key.
TEST(StandaloneApp, InjectedKeysRepeatsAndScrollsReachThePlayer)
{
    qov_test::TempDir dir("qov-app");
    ASSERT_FALSE(dir.path.empty());
    const std::string conf = dir.path + "/input.conf";
    {
        std::ofstream f(conf);
        f << "a print-text KEY-a\nWHEEL_DOWN print-text WHEEL-down\nShift+WHEEL_LEFT print-text WHEEL-left\n"
             "^ print-text KEY-caret\nMeta+q quit 5\n";
    }
    const std::string clip = dir.path + "/clip.mp4";
    ASSERT_EQ(system(("ffmpeg -y -loglevel error -f lavfi -i color=c=gray:s=320x240:d=30 -pix_fmt yuv420p " + clip)
                         .c_str()),
              0);
    const std::string runtime = dir.path + "/rt";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const std::string sock = runtime + "/app.sock";
    std::vector<std::string> answers;
    std::thread driver([&] {
        std::string windows;
        for (int i = 0; i < 300 && windows.find("320 240") == std::string::npos; i++) {
            windows = request(sock, "windows");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const char *line : {"layout-key 0 0 a", "keycode 0 0 3", "layout-dead 33 0 ^", "layout-display 33 0 ^",
                                 "keycode 33 0", "scroll 0 -1 0 -1 0 0", "scroll 0 -20 0 -2 1 0",
                                 "scroll 0 1.5 0 0 0 131072", "key q 1048576"})
            answers.push_back(request(sock, line));
    });
    // No repeats of the player's own and no wheel axis lock: the counts do
    // not hang on timing.
    auto r = qov_test::run_process({qov_test::test_program("qov-app"), "--force-window=yes", "--vo=libqov",
                                    "--no-audio", "--input-ar-delay=600000", "--no-input-preprocess-wheel",
                                    "--input-conf=" + conf, clip},
                                   {"QRB_RUNTIME_DIR=" + runtime, "QRB_APP_CONTROL=app.sock",
                                    "QRB_SIM_DISPLAYS=1920x1080@60"});
    driver.join();
    EXPECT_EQ(answers, std::vector<std::string>(9, "ok\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, "KEY-a"), 1u) << r.out;
    EXPECT_EQ(count(r.out, "KEY-caret"), 1u) << r.out;
    // A plain step and a precise one (its amount scales the command).
    EXPECT_EQ(count(r.out, "WHEEL-down"), 2u) << r.out;
    // Shift turns the plain vertical step sideways.
    EXPECT_EQ(count(r.out, "WHEEL-left"), 1u) << r.out;
}

// The pointer entering and leaving the window's view through the window
// server's tracking, and text dropped on it: the path under the home
// folder opens (the window takes the new video's size), a bare name does
// not.
TEST(StandaloneApp, PointerTrackingAndDropsReachThePlayer)
{
    qov_test::TempDir dir("qov-app");
    ASSERT_FALSE(dir.path.empty());
    const std::string conf = dir.path + "/input.conf";
    {
        std::ofstream f(conf);
        f << "MOUSE_ENTER print-text POINTER-in\nMOUSE_LEAVE print-text POINTER-out\n";
    }
    for (const char *size : {"320x240", "160x120"}) {
        const std::string make = std::string("ffmpeg -y -loglevel error -f lavfi -i color=c=gray:s=") + size +
                                 ":d=30 -pix_fmt yuv420p " + dir.path + "/" + size + ".mp4";
        ASSERT_EQ(system(make.c_str()), 0);
    }
    const std::string runtime = dir.path + "/rt";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const std::string sock = runtime + "/app.sock";
    std::vector<std::string> answers;
    std::string windows, resized;
    std::thread driver([&] {
        for (int i = 0; i < 300 && windows.find("320 240") == std::string::npos; i++) {
            windows = request(sock, "windows");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::istringstream wl(windows);
        double number = 0, x = 0, y = 0, w = 0, h = 0;
        wl >> number >> x >> y >> w >> h;
        const std::string inside = std::to_string(int(x + w / 2)) + " " + std::to_string(int(y + h / 2));
        for (const std::string &line : {"pointer " + inside, std::string("pointer 1 1"),
                                        std::string("drop-text ~/160x120.mp4\\n160x120.mp4"),
                                        std::string("drop-text 160x120.mp4")})
            answers.push_back(request(sock, line));
        for (int i = 0; i < 300 && resized.find("160 120") == std::string::npos; i++) {
            resized = request(sock, "windows");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        answers.push_back(request(sock, "key q"));
    });
    auto r = qov_test::run_process({qov_test::test_program("qov-app"), "--force-window=yes", "--vo=libqov",
                                    "--no-audio", "--input-conf=" + conf, dir.path + "/320x240.mp4"},
                                   {"QRB_RUNTIME_DIR=" + runtime, "QRB_APP_CONTROL=app.sock",
                                    "QRB_SIM_DISPLAYS=1920x1080@60", "HOME=" + dir.path});
    driver.join();
    EXPECT_EQ(answers, (std::vector<std::string>{"ok\n", "ok\n", "accepted\n", "refused\n", "ok\n"}));
    EXPECT_NE(resized.find("160 120"), std::string::npos) << resized;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, "POINTER-in"), 1u) << r.out;
    EXPECT_GE(count(r.out, "POINTER-out"), 1u) << r.out;
    EXPECT_NE(r.out.find("VO: [libqov] 160x120"), std::string::npos) << r.out;
}

TEST(StandaloneFrontEnd, QuitWithoutInputExitsWithTheWarning)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(standalone_hub_input(), nullptr);
    EXPECT_EXIT(standalone_app_quit_request(), ::testing::ExitedWithCode(1), "Could not properly shut down qov");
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
