// Display reconfiguration callbacks.
#include <CoreGraphics/CGDisplayConfiguration.h>
#include <dispatch/dispatch.h>
#include <sim/window_server.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Entry = std::pair<CGDisplayReconfigurationCallBack, void*>;
std::mutex gMutex;
std::vector<Entry>& Callbacks() {
  static auto* v = new std::vector<Entry>;
  return *v;
}

struct Change {
  CGDirectDisplayID display;
  CGDisplayChangeSummaryFlags flags;
};

}  // namespace

CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo) {
  if (!callback) return kCGErrorIllegalArgument;
  std::lock_guard lock(gMutex);
  Callbacks().emplace_back(callback, userInfo);
  return kCGErrorSuccess;
}

CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo) {
  std::lock_guard lock(gMutex);
  auto& v = Callbacks();
  auto it = std::find(v.begin(), v.end(), Entry{callback, userInfo});
  if (it == v.end()) return kCGErrorIllegalArgument;
  v.erase(it);
  return kCGErrorSuccess;
}

namespace qrb::sim::window_server {

void NotifyReconfiguration(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags) {
  dispatch_async_f(dispatch_get_main_queue(), new Change{display, flags}, [](void* p) {
    auto* c = static_cast<Change*>(p);
    std::vector<Entry> callbacks;
    {
      std::lock_guard lock(gMutex);
      callbacks = Callbacks();
    }
    for (auto& [cb, info] : callbacks) cb(c->display, c->flags, info);
    delete c;
  });
}

}  // namespace qrb::sim::window_server
