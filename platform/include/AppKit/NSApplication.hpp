// The application object of the simulated window server: presentation
// options (Dock and menu bar hiding), whether the application is active, and
// the key window. Tests set what the system does through sim/appkit.h.
#pragma once
#include <Foundation/Foundation.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace NS {

enum ApplicationPresentationOptions : UInteger {
  ApplicationPresentationDefault = 0,
  ApplicationPresentationAutoHideDock = 1 << 0,
  ApplicationPresentationHideDock = 1 << 1,
  ApplicationPresentationAutoHideMenuBar = 1 << 2,
  ApplicationPresentationHideMenuBar = 1 << 3,
  ApplicationPresentationDisableAppleMenu = 1 << 4,
  ApplicationPresentationDisableProcessSwitching = 1 << 5,
  ApplicationPresentationDisableForceQuit = 1 << 6,
  ApplicationPresentationDisableSessionTermination = 1 << 7,
  ApplicationPresentationDisableHideApplication = 1 << 8,
  ApplicationPresentationDisableMenuBarTransparency = 1 << 9,
  ApplicationPresentationFullScreen = 1 << 10,
  ApplicationPresentationAutoHideToolbar = 1 << 11,
};

// A platform exception (NSException), thrown as a C++ exception. `reason`
// may be absent.
class Exception : public std::runtime_error {
 public:
  Exception(std::string name, std::optional<std::string> reason)
      : std::runtime_error(reason.value_or(name)), name_(std::move(name)), reason_(std::move(reason)) {}
  const std::string& name() const { return name_; }
  const std::optional<std::string>& reason() const { return reason_; }

 private:
  std::string name_;
  std::optional<std::string> reason_;
};

class Application {
 public:
  static Application* sharedApplication();

  UInteger presentationOptions() const;
  // Throws Exception when the system refuses the options.
  void setPresentationOptions(UInteger options);
  // What the system applies now: the application's options while it is
  // active, the default otherwise.
  UInteger currentSystemPresentationOptions() const;
  bool isActive() const;
  // The number of the key window; 0 when there is none.
  Integer keyWindowNumber() const;
};

}  // namespace NS
