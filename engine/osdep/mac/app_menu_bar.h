// The stand-alone application's main menu: one table of entries, each of
// which sends a player command, calls one of the menu bar's own actions or
// sends a standard action up the responder chain. Five entries (window
// sizes, minimise, zoom) get their actions from the video window later.
#pragma once

#include <AppKit/NSImage.hpp>
#include <AppKit/NSMenu.hpp>

#include <memory>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "osdep/mac/event_helper.h"

class Dialog;
namespace qv_mac {
class InputHelper;
struct MacEvent;
}

class MenuBar : public qv_mac::EventSubscriber {
public:
    enum class Type { menu, menuServices, separator, item, itemNormalSize, itemHalfSize, itemDoubleSize,
                      itemMinimize, itemZoom };

    struct Config {
        std::string name;
        std::string key;
        NS::UInteger modifiers = 1 << 20; // command
        Type type = Type::item;
        std::string action;
        bool targetSelf = false;
        std::string command;
        std::string url;
        std::vector<Config> configs;
    };

    // Builds the table (the log file row only in bundle mode) and installs
    // the main and services menus; `shortcuts` false leaves every key
    // equivalent empty.
    MenuBar(bool bundle, bool shortcuts, const std::string &home);
    ~MenuBar();

    const std::vector<Config> &menuConfigs() const { return menuConfigs_; }
    NS::Menu *mainMenu() const { return mainMenu_; }
    // Gives every item of that kind the action; no items, no change.
    void registerAction(const std::string &selector, Type type);
    const std::vector<NS::MenuItem *> &dynamicItems(Type type);
    // The player's "path" property changed (none: nothing plays).
    void handlePath(std::optional<std::string> path) { path_ = std::move(path); }
    void handle(const qv_mac::Event &event) override;
    // The folder of the file playing, none for nothing or a web address.
    std::optional<std::string> currentDir() const;
    // Runs an item's action as the menu would; false for one the responder
    // chain takes.
    bool perform(NS::MenuItem *item);
    // The configuration file actions: the alert shown (title, text), if any.
    struct Alert {
        std::string title, text;
    };
    std::optional<Alert> settings(const std::string &file);
    const Config *configOf(NS::MenuItem *item) const;
    // The first item, depth first through the main menu, whose key
    // equivalent and modifiers the key makes (an upper-case key implies
    // Shift), or null.
    NS::MenuItem *itemForKeyEquivalent(const std::string &chars, NS::UInteger modifierFlags) const;
    // A key down that is an item's key equivalent runs the item's action;
    // true when it ran. Actions of the responder chain go to the key window;
    // those that nothing takes leave the key to the player.
    bool performKeyEquivalent(const qv_mac::MacEvent &event);
    // Where commands and opened files go (the player's input by default).
    void setInput(qv_mac::InputHelper *input);
    // The standard about panel: name, icon, version and notice.
    void about();
    void openFiles();
    void openPlaylist();
    void openUrl();

private:
    struct KeyEquivalents;
    void takeKeyEquivalents(qv_mac::InputHelper *input);
    NS::MenuItem *createMenuItem(NS::Menu *parent, const Config &config);
    void createMenu(NS::Menu *parent, const std::vector<Config> &configs);

    bool shortcuts_;
    std::string home_;
    NS::Menu *mainMenu_;
    NS::Menu *servicesMenu_;
    std::vector<Config> menuConfigs_;
    std::map<Type, std::vector<NS::MenuItem *>> dynamicMenuItems_;
    std::map<NS::MenuItem *, Config> configs_;
    std::optional<std::string> path_;
    qv_mac::InputHelper *input_;
    std::unique_ptr<Dialog> dialog_;
    NS::Image *appIcon_; // retained
};
