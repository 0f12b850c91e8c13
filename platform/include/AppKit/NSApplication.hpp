// The application object of the simulated window server: presentation
// options (Dock and menu bar hiding), whether the application is active, and
// the key window. Tests set what the system does through sim/appkit.h.
#pragma once
#include <AppKit/NSWorkspace.hpp>
#include <Foundation/Foundation.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

class Event;
class Image;
class Menu;
class TouchBar;

// What the application tells its delegate (application_run.cc).
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationWillFinishLaunching() {}
  // Files or URLs the system asks the application to open (absolute texts),
  // on the main thread: those given at launch right after
  // applicationWillFinishLaunching, later ones as they come.
  virtual void openURLs(const std::vector<std::string>&) {}
};

class Application {
 public:
  // The process's application object: the principal one once set, else
  // the plain platform object.
  static Application* sharedApplication();
  // Makes `app` (an object of a subclass, living for the process) the
  // process's application object, as a principal class does.
  static void setPrincipal(Application* app);
  virtual ~Application() = default;

  // The event loop (application_run.cc): the calling thread becomes the
  // main thread; it runs main-queue blocks and hands each posted event to
  // sendEvent until stop. A control socket for tests opens when the
  // environment names one (app_control.cc).
  void run();
  void stop();
  bool isRunning() const;
  // Queues an event for the loop; from any thread. Retains it.
  void postEvent(Event* event);
  // Dispatches one event: mouse events reach the view under them.
  virtual void sendEvent(Event* event);
  void setDelegate(ApplicationDelegate* delegate);
  ApplicationDelegate* delegate() const;
  // The touch bar the system shows for the application, asked for each
  // time the system shows one (the application keeps it); none by default.
  virtual TouchBar* makeTouchBar() { return nullptr; }

  Integer activationPolicy() const;
  void setActivationPolicy(Integer policy);
  void activateIgnoringOtherApps(bool ignoring);
  // Activations so far and whether the last one ignored other applications.
  unsigned activationCount() const;
  bool lastActivationIgnoredOthers() const;
  void hide();
  bool isHidden() const;
  // The window of a running modal session (a panel or an alert), or 0.
  Integer modalWindowNumber() const;
  void setModalWindowNumber(Integer number);
  Menu* mainMenu() const;
  void setMainMenu(Menu* menu);  // retained
  Menu* servicesMenu() const;
  void setServicesMenu(Menu* menu);  // retained
  Image* applicationIconImage() const;
  void setApplicationIconImage(Image* image);  // retained

  UInteger presentationOptions() const;
  // Throws Exception when the system refuses the options.
  void setPresentationOptions(UInteger options);
  // What the system applies now: the application's options while it is
  // active, the default otherwise.
  UInteger currentSystemPresentationOptions() const;
  bool isActive() const;
  // The number of the key window; 0 when there is none.
  Integer keyWindowNumber() const;

 protected:
  Application() = default;
};

// Handlers of Apple events by class and id (four-character codes).
class AppleEventManager {
 public:
  static AppleEventManager* sharedAppleEventManager();
  void setEventHandler(uint32_t eventClass, uint32_t eventID, std::function<void()> handler);
  void removeEventHandler(uint32_t eventClass, uint32_t eventID);
  // Runs the handler on the main queue; false when none is installed.
  bool sendEvent(uint32_t eventClass, uint32_t eventID);
};

constexpr uint32_t FourCharCode(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}
inline constexpr uint32_t kCoreEventClass = FourCharCode("aevt");
inline constexpr uint32_t kAEQuitApplication = FourCharCode("quit");

}  // namespace NS
