// The menu bar's modal dialogs: open panels for media files and playlists,
// a prompt for a web address and an information alert. When a panel
// becomes the key window, every key the player thinks held is released.
#pragma once

#include <AppKit/NSOpenPanel.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qv_mac {
class InputHelper;
class OptionHelper;
}

class Dialog : public NS::PanelDelegate {
public:
    // The file-name extensions of the media and playlist options; none
    // given: every file.
    struct Extensions {
        std::vector<std::string> media, playlist;
    };
    Dialog(qv_mac::InputHelper *input, Extensions extensions) : input_(input), extensions_(std::move(extensions)) {}
    // The player's video, audio, image, archive and playlist extensions
    // (media), and its playlist extensions alone; none without options.
    static Extensions extensionsOf(const qv_mac::OptionHelper *option);
    const Extensions &extensions() const { return extensions_; }

    std::optional<std::vector<std::string>> open(std::optional<std::string> title, std::optional<std::string> path,
                                                 bool files, bool directories, bool multiple,
                                                 const std::vector<std::string> &types);
    std::optional<std::vector<std::string>> openFiles(std::optional<std::string> title, std::optional<std::string> path);
    std::optional<std::string> openPlaylist(std::optional<std::string> title, std::optional<std::string> path);
    std::optional<std::string> openUrl();
    void alert(const std::string &title, const std::string &text);
    void windowDidBecomeKey() override;

private:
    qv_mac::InputHelper *input_;
    Extensions extensions_;
};
