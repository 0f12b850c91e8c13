// The menu bar: building the menus, the dynamic items, the current folder,
// the actions and the configuration files.
#include "osdep/mac/app_menu_bar.h"

#include <AppKit/NSApplication.hpp>
#include <AppKit/NSEvent.hpp>
#include <AppKit/NSOpenPanel.hpp>
#include <AppKit/NSWindow.hpp>
#include <AppKit/NSWorkspace.hpp>
#include <Foundation/NSUserDefaults.hpp>
#include <ctype.h>
#include <sys/stat.h>

#include "osdep/mac/app_dialog.h"
#include "osdep/mac/app_menu_table.h"
#include "osdep/mac/app_hub.h"
#include "osdep/mac/standalone_hub.h"
#include "osdep/mac/input_helper.h"

namespace {

// The system's own menu items that make no sense for a player go, and
// windows are never grouped into tabs.
void turnOffSystemMenuItems()
{
    NS::UserDefaults *defaults = NS::UserDefaults::standardUserDefaults();
    defaults->setBool("NSFullScreenMenuItemEverywhere", false);
    defaults->setBool("NSDisabledDictationMenuItem", true);
    defaults->setBool("NSDisabledCharacterPaletteMenuItem", true);
    NS::Window::setAllowsAutomaticWindowTabbing(false);
}

} // namespace

MenuBar::MenuBar(bool bundle, bool shortcuts, const std::string &home)
    : shortcuts_(shortcuts), home_(home), mainMenu_(NS::Menu::create("Main")),
      servicesMenu_(NS::Menu::create("Services")), menuConfigs_(menu_bar_table(bundle, home)),
      input_(qv_mac::AppHub::shared()->input.get()),
      dialog_(new Dialog(input_, Dialog::extensionsOf(qv_mac::AppHub::shared()->option.get()))), appIcon_(qv_mac::AppHub::shared()->getIcon())
{
    turnOffSystemMenuItems();
    createMenu(mainMenu_, menuConfigs_);
    NS::Application *app = NS::Application::sharedApplication();
    app->setMainMenu(mainMenu_);
    app->setServicesMenu(servicesMenu_);
    takeKeyEquivalents(input_);
    if (qv_mac::EventHelper *event = qv_mac::AppHub::shared()->event.get())
        event->subscribe(this, qv_mac::Event{.name = "path", .format = QOV_FORMAT_STRING});
}

void MenuBar::handle(const qv_mac::Event &event)
{
    if (event.name == "path")
        handlePath(event.string);
}

MenuBar::~MenuBar()
{
    takeKeyEquivalents(nullptr);
    if (appIcon_)
        appIcon_->release();
    dialog_.reset();
    mainMenu_->release();
    servicesMenu_->release();
}

NS::MenuItem *MenuBar::createMenuItem(NS::Menu *parent, const Config &config)
{
    NS::MenuItem *item = config.type == Type::separator
                             ? NS::MenuItem::separatorItem()
                             : NS::MenuItem::create(config.name, config.action, shortcuts_ ? config.key : "");
    if (config.type != Type::separator) {
        item->setTarget(config.targetSelf ? this : nullptr);
        item->setKeyEquivalentModifierMask(config.modifiers);
        configs_[item] = config;
    }
    parent->addItem(item);
    item->release();
    return item;
}

void MenuBar::createMenu(NS::Menu *parent, const std::vector<Config> &configs)
{
    for (const Config &config : configs) {
        NS::MenuItem *item = createMenuItem(parent, config);
        switch (config.type) {
        case Type::menu: {
            NS::Menu *sub = NS::Menu::create(config.name);
            item->setSubmenu(sub);
            createMenu(sub, config.configs);
            sub->release();
            break;
        }
        case Type::menuServices:
            item->setSubmenu(servicesMenu_);
            createMenu(servicesMenu_, config.configs);
            break;
        case Type::separator:
        case Type::item:
            break;
        default:
            dynamicMenuItems_[config.type].push_back(item);
        }
    }
}

void MenuBar::registerAction(const std::string &selector, Type type)
{
    for (NS::MenuItem *item : dynamicMenuItems_[type])
        item->setAction(selector);
}

const std::vector<NS::MenuItem *> &MenuBar::dynamicItems(Type type) { return dynamicMenuItems_[type]; }

const MenuBar::Config *MenuBar::configOf(NS::MenuItem *item) const
{
    auto it = configs_.find(item);
    return it == configs_.end() ? nullptr : &it->second;
}

std::optional<std::string> MenuBar::currentDir() const
{
    if (!path_ || path_->find("://") != std::string::npos)
        return std::nullopt;
    const size_t slash = path_->rfind('/');
    return slash == std::string::npos ? std::string("./") : path_->substr(0, slash + 1);
}

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

std::optional<MenuBar::Alert> MenuBar::settings(const std::string &file)
{
    NS::Workspace *ws = NS::Workspace::sharedWorkspace();
    for (const std::string &dir : {home_ + "/.config/qov/", home_ + "/.qov/"}) {
        if (exists(dir + file)) {
            if (ws->openURL(dir + file))
                return std::nullopt;
            ws->openURL(dir);
            return Alert{"No Application found to open your config file.",
                         "Please open the " + file +
                             " file with your preferred text editor in the now open folder to edit your config."};
        }
        if (ws->openURL(dir))
            return Alert{"No config file found.",
                         "Please create a " + file + " file with your preferred text editor in the now open folder."};
    }
    return std::nullopt;
}

