#include "app_focus.h"

#include <AppKit/NSWorkspace.hpp>
#include <CoreGraphics/CGWindow.h>
#include <unistd.h>

#include <strings.h>

namespace studio_window {
namespace {

constexpr CGWindowListOption kOnScreenWindows = kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements;
constexpr double kMinWidth = 150, kMinHeight = 100;
constexpr double kPollSeconds = 0.2;

template <class T>
bool NumberAt(CFDictionaryRef entry, CFStringRef key, CFNumberType type, T* out) {
  const void* v = CFDictionaryGetValue(entry, key);
  return v && CFGetTypeID(v) == CFNumberGetTypeID() && CFNumberGetValue(CFNumberRef(v), type, out);
}

// The first on-screen window of `pid`, front to back, larger than 150 x 100.
uint32_t PresentationWindow(pid_t pid) {
  CFArrayRef list = CGWindowListCopyWindowInfo(kOnScreenWindows, kCGNullWindowID);
  if (!list) return 0;
  uint32_t found = 0;
  for (CFIndex i = 0, n = CFArrayGetCount(list); i < n && !found; ++i) {
    auto entry = CFDictionaryRef(CFArrayGetValueAtIndex(list, i));
    int32_t owner = 0;
    uint32_t number = 0;
    CGRect bounds;
    const void* b = CFDictionaryGetValue(entry, kCGWindowBounds);
    if (!NumberAt(entry, kCGWindowOwnerPID, kCFNumberSInt32Type, &owner) || owner != pid) continue;
    if (!b || CFGetTypeID(b) != CFDictionaryGetTypeID() ||
        !CGRectMakeWithDictionaryRepresentation(CFDictionaryRef(b), &bounds))
      continue;
    if (bounds.size.width > kMinWidth && bounds.size.height > kMinHeight &&
        NumberAt(entry, kCGWindowNumber, kCFNumberSInt32Type, &number))
      found = number;
  }
  CFRelease(list);
  return found;
}

}  // namespace

bool IsPresentationApplication(const std::string& bundleId) {
  return !bundleId.empty() && strcasecmp(bundleId.c_str(), kPresentationBundleId) == 0;
}

// Drains the autoreleased snapshots the workspace hands out.
struct Pool {
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  ~Pool() { pool->drain(); }
};

FrontmostApp FrontmostAppInfo() {
  Pool pool;
  FrontmostApp out;
  NS::RunningApplication* app = NS::Workspace::sharedWorkspace()->frontmostApplication();
  if (!app) return out;
  out.bundleId = app->bundleIdentifier().value_or("");
  out.pid = app->processIdentifier();
  if (IsPresentationApplication(out.bundleId)) out.windowId = PresentationWindow(out.pid);
  return out;
}

std::vector<RunningApp> ListRunningApplications() {
  Pool pool;
  std::vector<RunningApp> out;
  const pid_t self = getpid();
  for (NS::RunningApplication* app : NS::Workspace::sharedWorkspace()->runningApplications()) {
    if (app->activationPolicy() != NS::ApplicationActivationPolicyRegular || app->isTerminated()) continue;
    if (app->processIdentifier() == self) continue;
    const std::string bundle = app->bundleIdentifier().value_or("");
    const std::string executable = app->executablePath().value_or("");
    if (bundle.empty() || executable.empty()) continue;
    out.push_back({app->processIdentifier(), bundle, executable, app->localizedName().value_or(bundle)});
  }
  return out;
}

AppFocusObserver::~AppFocusObserver() {
  if (activationObserver_) NS::Workspace::sharedWorkspace()->notificationCenter()->removeObserver(activationObserver_);
  if (timer_) {
    timer_->invalidate();
    timer_->release();
  }
}

void AppFocusObserver::watch(Callback callback) {
  stop();
  callback_ = std::move(callback);
  std::weak_ptr<AppFocusObserver> weak = weak_from_this();
  activationObserver_ = NS::Workspace::sharedWorkspace()->notificationCenter()->addObserver(
      NS::WorkspaceDidActivateApplicationNotification, nullptr, NS::OperationQueue::mainQueue(),
      [weak](const NS::Notification&) {
        if (auto self = weak.lock()) self->publish();
      });
  timer_ = NS::Timer::create(kPollSeconds, true, [weak](NS::Timer*) {
    auto self = weak.lock();
    if (!self) return;
    Pool pool;
    NS::RunningApplication* app = NS::Workspace::sharedWorkspace()->frontmostApplication();
    if (app && IsPresentationApplication(app->bundleIdentifier().value_or(""))) self->publish();
  });
  NS::RunLoop::mainRunLoop()->addTimer(timer_, NS::RunLoopCommonModes);
  publish();
}

void AppFocusObserver::stop() {
  if (activationObserver_) {
    NS::Workspace::sharedWorkspace()->notificationCenter()->removeObserver(activationObserver_);
    activationObserver_ = nullptr;
  }
  if (timer_) {
    timer_->invalidate();
    timer_->release();
    timer_ = nullptr;
  }
  lastKey_.clear();
  callback_ = nullptr;
}

void AppFocusObserver::publish() {
  if (!callback_) return;
  const FrontmostApp app = FrontmostAppInfo();
  const bool presentation = IsPresentationApplication(app.bundleId);
  const std::string key = app.bundleId + ":" + std::to_string(app.windowId);
  if (key == lastKey_) return;
  lastKey_ = key;
  Callback callback = callback_;  // the callback may stop or replace the watch
  callback(presentation, app);
}

}  // namespace studio_window
