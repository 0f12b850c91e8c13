// Open panels and alerts of the simulated window server. A modal run takes
// the next answer a test queued (sim/panels.h); without one the user
// cancels. While a panel runs it is the application's modal window, and
// its delegate hears that it became the key window.
#pragma once
#include <Foundation/Foundation.hpp>

#include <optional>
#include <string>
#include <vector>

namespace NS {

class Image;

enum ModalResponse : Integer {
  ModalResponseCancel = 0,
  ModalResponseOK = 1,
  AlertFirstButtonReturn = 1000,
  AlertSecondButtonReturn = 1001,
};

class PanelDelegate {
 public:
  virtual ~PanelDelegate() = default;
  virtual void windowDidBecomeKey() {}
};

struct OpenPanel {
  std::optional<std::string> title;
  std::optional<std::string> directory;  // a folder path
  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;
  std::vector<std::string> allowedExtensions;  // empty: every file
  PanelDelegate* delegate = nullptr;
  // After runModal: the chosen paths in the panel's order.
  std::vector<std::string> paths;
  Integer runModal();
};

struct Alert {
  std::string messageText, informativeText;
  std::vector<std::string> buttons;
  std::optional<std::string> textFieldPlaceholder;  // an accessory text field
  // After runModal: the field's text.
  std::string textFieldValue;
  Integer runModal();
};

// The application's standard about panel (NSApplication's
// orderFrontStandardAboutPanelWithOptions:); showing it records the
// options for tests (sim/panels.h).
struct AboutPanelOptions {
  std::string applicationName, applicationVersion;
  std::string copyright;  // the legal notice
  Image* applicationIcon = nullptr;  // not retained
};
void orderFrontStandardAboutPanel(const AboutPanelOptions& options);

}  // namespace NS
