// The application's event loop, activation, menus and Apple events.
#include <AppKit/NSApplication.hpp>
#include <AppKit/NSEvent.hpp>
#include <AppKit/NSImage.hpp>
#include <AppKit/NSMenu.hpp>
#include <AppKit/NSWindow.hpp>
#include <dispatch/dispatch.h>
#include <dispatch/main_queue_host.h>
#include <mach/mach_time.h>
#include <sim/appkit.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qrb::appkit {
void StartControlSocket();  // app_control.cc
void AddDisplaysFromEnvironment();
void OpenURLsFromEnvironment();  // app_control_system.cc
}

namespace {

struct LoopState {
  std::mutex mutex;
  std::condition_variable wake;
  bool running = false;
  bool stopRequested = false;
  bool woken = false;
  std::deque<NS::Event*> events;
  NS::ApplicationDelegate* delegate = nullptr;
  NS::Integer policy = NS::ApplicationActivationPolicyRegular;
  unsigned activations = 0;
  bool ignoredOthers = false;
  bool hidden = false;
  NS::Integer modal = 0;
  NS::Menu* mainMenu = nullptr;
  NS::Menu* servicesMenu = nullptr;
  NS::Image* icon = nullptr;
  std::map<std::pair<uint32_t, uint32_t>, std::function<void()>> handlers;
  bool launched = false;  // the loop has started: opened files go to the delegate
  std::vector<std::vector<std::string>> launchOpens;
};

LoopState& Loop() {
  static auto* s = new LoopState;
  return *s;
}

// Called by the main queue under its own lock: the loop therefore never
// asks the main queue anything while it holds its own.
void Wake(void*) {
  LoopState& s = Loop();
  std::lock_guard lock(s.mutex);
  s.woken = true;
  s.wake.notify_all();
}

template <class T>
void Replace(T*& slot, T* value) {
  if (value) value->retain();
  if (slot) slot->release();
  slot = value;
}

// Waits for an event, a main-queue block or a stop, at most until the
// main queue's next deadline, read before the lock was taken.
void WaitForWork(std::unique_lock<std::mutex>& lock, dispatch_time_t next) {
  LoopState& s = Loop();
  if (next == 0 || !s.events.empty() || s.stopRequested || s.woken) return;
  auto limit = std::chrono::milliseconds(50);
  if (next != DISPATCH_TIME_FOREVER) {
    mach_timebase_info_data_t tb;
    mach_timebase_info(&tb);
    const uint64_t now = mach_absolute_time();
    const uint64_t ticks = next > now ? next - now : 0;
    const auto ns = std::chrono::nanoseconds(ticks * tb.numer / tb.denom);
    if (ns < limit) limit = std::chrono::duration_cast<std::chrono::milliseconds>(ns) + std::chrono::milliseconds(1);
  }
  s.wake.wait_for(lock, limit);
}

// Files opened at launch reach the delegate once it has heard that the
// application will finish launching; later ones are queued as they come.
void DeliverLaunchOpens() {
  LoopState& s = Loop();
  std::vector<std::vector<std::string>> batches;
  NS::ApplicationDelegate* delegate;
  {
    std::lock_guard lock(s.mutex);
    s.launched = true;
    batches.swap(s.launchOpens);
    delegate = s.delegate;
  }
  for (const auto& urls : batches)
    if (delegate) delegate->openURLs(urls);
}

}  // namespace

