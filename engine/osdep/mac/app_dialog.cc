// The menu bar's dialogs.
#include "osdep/mac/app_dialog.h"

#include "input/keycodes.h"
#include "options/options.h"
#include "osdep/mac/input_helper.h"
#include "osdep/mac/option_helper.h"

namespace {

void append(std::vector<std::string> &to, char **list)
{
    for (char **e = list; e && *e; e++)
        if (**e)
            to.push_back(*e);
}

} // namespace

Dialog::Extensions Dialog::extensionsOf(const qv_mac::OptionHelper *option)
{
    Extensions out;
    const QVOpts *root = option ? option->root() : nullptr;
    if (!root)
        return out;
    for (char **list : {root->video_exts, root->audio_exts, root->image_exts, root->archive_exts, root->playlist_exts})
        append(out.media, list);
    append(out.playlist, root->playlist_exts);
    return out;
}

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
        input_->put(QV_INPUT_RELEASE_ALL);
}