void MenuBar::setInput(qv_mac::InputHelper *input)
{
    takeKeyEquivalents(input);
    input_ = input;
    dialog_.reset(new Dialog(input, dialog_->extensions()));
}

// The hook through which the input helper asks a menu bar for key
// equivalents; it names its menu bar, so that a menu bar that goes after a
// later one took the helper leaves the later one's hook alone.
struct MenuBar::KeyEquivalents {
    MenuBar *bar;
    bool operator()(const qv_mac::MacEvent &e) const { return bar->performKeyEquivalent(e); }
};

// The input helper asks this menu bar for key equivalents before the
// player sees a key; the helper left behind asks nobody.
void MenuBar::takeKeyEquivalents(qv_mac::InputHelper *input)
{
    if (input_ && input_ != input) {
        const KeyEquivalents *hook = input_->performKeyEquivalent.target<KeyEquivalents>();
        if (hook && hook->bar == this)
            input_->performKeyEquivalent = nullptr;
    }
    if (input)
        input->performKeyEquivalent = KeyEquivalents{this};
}

namespace {

constexpr NS::UInteger kKeyModifiers = NS::EventModifierFlagShift | NS::EventModifierFlagControl |
                                       NS::EventModifierFlagOption | NS::EventModifierFlagCommand;

std::string lowered(std::string text)
{
    for (char &c : text)
        c = (char)tolower((unsigned char)c);
    return text;
}

bool makesKeyEquivalent(const NS::MenuItem *item, const std::string &chars, NS::UInteger flags)
{
    const std::string &key = item->keyEquivalent();
    if (key.empty() || item->isSeparatorItem())
        return false;
    NS::UInteger wanted = item->keyEquivalentModifierMask() & kKeyModifiers;
    if (key.size() == 1 && isupper((unsigned char)key[0]))
        wanted |= NS::EventModifierFlagShift;
    return lowered(key) == lowered(chars) && (flags & kKeyModifiers) == wanted;
}

NS::MenuItem *findKeyEquivalent(const NS::Menu *menu, const std::string &chars, NS::UInteger flags)
{
    for (NS::MenuItem *item : menu->items()) {
        if (makesKeyEquivalent(item, chars, flags))
            return item;
        if (item->submenu())
            if (NS::MenuItem *inner = findKeyEquivalent(item->submenu(), chars, flags))
                return inner;
    }
    return nullptr;
}

} // namespace

NS::MenuItem *MenuBar::itemForKeyEquivalent(const std::string &chars, NS::UInteger modifierFlags) const
{
    return chars.empty() ? nullptr : findKeyEquivalent(mainMenu_, chars, modifierFlags);
}

bool MenuBar::performKeyEquivalent(const qv_mac::MacEvent &event)
{
    if (event.type != qv_mac::eventKeyDown || !event.charactersIgnoringModifiers)
        return false;
    NS::MenuItem *item = itemForKeyEquivalent(*event.charactersIgnoringModifiers, event.modifierFlags);
    if (!item)
        return false;
    if (perform(item))
        return true;
    if (item->action() == "hide:") {
        NS::Application::sharedApplication()->hide();
        return true;
    }
    // The window actions (close, minimise, zoom, the window sizes) go to the
    // key window, as the responder chain would send them.
    NS::Window *key = NS::Window::keyWindow();
    return key && key->tryToPerform(item->action());
}

// The engine's version and notice texts, set by the build.
#ifndef QOV_VERSION_TEXT
#define QOV_VERSION_TEXT "qov v0.1.0"
#endif
#ifndef QOV_NOTICE_TEXT
#define QOV_NOTICE_TEXT ""
#endif

void MenuBar::about()
{
    NS::orderFrontStandardAboutPanel(NS::AboutPanelOptions{
        .applicationName = "qov",
        .applicationVersion = QOV_VERSION_TEXT,
        .copyright = QOV_NOTICE_TEXT,
        .applicationIcon = appIcon_,
    });
}

void MenuBar::openFiles()
{
    if (auto files = dialog_->openFiles(std::nullopt, currentDir()))
        input_->open(*files, false);
}

void MenuBar::openPlaylist()
{
    if (auto file = dialog_->openPlaylist(std::nullopt, currentDir()))
        input_->command(std::vector<std::string>{"loadlist", *file});
}

void MenuBar::openUrl()
{
    if (auto url = dialog_->openUrl())
        input_->open({*url}, false);
}

bool MenuBar::perform(NS::MenuItem *item)
{
    const Config *config = configOf(item);
    if (!config || item->target() != this)
        return false;
    const std::string &action = item->action();
    if (action == "about") {
        about();
    } else if (action == "command:") {
        input_->command(config->command);
    } else if (action == "settings:") {
        if (auto shown = settings(config->url))
            dialog_->alert(shown->title, shown->text);
    } else if (action == "openFiles") {
        openFiles();
    } else if (action == "openPlaylist") {
        openPlaylist();
    } else if (action == "openUrl") {
        openUrl();
    } else if (action == "url:") {
        if (config->url.find("://") != std::string::npos)
            NS::Workspace::sharedWorkspace()->openURL(config->url);
    } else if (action == "showFile:") {
        if (!NS::Workspace::sharedWorkspace()->activateFileViewerSelecting({config->url}))
            dialog_->alert("No log File found.", "You deactivated logging for the Bundle.");
    } else {
        return false;
    }
    return true;
}
