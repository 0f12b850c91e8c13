// The stand-alone application's menu bar: its table against the rows it
// must have, shortcuts off, Help by bundle mode, the dynamic items, the
// current folder and the configuration-file rules.
#include <AppKit/AppKit.hpp>
#include <AppKit/NSEvent.hpp>
#include <gtest/gtest.h>
#include <sim/appkit.h>
#include <sim/panels.h>
#include <sim/window_server.h>
#include <sim/workspace_open.h>
#include <sys/stat.h>

#include <fstream>
#include <utility>

#include "input/keycodes.h"
#include "osdep/mac/app_dialog.h"
#include "osdep/mac/app_menu_bar.h"
#include "osdep/mac/input_helper.h"
#include "osdep/mac/test/mac_support.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_view.h"
#include "osdep/mac/video_window.h"
#include "input/cmd.h"
#include "test/support/log_capture.h"
#include "test/support/temp_dir.h"

namespace {

using Type = MenuBar::Type;

const MenuBar::Config *find(const std::vector<MenuBar::Config> &configs, const std::string &name)
{
    for (const MenuBar::Config &c : configs) {
        if (c.name == name)
            return &c;
        if (const MenuBar::Config *inner = find(c.configs, name))
            return inner;
    }
    return nullptr;
}

void eachItem(NS::Menu *menu, const std::function<void(NS::MenuItem *)> &f)
{
    for (NS::MenuItem *item : menu->items()) {
        f(item);
        if (item->submenu())
            eachItem(item->submenu(), f);
    }
}

TEST(StandaloneMenu, TableHasTheRowsInOrder)
{
    MenuBar bar(false, true, "/home/u");
    const auto &top = bar.menuConfigs();
    const std::vector<std::string> titles = {"Apple", "File", "Edit",     "View",   "Video",
                                             "Audio", "Subtitle", "Playback", "Window", "Help"};
    const std::vector<size_t> sizes = {13, 6, 7, 5, 17, 8, 8, 20, 2, 9};
    ASSERT_EQ(top.size(), titles.size());
    for (size_t i = 0; i < top.size(); i++) {
        EXPECT_EQ(top[i].name, titles[i]);
        EXPECT_EQ(top[i].type, Type::menu);
        EXPECT_EQ(top[i].configs.size(), sizes[i]) << titles[i];
    }
    struct Row {
        const char *name, *key, *action, *command;
        NS::UInteger modifiers;
        bool self;
    } rows[] = {
        {"Hide Others", "h", "hideOtherApplications:", "", (1 << 20) | (1 << 19), false},
        {"Quit qov", "q", "command:", "quit", 1 << 20, true},
        {"Open URL…", "O", "openUrl", "", 1 << 20, true},
        {"Redo", "Z", "redo:", "", 1 << 20, false},
        {"Aspect Ratio 4:3", "", "command:", "set video-aspect-override \"4:3\"", 1 << 20, true},
        {"Toggle Force Style", "", "command:", "cycle-values sub-ass-override \"force\" \"no\"", 1 << 20, true},
        {"Toggle Loop Playlist", "", "command:", "cycle-values loop-playlist \"inf\" \"no\"", 1 << 20, true},
        {"Show Tracks", "", "command:", "show-text ${track-list} 3000", 1 << 20, true},
        {"Save Screenshot", "", "command:", "async screenshot", 1 << 20, true},
        {"Customize Touch Bar…", "", "toggleTouchBarCustomizationPalette:", "", 1 << 20, false},
    };
    for (const Row &r : rows) {
        const MenuBar::Config *c = find(top, r.name);
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_EQ(c->key, r.key) << r.name;
        EXPECT_EQ(c->action, r.action) << r.name;
        EXPECT_EQ(c->command, r.command) << r.name;
        EXPECT_EQ(c->modifiers, r.modifiers) << r.name;
        EXPECT_EQ(c->targetSelf, r.self) << r.name;
    }
    EXPECT_EQ(find(top, "Settings…")->url, "qov.conf");
    EXPECT_EQ(find(top, "Services")->type, Type::menuServices);
    EXPECT_EQ(find(top, "Half Size")->type, Type::itemHalfSize);
    EXPECT_EQ(NS::Application::sharedApplication()->mainMenu(), bar.mainMenu());
}

TEST(StandaloneMenu, HelpEndsByBundleMode)
{
    MenuBar plain(false, true, "/home/u");
    EXPECT_EQ(plain.menuConfigs().back().configs.back().name, "Report Issue…");
    MenuBar bundle(true, true, "/home/u");
    const MenuBar::Config &last = bundle.menuConfigs().back().configs.back();
    EXPECT_EQ(last.name, "Show log File…");
    EXPECT_EQ(last.action, "showFile:");
    EXPECT_EQ(last.url, "/home/u/Library/Logs/qov.log");
}

TEST(StandaloneMenu, ShortcutsOffLeavesKeysEmptyButModifiersSet)
{
    MenuBar bar(false, false, "/home/u");
    unsigned items = 0;
    eachItem(bar.mainMenu(), [&](NS::MenuItem *item) {
        items++;
        EXPECT_EQ(item->keyEquivalent(), "") << item->title();
        if (item->title() == "Hide Others") {
            EXPECT_EQ(item->keyEquivalentModifierMask(), NS::UInteger((1 << 20) | (1 << 19)));
        }
    });
    EXPECT_GT(items, 90u);
}

TEST(StandaloneMenu, DynamicItemsWaitForTheirActions)
{
    MenuBar bar(false, true, "/home/u");
    ASSERT_EQ(bar.dynamicItems(Type::itemHalfSize).size(), 1u);
    NS::MenuItem *half = bar.dynamicItems(Type::itemHalfSize)[0];
    EXPECT_EQ(half->action(), "");
    EXPECT_FALSE(bar.perform(half));
    bar.registerAction("setHalfWindowSize", Type::itemHalfSize);
    EXPECT_EQ(half->action(), "setHalfWindowSize");
    bar.registerAction("nothing", Type::item); // a kind without dynamic items
    EXPECT_EQ(bar.dynamicItems(Type::itemZoom)[0]->action(), "");
}

TEST(StandaloneMenu, CurrentDirFollowsThePath)
{
    MenuBar bar(false, true, "/home/u");
    EXPECT_FALSE(bar.currentDir());
    bar.handlePath("https://example.org/live.m3u8");
    EXPECT_FALSE(bar.currentDir());
    bar.handlePath("/a/b/c.mkv");
    EXPECT_EQ(bar.currentDir(), "/a/b/");
    bar.handlePath(std::nullopt);
    EXPECT_FALSE(bar.currentDir());
}

TEST(StandaloneMenu, SettingsFileRules)
{
    qov_test::TempDir home("qov-menu");
    ASSERT_FALSE(home.path.empty());
    const std::string first = home.path + "/.config/qov/", second = home.path + "/.qov/";
    auto write = [](const std::string &path) { std::ofstream(path) << "# conf\n"; };
    MenuBar bar(false, true, home.path);

    qrb::sim::workspace::ResetOpened();
    EXPECT_FALSE(bar.settings("qov.conf")); // neither folder exists: nothing shown
    EXPECT_TRUE(qrb::sim::workspace::Opened().empty());

    ASSERT_EQ(mkdir(second.c_str(), 0700), 0);
    write(second + "qov.conf");
    EXPECT_FALSE(bar.settings("qov.conf")); // first folder missing: the file in the second opens
    EXPECT_EQ(qrb::sim::workspace::Opened(), std::vector<std::string>{second + "qov.conf"});

    ASSERT_EQ(mkdir((home.path + "/.config").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(first.c_str(), 0700), 0);
    qrb::sim::workspace::ResetOpened();
    auto alert = bar.settings("qov.conf"); // the first folder wins even without the file
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "No config file found.");
    EXPECT_EQ(alert->text, "Please create a qov.conf file with your preferred text editor in the now open folder.");
    EXPECT_EQ(qrb::sim::workspace::Opened(), std::vector<std::string>{first});

    write(first + "input.conf");
    qrb::sim::workspace::ResetOpened();
    qrb::sim::workspace::RefuseOpening(first + "input.conf");
    alert = bar.settings("input.conf");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "No Application found to open your config file.");
    EXPECT_EQ(qrb::sim::workspace::Opened(), std::vector<std::string>{first});
    qrb::sim::workspace::ResetOpened();
}

