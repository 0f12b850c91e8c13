// The control socket's system requests (app_control.cc): what the system
// does to the application and what the application left with it.
//   open-urls URL... [| URL...]  the system opens the URLs with the
//                                application: each batch (split by "|")
//                                reaches the delegate in turn, in this one
//                                request; answers "ok", "none" without a
//                                delegate
//   modifiers FLAGS              the modifier keys held from now on
//   exit-handlers                runs the exit blocks as exit would;
//                                answers "ran N"
//   hidden                       "1" when the application is hidden, else "0"
//   default KEY                  a user default's value, or "unset"
//   tabbing                      "1" while automatic window tabbing is on
//   touch-bar                    the customisation identifier of the touch
//                                bar the system would show, or "none"
//   last-panel                   the folder the last open panel started in,
//                                "none" when it had none
// $QRB_APP_OPEN_URLS (written as for open-urls) are files given at launch.
#include <AppKit/NSApplication.hpp>
#include <AppKit/NSOpenPanel.hpp>
#include <AppKit/NSTouchBar.hpp>
#include <AppKit/NSWindow.hpp>
#include <Foundation/NSUserDefaults.hpp>
#include <sim/appkit.h>
#include <sim/events.h>
#include <sim/panels.h>
#include <sim/process_exit.h>

#include <cstdlib>
#include <istream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<std::string>> Batches(std::istream& in) {
  std::vector<std::vector<std::string>> batches(1);
  for (std::string word; in >> word;) {
    if (word == "|")
      batches.emplace_back();
    else
      batches.back().push_back(word);
  }
  return batches;
}

std::string OpenURLs(std::istream& in) {
  NS::ApplicationDelegate* delegate = NS::Application::sharedApplication()->delegate();
  if (!delegate) return "none\n";
  for (const auto& urls : Batches(in))
    if (!urls.empty()) delegate->openURLs(urls);
  return "ok\n";
}

std::string Flag(bool on) { return on ? "1\n" : "0\n"; }

std::string Default(std::istream& in) {
  std::string key;
  in >> key;
  auto value = NS::UserDefaults::standardUserDefaults()->stringForKey(key.c_str());
  return (value ? *value : "unset") + "\n";
}

std::string TouchBar() {
  NS::TouchBar* bar = qrb::sim::appkit::ApplicationTouchBar();
  return (bar ? bar->customizationIdentifier() : "none") + "\n";
}

std::string LastPanel() {
  auto directory = qrb::sim::panels::LastPanel().directory;
  return directory.value_or("none") + "\n";
}

}  // namespace

namespace qrb::appkit {

void OpenURLsFromEnvironment() {
  const char* urls = getenv("QRB_APP_OPEN_URLS");
  if (!urls || !*urls) return;
  std::istringstream in(urls);
  for (auto& batch : Batches(in))
    if (!batch.empty()) qrb::sim::appkit::OpenURLs(std::move(batch));
}

// The answer to a system request, none when the verb is not one.
std::optional<std::string> HandleSystemRequest(const std::string& verb, std::istream& in) {
  if (verb == "open-urls") return OpenURLs(in);
  if (verb == "modifiers") {
    unsigned long flags = 0;
    in >> flags;
    qrb::sim::events::SetModifierFlags(flags);
    return "ok\n";
  }
  if (verb == "exit-handlers") return "ran " + std::to_string(qrb::sim::process_exit::RunExitHandlers()) + "\n";
  if (verb == "hidden") return Flag(NS::Application::sharedApplication()->isHidden());
  if (verb == "default") return Default(in);
  if (verb == "tabbing") return Flag(NS::Window::allowsAutomaticWindowTabbing());
  if (verb == "touch-bar") return TouchBar();
  if (verb == "last-panel") return LastPanel();
  return std::nullopt;
}

}  // namespace qrb::appkit
