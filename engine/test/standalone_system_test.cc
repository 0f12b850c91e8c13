// The stand-alone front end and the system, in a real qov-app process:
// files the system opens with the application reach the player with the
// flags their batch calls for; the menu bar's settings, the touch bar and
// the Open dialog's folder; the exit handler's effects.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "osdep/mac/touch_bar.h"
#include "player/test/play_support.h"
#include "test/support/app_control.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"

namespace {

using qov_test::app_request;

struct Folder {
    qov_test::TempDir dir{"qov-app-system"};
    std::string runtime = dir.path + "/rt";
    std::string socket = runtime + "/app.sock";
    Folder() { mkdir(runtime.c_str(), 0700); }
    // A gray 320x240 clip under this name.
    std::string clip(const std::string &name)
    {
        return qov_play_test::clip(dir.path, name, "-f lavfi -i color=c=gray:s=320x240:d=30 -pix_fmt yuv420p");
    }
    std::vector<std::string> env(const std::vector<std::string> &more) const
    {
        std::vector<std::string> all = {"QRB_RUNTIME_DIR=" + runtime, "QRB_APP_CONTROL=app.sock",
                                        "QRB_SIM_DISPLAYS=1920x1080@60", "HOME=" + dir.path};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
    // Waits (generously) until the player's window is on screen.
    bool waitForWindow() const
    {
        for (int i = 0; i < 300; i++) {
            if (app_request(socket, "windows").find("320 240") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

// The files of the "loadfile" commands the player ran, each with its flags.
std::vector<std::string> loads(const std::string &log)
{
    static const std::regex line(R"re(Run command: loadfile, flags=\d+, args=\[url="[^"]*/([^"/]*)", flags="([^"]*)")re");
    std::vector<std::string> out;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        out.push_back((*it)[1].str() + " " + (*it)[2].str());
    return out;
}

// At launch and while playing, as the system opens files with the
// application: the first batch is a new selection (replace, unless the
// drag-and-drop option or Shift asks to append), a batch right after it
// (the same turn, so well within a tenth of a second) appends, and a file
// opened later while playing is a new selection again.
TEST(StandaloneSystem, OpenedFilesReachThePlayerWithTheirBatchFlags)
{
    Folder f;
    ASSERT_FALSE(f.dir.path.empty());
    for (const char *name : {"a.mp4", "b.mp4", "c d.mp4", "later.mp4"})
        ASSERT_FALSE(f.clip(name).empty());
    const std::string url = "file://" + f.dir.path + "/";
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string atLaunch;
        std::vector<std::string> whilePlaying;
        std::vector<std::string> want;
    } cases[] = {
        {"default",
         {"--idle=yes"},
         url + "b.mp4 " + url + "a.mp4 | " + url + "c%20d.mp4",
         {"open-urls " + url + "later.mp4"},
         {"a.mp4 replace", "b.mp4 append-play", "c d.mp4 append-play", "later.mp4 replace"}},
        // The player's options reach the front end with its initialisation,
        // which files given at launch need not wait for: these cases open
        // their files while a file given on the command line plays.
        {"drag-and-drop append", {"--drag-and-drop=append", f.dir.path + "/a.mp4"}, "", {"open-urls " + url + "later.mp4"},
         {"later.mp4 append-play"}},
        {"shift held",
         {f.dir.path + "/a.mp4"},
         "",
         {"modifiers 131072", "open-urls " + url + "later.mp4"},
         {"later.mp4 append-play"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(f.socket.c_str());
        bool window = false;
        std::vector<std::string> answers;
        std::thread driver([&] {
            window = f.waitForWindow();
            for (const std::string &line : c.whilePlaying)
                answers.push_back(app_request(f.socket, line));
            answers.push_back(app_request(f.socket, "key q"));
        });
        std::vector<std::string> args = {qov_test::test_program("qov-app"), "--force-window=yes",
                                         "--vo=libqov", "--no-audio", "--msg-level=cplayer=debug"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = qov_test::run_process(args, f.env({"QRB_APP_OPEN_URLS=" + c.atLaunch}));
        driver.join();
        EXPECT_TRUE(window);
        EXPECT_EQ(answers, std::vector<std::string>(c.whilePlaying.size() + 1, "ok\n"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(loads(r.out + r.err), c.want) << r.out;
    }
}

// What the application leaves with the system once its menu bar exists
// (the system's extra menu items and window tabbing off), its touch bar,
// the Open dialog starting in the playing file's folder, and the exit
// handler: hidden, no activation allowed, no quit handler any more.
TEST(StandaloneSystem, SettingsTouchBarOpenDialogAndExitHandler)
{
    Folder f;
    ASSERT_FALSE(f.dir.path.empty());
    const std::string folder = f.dir.path + "/shows/";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string clip = qov_play_test::clip(folder, "clip.mp4",
                                                 "-f lavfi -i color=c=gray:s=320x240:d=30 -pix_fmt yuv420p");
    ASSERT_FALSE(clip.empty());
    std::vector<std::string> settings, exitEffects;
    std::string panelFolder;
    bool window = false;
    std::thread driver([&] {
        window = f.waitForWindow();
        for (const char *line : {"default NSFullScreenMenuItemEverywhere", "default NSDisabledDictationMenuItem",
                                 "default NSDisabledCharacterPaletteMenuItem", "tabbing", "touch-bar"})
            settings.push_back(app_request(f.socket, line));
        // Command-O opens the files dialog (cancelled); the playing file's
        // folder reaches the menu bar through the player's "path".
        for (int i = 0; i < 100 && panelFolder != folder + "\n"; i++) {
            app_request(f.socket, "key o 1048576");
            panelFolder = app_request(f.socket, "last-panel");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const char *line : {"hidden", "exit-handlers", "hidden", "policy", "quit-event"})
            exitEffects.push_back(app_request(f.socket, line));
        app_request(f.socket, "key q");
    });
    auto r = qov_test::run_process(
        {qov_test::test_program("qov-app"), "--force-window=yes", "--vo=libqov", "--no-audio", clip}, f.env({}));
    driver.join();
    EXPECT_TRUE(window);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(settings, (std::vector<std::string>{"0\n", "1\n", "1\n", "0\n", qv_mac::touchBarCustomId() + "\n"}));
    EXPECT_EQ(panelFolder, folder + "\n");
    // The exit block queues its work on the main queue: the next request
    // sees it done.
    EXPECT_EQ(exitEffects, (std::vector<std::string>{"0\n", "ran 1\n", "1\n", "2\n", "none\n"}));
}

} // namespace
