// Notifications of the simulated window server. An observer on the main
// operation queue gets the notification through the main dispatch queue; an
// observer without a queue runs synchronously on the posting thread.
#pragma once
#include <Foundation/Foundation.hpp>

#include <functional>
#include <string>

namespace NS {

inline constexpr const char* WindowDidChangeScreenNotification = "NSWindowDidChangeScreenNotification";
inline constexpr const char* WindowWillCloseNotification = "NSWindowWillCloseNotification";
inline constexpr const char* ViewFrameDidChangeNotification = "NSViewFrameDidChangeNotification";
inline constexpr const char* ViewBoundsDidChangeNotification = "NSViewBoundsDidChangeNotification";
// Posted by the application object just before it becomes the active one.
inline constexpr const char* ApplicationWillBecomeActiveNotification = "NSApplicationWillBecomeActiveNotification";
// Posted by the application object when it has become active or stopped
// being active (qrb::sim::appkit::SetApplicationActive).
inline constexpr const char* ApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationDidResignActiveNotification = "NSApplicationDidResignActiveNotification";

struct Notification {
  std::string name;
  const void* object;
};

class OperationQueue {
 public:
  static OperationQueue* mainQueue();
};

class NotificationCenter {
 public:
  static NotificationCenter* defaultCenter();
  // Observes `name` posted by `object` (null: by anyone). The token is
  // owned by the center until removeObserver.
  Object* addObserver(const char* name, const void* object, OperationQueue* queue,
                      std::function<void(const Notification&)> block);
  void removeObserver(Object* token);
  void postNotification(const char* name, const void* object);
};

}  // namespace NS