namespace NS {

void Application::run() {
  LoopState& s = Loop();
  static const qrb_main_queue_host host{Wake, nullptr};
  const bool attached = qrb_main_queue_attach(&host);
  qrb::appkit::AddDisplaysFromEnvironment();
  qrb::appkit::OpenURLsFromEnvironment();
  if (s.delegate) s.delegate->applicationWillFinishLaunching();
  DeliverLaunchOpens();
  qrb::appkit::StartControlSocket();
  std::unique_lock lock(s.mutex);
  s.running = true;
  while (!s.stopRequested) {
    s.woken = false;
    while (!s.events.empty()) {
      Event* e = s.events.front();
      s.events.pop_front();
      lock.unlock();
      if (Event* passed = qrb::sim::appkit::RunLocalMonitors(e)) sendEvent(passed);
      e->release();
      lock.lock();
    }
    lock.unlock();
    while (qrb_main_queue_run_next()) {
    }
    const dispatch_time_t next = qrb_main_queue_next_deadline();
    lock.lock();
    WaitForWork(lock, next);
  }
  s.stopRequested = false;
  s.running = false;
  lock.unlock();
  if (attached) qrb_main_queue_detach(&host);
}

void Application::stop() {
  std::lock_guard lock(Loop().mutex);
  Loop().stopRequested = true;
  Loop().wake.notify_all();
}

bool Application::isRunning() const {
  std::lock_guard lock(Loop().mutex);
  return Loop().running;
}

void Application::postEvent(Event* event) {
  event->retain();
  std::lock_guard lock(Loop().mutex);
  Loop().events.push_back(event);
  Loop().wake.notify_all();
}

void DeliverPointerEvent(Event* event);  // window_events.cc

void Application::sendEvent(Event* event) { DeliverPointerEvent(event); }

void Application::setDelegate(ApplicationDelegate* delegate) {
  std::lock_guard lock(Loop().mutex);
  Loop().delegate = delegate;
}

ApplicationDelegate* Application::delegate() const {
  std::lock_guard lock(Loop().mutex);
  return Loop().delegate;
}

Integer Application::activationPolicy() const {
  std::lock_guard lock(Loop().mutex);
  return Loop().policy;
}

void Application::setActivationPolicy(Integer policy) {
  std::lock_guard lock(Loop().mutex);
  Loop().policy = policy;
}

void Application::activateIgnoringOtherApps(bool ignoring) {
  std::lock_guard lock(Loop().mutex);
  Loop().activations++;
  Loop().ignoredOthers = ignoring;
}

unsigned Application::activationCount() const {
  std::lock_guard lock(Loop().mutex);
  return Loop().activations;
}

bool Application::lastActivationIgnoredOthers() const {
  std::lock_guard lock(Loop().mutex);
  return Loop().ignoredOthers;
}

void Application::hide() {
  std::lock_guard lock(Loop().mutex);
  Loop().hidden = true;
}

bool Application::isHidden() const {
  std::lock_guard lock(Loop().mutex);
  return Loop().hidden;
}

Integer Application::modalWindowNumber() const {
  std::lock_guard lock(Loop().mutex);
  return Loop().modal;
}

void Application::setModalWindowNumber(Integer number) {
  std::lock_guard lock(Loop().mutex);
  Loop().modal = number;
}

Menu* Application::mainMenu() const { return Loop().mainMenu; }
void Application::setMainMenu(Menu* menu) { Replace(Loop().mainMenu, menu); }
Menu* Application::servicesMenu() const { return Loop().servicesMenu; }
void Application::setServicesMenu(Menu* menu) { Replace(Loop().servicesMenu, menu); }
Image* Application::applicationIconImage() const { return Loop().icon; }
void Application::setApplicationIconImage(Image* image) { Replace(Loop().icon, image); }

AppleEventManager* AppleEventManager::sharedAppleEventManager() {
  static AppleEventManager manager;
  return &manager;
}

void AppleEventManager::setEventHandler(uint32_t eventClass, uint32_t eventID, std::function<void()> handler) {
  std::lock_guard lock(Loop().mutex);
  Loop().handlers[{eventClass, eventID}] = std::move(handler);
}

void AppleEventManager::removeEventHandler(uint32_t eventClass, uint32_t eventID) {
  std::lock_guard lock(Loop().mutex);
  Loop().handlers.erase({eventClass, eventID});
}

bool AppleEventManager::sendEvent(uint32_t eventClass, uint32_t eventID) {
  std::function<void()>* handler = nullptr;
  {
    std::lock_guard lock(Loop().mutex);
    auto it = Loop().handlers.find({eventClass, eventID});
    if (it == Loop().handlers.end()) return false;
    handler = new std::function<void()>(it->second);
  }
  dispatch_async_f(dispatch_get_main_queue(), handler, [](void* p) {
    auto* h = static_cast<std::function<void()>*>(p);
    (*h)();
    delete h;
  });
  return true;
}

}  // namespace NS

namespace qrb::sim::appkit {

void OpenURLs(std::vector<std::string> urls) {
  LoopState& s = Loop();
  {
    std::lock_guard lock(s.mutex);
    if (!s.launched) {
      s.launchOpens.push_back(std::move(urls));
      return;
    }
  }
  dispatch_async(dispatch_get_main_queue(), [urls = std::move(urls)] {
    if (NS::ApplicationDelegate* delegate = NS::Application::sharedApplication()->delegate()) delegate->openURLs(urls);
  });
}

NS::TouchBar* ApplicationTouchBar() { return NS::Application::sharedApplication()->makeTouchBar(); }

}  // namespace qrb::sim::appkit
