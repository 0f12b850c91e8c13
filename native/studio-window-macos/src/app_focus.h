// The front-most application and, when it is the presentation application,
// its presentation window; the list of regular applications; and the focus
// watcher that reports changes of either.
#pragma once
#include <AppKit/NSNotificationCenter.hpp>
#include <Foundation/NSTimer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace studio_window {

inline constexpr const char* kPresentationBundleId = "com.microsoft.Powerpoint";

struct FrontmostApp {
  std::string bundleId;  // "" without one
  pid_t pid = 0;         // 0 without a front-most application
  uint32_t windowId = 0; // the presentation window, or 0
};

bool IsPresentationApplication(const std::string& bundleId);
FrontmostApp FrontmostAppInfo();

struct RunningApp {
  pid_t pid;
  std::string bundleId, executable, name;
};
// Regular, running applications other than this process, with a bundle id
// and an executable, in the workspace's order.
std::vector<RunningApp> ListRunningApplications();

// Reports (presentation in front, front-most record) whenever the key
// "bundle id:window number" changes; fed by the workspace's activation
// notification and a 0.2 s poll while the presentation application is in
// front. Main thread only.
class AppFocusObserver : public std::enable_shared_from_this<AppFocusObserver> {
 public:
  using Callback = std::function<void(bool presentation, const FrontmostApp& app)>;
  ~AppFocusObserver();

  // Stops first; then watches and reports the current state at once.
  void watch(Callback callback);
  void stop();
  void publish();

 private:
  NS::Object* activationObserver_ = nullptr;
  NS::Timer* timer_ = nullptr;  // one reference
  std::string lastKey_;
  Callback callback_;
};

}  // namespace studio_window
