// The application object: presentation options, activity, key window.
#include <AppKit/NSCursor.hpp>
#include <AppKit/NSNotificationCenter.hpp>
#include <AppKit/NSApplication.hpp>
#include <AppKit/NSWindow.hpp>
#include <sim/appkit.h>

#include <atomic>
#include <mutex>

namespace {

struct ApplicationState {
  std::mutex mutex;
  NS::UInteger options = 0;
  bool active = true;
  NS::Integer keyWindow = 0;
  bool failNext = false;
  std::optional<std::string> failReason;
};

ApplicationState& State() {
  static auto* s = new ApplicationState;
  return *s;
}

}  // namespace

namespace NS {

namespace {
std::atomic<Application*> principal{nullptr};
}

Application* Application::sharedApplication() {
  if (Application* p = principal.load()) return p;
  static Application* app = new Application;
  return app;
}

void Application::setPrincipal(Application* app) { principal = app; }

UInteger Application::presentationOptions() const {
  std::lock_guard lock(State().mutex);
  return State().options;
}

void Application::setPresentationOptions(UInteger options) {
  ApplicationState& s = State();
  std::unique_lock lock(s.mutex);
  if (s.failNext) {
    s.failNext = false;
    auto reason = std::move(s.failReason);
    lock.unlock();
    throw Exception("NSInvalidArgumentException", std::move(reason));
  }
  s.options = options;
}

UInteger Application::currentSystemPresentationOptions() const {
  std::lock_guard lock(State().mutex);
  return State().active ? State().options : ApplicationPresentationDefault;
}

bool Application::isActive() const {
  std::lock_guard lock(State().mutex);
  return State().active;
}

Integer Application::keyWindowNumber() const {
  std::lock_guard lock(State().mutex);
  return State().keyWindow;
}

bool Window::isKeyWindow() const { return number_ != 0 && Application::sharedApplication()->keyWindowNumber() == number_; }

Window* Window::keyWindow() {
  const Integer key = Application::sharedApplication()->keyWindowNumber();
  if (key == 0) return nullptr;
  for (Window* w : windows())
    if (w->windowNumber() == key) return w;
  return nullptr;
}

bool Window::tryToPerform(const std::string& action) {
  if (action == "performClose:") {
    if (!delegate_ || delegate_->windowShouldClose()) close();
  } else if (action == "performMiniaturize:") {
    miniaturize();
  } else if (action == "performZoom:") {
    zoom();
  } else {
    return false;
  }
  return true;
}

void Window::makeKeyWindow() {
  Integer before;
  {
    std::lock_guard lock(State().mutex);
    before = State().keyWindow;
    State().keyWindow = number_;
  }
  if (before == number_ || !delegate_) return;
  delegate_->windowDidBecomeKey();
  delegate_->windowDidBecomeMain();
}

}  // namespace NS

namespace qrb::sim::appkit {

void ResetHousings();  // screen_housing.cc

void Reset() {
  {
    ApplicationState& s = State();
    std::lock_guard lock(s.mutex);
    s.options = 0;
    s.active = true;
    s.keyWindow = 0;
    s.failNext = false;
    s.failReason.reset();
  }
  ResetHousings();
  SetMouseLocation(CGPoint{0, 0});
  NS::Cursor::setHiddenUntilMouseMoves(false);
}

void SetApplicationActive(bool active) {
  {
    std::lock_guard lock(State().mutex);
    if (State().active == active) return;
    State().active = active;
  }
  NS::NotificationCenter::defaultCenter()->postNotification(
      active ? NS::ApplicationDidBecomeActiveNotification : NS::ApplicationDidResignActiveNotification,
      NS::Application::sharedApplication());
}

void FailNextPresentationOptions(std::optional<std::string> reason) {
  std::lock_guard lock(State().mutex);
  State().failNext = true;
  State().failReason = std::move(reason);
}

}  // namespace qrb::sim::appkit