// A bare player input context behind the input helper: what the dialogs
// and the menu bar sent, read back as keys and as commands.
struct PlayerInput {
    qv_input_ctx *ictx = qv_input_init(nullptr, nullptr);
    qv_mac::InputHelper helper{ictx};
    PlayerInput() { qv_input_record_events(ictx, true); }
    ~PlayerInput() { ta_free(ictx); }
    std::vector<int> keys() { return qv_mac_test::fed_keys(ictx); }
    // Each queued command as its name and its first `n` arguments printed.
    std::vector<std::vector<std::string>> commands(int n)
    {
        std::vector<std::vector<std::string>> out;
        while (qv_cmd *cmd = qv_input_read_cmd(ictx)) {
            std::vector<std::string> words{cmd->name};
            for (int i = 0; i < cmd->nargs && i < n; i++) {
                const m_option *type = cmd->args[i].type;
                char *text = type && type->type->print ? type->type->print(type, &cmd->args[i].v.o) : nullptr;
                words.push_back(text ? text : "");
                ta_free(text);
            }
            out.push_back(words);
            qv_cmd_free(cmd);
        }
        return out;
    }
};

namespace panels = qrb::sim::panels;

TEST(StandaloneDialog, PanelsAnswerNoneOnCancelAndReleaseHeldKeys)
{
    panels::Reset();
    PlayerInput input;
    Dialog dialog(&input.helper, Dialog::Extensions{{"mkv", "mp4"}, {"m3u"}});
    EXPECT_FALSE(dialog.openFiles(std::nullopt, std::nullopt)); // nothing queued: cancelled
    panels::QueuePanelAnswer({true, {}});
    auto none = dialog.openFiles(std::string("Pick"), std::string("/a/b/"));
    ASSERT_TRUE(none); // confirmed with nothing chosen: an empty list, not a cancel
    EXPECT_TRUE(none->empty());
    NS::OpenPanel shown = panels::LastPanel();
    EXPECT_EQ(shown.title, "Pick");
    EXPECT_EQ(shown.directory, "/a/b/");
    EXPECT_TRUE(shown.canChooseDirectories && shown.allowsMultipleSelection);
    EXPECT_EQ(shown.allowedExtensions, (std::vector<std::string>{"mkv", "mp4"}));
    panels::QueuePanelAnswer({true, {"/p/one.m3u", "/p/two.m3u"}});
    EXPECT_EQ(dialog.openPlaylist(std::nullopt, std::nullopt), "/p/one.m3u");
    shown = panels::LastPanel();
    EXPECT_FALSE(shown.canChooseDirectories || shown.allowsMultipleSelection);
    EXPECT_EQ(shown.allowedExtensions, std::vector<std::string>{"m3u"});
    // Each panel that became key released the held keys.
    EXPECT_EQ(input.keys(), (std::vector<int>{QV_INPUT_RELEASE_ALL, QV_INPUT_RELEASE_ALL, QV_INPUT_RELEASE_ALL}));
    EXPECT_EQ(NS::Application::sharedApplication()->modalWindowNumber(), 0);
}

