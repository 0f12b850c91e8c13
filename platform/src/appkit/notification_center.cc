// The notification center: observers by name and object; main-queue
// observers are called through the main dispatch queue.
#include <AppKit/NSNotificationCenter.hpp>
#include <sim/notifications.h>
#include <dispatch/dispatch.h>

#include <memory>
#include <mutex>
#include <vector>

namespace NS {
namespace {

class ObserverToken : public Referencing<ObserverToken> {
 public:
  ObserverToken() = default;
};

struct Observer {
  Object* token;
  std::string name;
  const void* object;
  bool mainQueue;
  std::shared_ptr<std::function<void(const Notification&)>> block;
};

struct Center {
  std::mutex mutex;
  std::vector<Observer> observers;
};

Center& TheCenter() {
  static auto* c = new Center;
  return *c;
}

bool StillObserving(Object* token) {
  Center& c = TheCenter();
  std::lock_guard lock(c.mutex);
  for (const Observer& o : c.observers)
    if (o.token == token) return true;
  return false;
}

}  // namespace

OperationQueue* OperationQueue::mainQueue() {
  static OperationQueue main;
  return &main;
}

NotificationCenter* NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return &center;
}

Object* NotificationCenter::addObserver(const char* name, const void* object, OperationQueue* queue,
                                        std::function<void(const Notification&)> block) {
  auto* token = new ObserverToken;
  Center& c = TheCenter();
  std::lock_guard lock(c.mutex);
  c.observers.push_back(Observer{token, name ? name : "", object, queue == OperationQueue::mainQueue(),
                                 std::make_shared<std::function<void(const Notification&)>>(std::move(block))});
  return token;
}

void NotificationCenter::removeObserver(Object* token) {
  Center& c = TheCenter();
  std::lock_guard lock(c.mutex);
  for (auto it = c.observers.begin(); it != c.observers.end(); ++it) {
    if (it->token != token) continue;
    it->token->release();
    c.observers.erase(it);
    return;
  }
}

void NotificationCenter::postNotification(const char* name, const void* object) {
  std::vector<Observer> matching;
  {
    Center& c = TheCenter();
    std::lock_guard lock(c.mutex);
    for (const Observer& o : c.observers)
      if ((o.name.empty() || o.name == name) && (!o.object || o.object == object)) matching.push_back(o);
  }
  const Notification note{name ? name : "", object};
  for (const Observer& o : matching) {
    if (!o.mainQueue) {
      (*o.block)(note);
      continue;
    }
    Object* token = o.token;
    auto block = o.block;
    dispatch_async(dispatch_get_main_queue(), [token, block, note] {
      if (StillObserving(token)) (*block)(note);
    });
  }
}

}  // namespace NS

namespace qrb::sim::notifications {

size_t ObserverCount(const char* name) {
  NS::Center& c = NS::TheCenter();
  std::lock_guard lock(c.mutex);
  size_t n = 0;
  for (const NS::Observer& o : c.observers)
    if (name && o.name == name) n++;
  return n;
}

}  // namespace qrb::sim::notifications
