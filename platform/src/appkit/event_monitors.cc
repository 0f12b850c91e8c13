// Local event monitors of the application.
#include <AppKit/NSEvent.hpp>
#include <sim/appkit.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

class MonitorToken : public NS::Referencing<MonitorToken> {
 public:
  MonitorToken() = default;
};

struct Monitor {
  NS::Object* token;
  uint64_t mask;
  std::shared_ptr<std::function<NS::Event*(NS::Event*)>> handler;
};

struct Monitors {
  std::mutex mutex;
  std::vector<Monitor> list;
};

Monitors& TheMonitors() {
  static auto* m = new Monitors;
  return *m;
}

}  // namespace

namespace NS {

Object* Event::addLocalMonitorForEventsMatchingMask(uint64_t mask, std::function<Event*(Event*)> handler) {
  auto* token = new MonitorToken;
  Monitors& m = TheMonitors();
  std::lock_guard lock(m.mutex);
  m.list.push_back(Monitor{token, mask, std::make_shared<std::function<Event*(Event*)>>(std::move(handler))});
  return token;
}

void Event::removeMonitor(Object* monitor) {
  Monitors& m = TheMonitors();
  std::lock_guard lock(m.mutex);
  std::erase_if(m.list, [&](const Monitor& entry) {
    if (entry.token != monitor) return false;
    entry.token->release();
    return true;
  });
}

}  // namespace NS

namespace qrb::sim::appkit {

NS::Event* RunLocalMonitors(NS::Event* event) {
  std::vector<Monitor> monitors;
  {
    std::lock_guard lock(TheMonitors().mutex);
    monitors = TheMonitors().list;
  }
  for (const Monitor& m : monitors) {
    if (!event) break;
    if (event->type() < 64 && (m.mask & (1ull << event->type()))) event = (*m.handler)(event);
  }
  return event;
}

unsigned LocalMonitorCount() {
  std::lock_guard lock(TheMonitors().mutex);
  return unsigned(TheMonitors().list.size());
}

}  // namespace qrb::sim::appkit
