// Hiding of the Dock and menu bar for the operator: one window of the
// process owns the hidden chrome at a time, and the application's previous
// presentation bits come back when the owner releases it or closes.
#pragma once
#include <AppKit/NSWindow.hpp>

#include <stdexcept>
#include <string>

namespace studio_window {

// A refusal or a platform failure; its text is the message the host sees.
struct ChromeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ChromeAnswer {
  bool hidden;              // this window owns the chrome and it is hidden
  NS::UInteger options;     // the application's presentation options now
  NS::UInteger effective;   // what the system applies now
};

// Throws ChromeError.
ChromeAnswer SetOperatorSystemChromeHidden(NS::Window* window, bool hidden);

// Puts back what the owner saved and ends the ownership; nothing without an
// owner. Throws NS::Exception from the platform.
void RestoreOperatorSystemChrome();

}  // namespace studio_window
