// The menu bar: building the menus, the dynamic items, the current folder,
// the actions and the configuration files.
#include "osdep/mac/app_menu_bar.h"

#include <AppKit/NSApplication.hpp>
#include <AppKit/NSWorkspace.hpp>
#include <sys/stat.h>

#include "osdep/mac/app_dialog.h"
#include "osdep/mac/app_menu_table.h"
#include "osdep/mac/standalone_hub.h"
#include "osdep/mac/standalone_input.h"

MenuBar::MenuBar(bool bundle, bool shortcuts, const std::string &home)
    : shortcuts_(shortcuts), home_(home), mainMenu_(NS::Menu::create("Main")),
      servicesMenu_(NS::Menu::create("Services")), menuConfigs_(menu_bar_table(bundle, home)),
      ownInput_(new StandaloneInput(standalone_hub_input())), input_(ownInput_.get()),
      dialog_(new Dialog(input_, Dialog::Extensions{}))
{
    createMenu(mainMenu_, menuConfigs_);
    NS::Application *app = NS::Application::sharedApplication();
    app->setMainMenu(mainMenu_);
    app->setServicesMenu(servicesMenu_);
}

MenuBar::~MenuBar()
{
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

void MenuBar::setInput(StandaloneInput *input)
{
    input_ = input;
    dialog_.reset(new Dialog(input, Dialog::Extensions{}));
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
    if (action == "command:") {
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
