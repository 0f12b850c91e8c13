// The menu bar's dialogs.
#include "osdep/mac/app_dialog.h"

#include "input/keycodes.h"
#include "osdep/mac/standalone_input.h"

std::optional<std::vector<std::string>> Dialog::open(std::optional<std::string> title, std::optional<std::string> path,
                                                     bool files, bool directories, bool multiple,
                                                     const std::vector<std::string> &types)
{
    NS::OpenPanel panel;
    panel.title = std::move(title);
    panel.directory = std::move(path);
    panel.canChooseFiles = files;
    panel.canChooseDirectories = directories;
    panel.allowsMultipleSelection = multiple;
    panel.delegate = this;
    panel.allowedExtensions = types;
    if (panel.runModal() != NS::ModalResponseOK)
        return std::nullopt;
    return panel.paths;
}

std::optional<std::vector<std::string>> Dialog::openFiles(std::optional<std::string> title,
                                                          std::optional<std::string> path)
{
    return open(std::move(title), std::move(path), true, true, true, extensions_.media);
}

std::optional<std::string> Dialog::openPlaylist(std::optional<std::string> title, std::optional<std::string> path)
{
    auto paths = open(std::move(title), std::move(path), true, false, false, extensions_.playlist);
    if (!paths || paths->empty())
        return std::nullopt;
    return paths->front();
}

std::optional<std::string> Dialog::openUrl()
{
    NS::Alert a;
    a.messageText = "Open URL";
    a.buttons = {"Ok", "Cancel"};
    a.textFieldPlaceholder = "URL";
    if (a.runModal() != NS::AlertFirstButtonReturn || a.textFieldValue.empty())
        return std::nullopt;
    return a.textFieldValue;
}

void Dialog::alert(const std::string &title, const std::string &text)
{
    NS::Alert a;
    a.messageText = title;
    a.informativeText = text;
    a.buttons = {"Ok"};
    a.runModal();
}

void Dialog::windowDidBecomeKey()
{
    if (input_)
        input_->putKey(QV_INPUT_RELEASE_ALL);
}
