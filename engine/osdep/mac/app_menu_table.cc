// The menu bar's table of entries.
#include "osdep/mac/app_menu_bar.h"

#include "osdep/mac/app_menu_table.h"

namespace {

using Config = MenuBar::Config;
using Type = MenuBar::Type;

constexpr NS::UInteger kCommand = 1 << 20, kOption = 1 << 19;

Config entry(const char *name, const char *key, const char *action, bool self, NS::UInteger mods = kCommand)
{
    Config c;
    c.name = name;
    c.key = key;
    c.action = action;
    c.targetSelf = self;
    c.modifiers = mods;
    return c;
}
Config sep()
{
    Config c;
    c.type = Type::separator;
    return c;
}
Config cmd(const char *name, const char *command, const char *key = "")
{
    Config c = entry(name, key, "command:", true);
    c.command = command;
    return c;
}
Config own(const char *name, const char *action, const char *key = "", const char *url = "")
{
    Config c = entry(name, key, action, true);
    c.url = url;
    return c;
}
Config chain(const char *name, const char *action, const char *key = "", NS::UInteger mods = kCommand)
{
    return entry(name, key, action, false, mods);
}
Config dynamic(const char *name, const char *key, Type type)
{
    Config c = entry(name, key, "", false);
    c.type = type;
    return c;
}
Config menu(const char *name, std::vector<Config> configs)
{
    Config c = entry(name, "", "", false);
    c.type = Type::menu;
    c.configs = std::move(configs);
    return c;
}
Config services()
{
    Config c = entry("Services", "", "", false);
    c.type = Type::menuServices;
    return c;
}
Config help(const char *name, const char *url) { return own(name, "url:", "", url); }

} // namespace

std::vector<MenuBar::Config> menu_bar_table(bool bundle, const std::string &home)
{
    std::vector<Config> helpMenu = {
        help("qov Website…", QOV_MENU_URL_HOME),
        help("qov on GitHub…", QOV_MENU_URL_SOURCE),
        sep(),
        help("Online Manual…", QOV_MENU_URL_MANUAL),
        help("Online Wiki…", QOV_MENU_URL_WIKI),
        help("Release Notes…", QOV_MENU_URL_RELEASES),
        help("Keyboard Shortcuts…", QOV_MENU_URL_KEYS),
        sep(),
        help("Report Issue…", QOV_MENU_URL_ISSUE),
    };
    if (bundle)
        helpMenu.push_back(own("Show log File…", "showFile:", "", (home + "/Library/Logs/qov.log").c_str()));
    return {
        menu("Apple", {own("About qov", "about"), sep(), own("Settings…", "settings:", ",", "qov.conf"),
                       own("Keyboard Shortcuts Config…", "settings:", "", "input.conf"), sep(),
                       services(), sep(), chain("Hide qov", "hide:", "h"),
                       chain("Hide Others", "hideOtherApplications:", "h", kCommand | kOption),
                       chain("Show All", "unhideAllApplications:"), sep(),
                       cmd("Quit and Remember Position", "quit-watch-later"), cmd("Quit qov", "quit", "q")}),
        menu("File", {own("Open File…", "openFiles", "o"), own("Open URL…", "openUrl", "O"),
                      own("Open Playlist…", "openPlaylist"), sep(), chain("Close", "performClose:", "w"),
                      cmd("Save Screenshot", "async screenshot")}),
        menu("Edit", {chain("Undo", "undo:", "z"), chain("Redo", "redo:", "Z"), sep(), chain("Cut", "cut:", "x"),
                      chain("Copy", "copy:", "c"), chain("Paste", "paste:", "v"),
                      chain("Select All", "selectAll:", "a")}),
        menu("View", {cmd("Toggle Fullscreen", "cycle fullscreen"), cmd("Toggle Float on Top", "cycle ontop"),
                      cmd("Toggle Visibility on All Workspaces", "cycle on-all-workspaces"), sep(),
                      chain("Customize Touch Bar…", "toggleTouchBarCustomizationPalette:")}),
        menu("Video",
             {cmd("Zoom Out", "add panscan -0.1"), cmd("Zoom In", "add panscan 0.1"), cmd("Reset Zoom", "set panscan 0"),
              sep(), cmd("Aspect Ratio 4:3", "set video-aspect-override \"4:3\""),
              cmd("Aspect Ratio 16:9", "set video-aspect-override \"16:9\""),
              cmd("Aspect Ratio 1.85:1", "set video-aspect-override \"1.85:1\""),
              cmd("Aspect Ratio 2.35:1", "set video-aspect-override \"2.35:1\""),
              cmd("Reset Aspect Ratio", "set video-aspect-override \"-1\""), sep(),
              cmd("Rotate Left", "cycle-values video-rotate 0 270 180 90"),
              cmd("Rotate Right", "cycle-values video-rotate 90 180 270 0"),
              cmd("Reset Rotation", "set video-rotate 0"), sep(), dynamic("Half Size", "0", Type::itemHalfSize),
              dynamic("Normal Size", "1", Type::itemNormalSize), dynamic("Double Size", "2", Type::itemDoubleSize)}),
        menu("Audio", {cmd("Next Audio Track", "cycle audio"), cmd("Previous Audio Track", "cycle audio down"), sep(),
                       cmd("Toggle Mute", "cycle mute"), sep(), cmd("Play Audio Later", "add audio-delay 0.1"),
                       cmd("Play Audio Earlier", "add audio-delay -0.1"),
                       cmd("Reset Audio Delay", "set audio-delay 0.0")}),
        menu("Subtitle",
             {cmd("Next Subtitle Track", "cycle sub"), cmd("Previous Subtitle Track", "cycle sub down"), sep(),
              cmd("Toggle Force Style", "cycle-values sub-ass-override \"force\" \"no\""), sep(),
              cmd("Display Subtitles Later", "add sub-delay 0.1"),
              cmd("Display Subtitles Earlier", "add sub-delay -0.1"),
              cmd("Reset Subtitle Delay", "set sub-delay 0.0")}),
        menu("Playback",
             {cmd("Toggle Pause", "cycle pause"), cmd("Increase Speed", "add speed 0.1"),
              cmd("Decrease Speed", "add speed -0.1"), cmd("Reset Speed", "set speed 1.0"), sep(),
              cmd("Show Playlist", "show-text ${playlist} 3000"), cmd("Show Chapters", "show-text ${chapter-list} 3000"),
              cmd("Show Tracks", "show-text ${track-list} 3000"), sep(), cmd("Next File", "playlist-next"),
              cmd("Previous File", "playlist-prev"),
              cmd("Toggle Loop File", "cycle-values loop-file \"inf\" \"no\""),
              cmd("Toggle Loop Playlist", "cycle-values loop-playlist \"inf\" \"no\""),
              cmd("Shuffle", "playlist-shuffle"), sep(), cmd("Next Chapter", "add chapter 1"),
              cmd("Previous Chapter", "add chapter -1"), sep(), cmd("Step Forward", "frame-step"),
              cmd("Step Backward", "frame-back-step")}),
        menu("Window", {dynamic("Minimize", "m", Type::itemMinimize), dynamic("Zoom", "", Type::itemZoom)}),
        menu("Help", helpMenu),
    };
}