TEST(StandaloneDialog, UrlPromptNeedsOkAndText)
{
    panels::Reset();
    Dialog dialog(nullptr, Dialog::Extensions{});
    struct Case {
        NS::Integer button;
        const char *text;
        std::optional<std::string> expected;
    } cases[] = {{NS::AlertFirstButtonReturn, "", std::nullopt},
                 {NS::AlertSecondButtonReturn, "https://example.org/a", std::nullopt},
                 {NS::AlertFirstButtonReturn, "https://example.org/a", "https://example.org/a"}};
    for (const Case &c : cases) {
        panels::QueueAlertAnswer({c.button, c.text});
        EXPECT_EQ(dialog.openUrl(), c.expected) << c.text;
    }
    NS::Alert shown = panels::LastAlert();
    EXPECT_EQ(shown.messageText, "Open URL");
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Ok", "Cancel"}));
    EXPECT_EQ(shown.textFieldPlaceholder, "URL");
}

TEST(StandaloneDialog, MenuOpenActionsSendNothingWhenCancelled)
{
    panels::Reset();
    MenuBar bar(false, true, "/home/u");
    PlayerInput input;
    bar.setInput(&input.helper);
    bar.openFiles();
    bar.openPlaylist();
    bar.openUrl();
    EXPECT_TRUE(input.commands(0).empty());
    bar.handlePath("/media/show/clip.mkv");
    panels::QueuePanelAnswer({true, {"/x/a.mkv", "/x/b.mkv"}});
    bar.openFiles();
    EXPECT_EQ(panels::LastPanel().directory, "/media/show/");
    // A new playlist of the chosen files (no Shift held, no option helper).
    EXPECT_EQ(input.commands(2), (std::vector<std::vector<std::string>>{{"loadfile", "/x/a.mkv", "replace"},
                                                                        {"loadfile", "/x/b.mkv", "append-play"}}));
    // The playlist path is one argument, whatever it holds.
    panels::QueuePanelAnswer({true, {"/x/my \"list\"; quit.m3u"}});
    bar.openPlaylist();
    EXPECT_EQ(input.commands(1), (std::vector<std::vector<std::string>>{{"loadlist", "/x/my \"list\"; quit.m3u"}}));
    bar.setInput(nullptr);
}

} // namespace

namespace {

qv_mac::MacEvent keyDown(const std::string &chars, NS::UInteger flags)
{
    return qv_mac::MacEvent{.type = qv_mac::eventKeyDown, .modifierFlags = flags, .characters = chars,
                            .charactersIgnoringModifiers = chars};
}

constexpr NS::UInteger kCmd = NS::EventModifierFlagCommand, kShift = NS::EventModifierFlagShift;

// Key equivalents run their items' actions before the player sees the key;
// others reach the player.
TEST(StandaloneMenu, KeyEquivalentsRunTheirItems)
{
    panels::Reset();
    MenuBar bar(false, true, "/home/u");
    PlayerInput input;
    bar.setInput(&input.helper);
    struct Case {
        const char *chars;
        NS::UInteger flags;
        const char *item; // null: no item takes it
    } cases[] = {
        {"q", kCmd, "Quit qov"},
        {"O", kCmd | kShift, "Open URL…"},
        {"o", kCmd | kShift, "Open URL…"}, // the upper-case key implies Shift
        {"o", kCmd, "Open File…"},
        {",", kCmd, "Settings…"},
        {"h", kCmd | NS::EventModifierFlagOption, "Hide Others"},
        {"q", 0, nullptr},
        {"q", kCmd | NS::EventModifierFlagControl, nullptr},
        {"", kCmd, nullptr},
    };
    for (const Case &c : cases) {
        NS::MenuItem *item = bar.itemForKeyEquivalent(c.chars, c.flags);
        EXPECT_EQ(item ? item->title() : "", c.item ? c.item : "") << c.chars << " " << c.flags;
    }
    // Through the input helper: the menu's "quit" goes as a command and the
    // player gets no key; Open URL asks for the address; a key without an
    // item and a key up reach the player.
    EXPECT_TRUE(input.helper.processKey(keyDown("q", kCmd)));
    EXPECT_TRUE(input.keys().empty());
    EXPECT_EQ(input.commands(0), (std::vector<std::vector<std::string>>{{"quit"}}));
    EXPECT_TRUE(input.helper.processKey(keyDown("O", kCmd | kShift)));
    EXPECT_EQ(panels::LastAlert().messageText, "Open URL");
    EXPECT_TRUE(input.helper.processKey(keyDown("k", kCmd)));
    EXPECT_EQ(input.keys(), std::vector<int>{'k' | QV_KEY_MODIFIER_META | QV_KEY_STATE_DOWN});
    qv_mac::MacEvent up = keyDown("q", kCmd);
    up.type = qv_mac::eventKeyUp;
    EXPECT_TRUE(input.helper.processKey(up));
    EXPECT_EQ(input.keys(), (std::vector<int>{'q' | QV_KEY_MODIFIER_META | QV_KEY_STATE_UP, QV_INPUT_RELEASE_ALL}));
    // An editing action of the responder chain is left to the player; hiding
    // is the application's.
    EXPECT_FALSE(bar.performKeyEquivalent(keyDown("c", kCmd)));
    EXPECT_TRUE(bar.performKeyEquivalent(keyDown("h", kCmd)));
    EXPECT_TRUE(NS::Application::sharedApplication()->isHidden());
    EXPECT_TRUE(input.commands(0).empty());
    bar.setInput(nullptr);
    EXPECT_FALSE(input.helper.performKeyEquivalent);
}

// A window base over the player input of a test, holding its window's view.
struct InputBase : Common {
    InputBase(qv_log *log, qv_mac::InputHelper *helper) : Common(log) { input_ = helper; }
    ~InputBase() override { input_ = nullptr; }
    VideoWindow *makeWindow(CGRect content)
    {
        view_ = VideoView::create(content, this);
        VideoWindow *w = VideoWindow::create(content, NS::Screen::mainScreen(), view_, this);
        view_->release();
        return w;
    }
};

// The window entries of the menu reach the key window through their key
// equivalents: the sizes as window scales, minimise, zoom, and close as the
// player's close key, the video window staying open.
TEST(StandaloneMenu, WindowKeyEquivalentsReachTheKeyWindow)
{
    namespace ws = qrb::sim::window_server;
    ws::Reset();
    qrb::sim::appkit::Reset();
    ws::AddDisplay(ws::DisplaySpec{}); // 1920x1080
    qov_test::LogCapture logs;
    MenuBar bar(false, true, "/home/u");
    PlayerInput input;
    bar.setInput(&input.helper);
    InputBase base(logs.log, &input.helper);
    MenuBar *previous = std::exchange(qv_mac_test::hub()->menu, &bar);
    VideoWindow *window = base.makeWindow(CGRect{{100, 100}, {640, 360}});
    qv_mac_test::hub()->menu = previous;
    window->orderFront();
    EXPECT_FALSE(bar.performKeyEquivalent(keyDown("1", kCmd))); // no key window: the player's key
    window->makeKeyWindow();
    struct Size {
        const char *chars, *scale;
    } sizes[] = {{"0", "0.5"}, {"1", "1.0"}, {"2", "2.0"}};
    for (const Size &s : sizes) {
        EXPECT_TRUE(bar.performKeyEquivalent(keyDown(s.chars, kCmd))) << s.chars;
        EXPECT_EQ(input.commands(2), (std::vector<std::vector<std::string>>{{"set", "window-scale", s.scale}}))
            << s.chars;
    }
    // Zoom has no key; its registered action goes the same way.
    const std::string zoom = bar.dynamicItems(Type::itemZoom)[0]->action();
    EXPECT_TRUE(NS::Window::keyWindow()->tryToPerform(zoom));
    EXPECT_TRUE(window->isZoomed());
    EXPECT_TRUE(bar.performKeyEquivalent(keyDown("m", kCmd)));
    EXPECT_TRUE(window->isMiniaturized());
    EXPECT_TRUE(bar.performKeyEquivalent(keyDown("w", kCmd)));
    EXPECT_EQ(input.keys(), std::vector<int>{QV_KEY_CLOSE_WIN});
    EXPECT_EQ(input.commands(0), (std::vector<std::vector<std::string>>{{"quit"}})); // the key's binding
    EXPECT_EQ(NS::Window::keyWindow(), window);
    // An editing action that no window answers is left to the player.
    EXPECT_FALSE(bar.performKeyEquivalent(keyDown("c", kCmd)));
    EXPECT_TRUE(input.commands(0).empty());
    // A plain key window without a delegate closes.
    NS::Window *plain = NS::Window::create(CGRect{{0, 0}, {300, 200}}, "plain");
    plain->orderFront();
    plain->makeKeyWindow();
    EXPECT_TRUE(bar.performKeyEquivalent(keyDown("w", kCmd)));
    EXPECT_EQ(NS::Window::keyWindow(), nullptr);
    plain->release();
    window->close();
    window->release();
    bar.setInput(nullptr);
    ws::Reset();
}

TEST(StandaloneMenu, ShortcutsOffLeaveKeysToThePlayer)
{
    MenuBar bar(false, false, "/home/u");
    PlayerInput input;
    bar.setInput(&input.helper);
    EXPECT_EQ(bar.itemForKeyEquivalent("q", kCmd), nullptr);
    EXPECT_TRUE(input.helper.processKey(keyDown("q", kCmd)));
    EXPECT_EQ(input.keys(), std::vector<int>{'q' | QV_KEY_MODIFIER_META | QV_KEY_STATE_DOWN});
    EXPECT_TRUE(input.commands(0).empty());
    bar.setInput(nullptr);
}

TEST(StandaloneMenu, AboutShowsNameVersionAndIcon)
{
    panels::Reset();
    MenuBar bar(false, true, "/home/u");
    NS::MenuItem *about = nullptr;
    for (NS::MenuItem *item : bar.mainMenu()->items()[0]->submenu()->items())
        if (item->title() == "About qov")
            about = item;
    ASSERT_TRUE(about);
    EXPECT_TRUE(bar.perform(about));
    panels::AboutPanelRecord shown = panels::AboutPanel();
    EXPECT_EQ(shown.shown, 1u);
    EXPECT_EQ(shown.options.applicationName, "qov");
    EXPECT_EQ(shown.options.applicationVersion, "qov v0.1.0");
    EXPECT_NE(shown.options.applicationIcon, nullptr);
}

} // namespace
