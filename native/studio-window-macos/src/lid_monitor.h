// The lid (clamshell) watcher: general-interest notifications of the power
// root domain on the main run loop, handed to the host through a sink (the
// binding's thread-safe function). Each watch has its own active flag, so
// an earlier watch's events, `read` and `stop` do nothing once it is over.
#pragma once
#include <IOKit/IOKitLib.h>

#include <atomic>
#include <memory>
#include <optional>

namespace studio_window {

using WatchFlag = std::shared_ptr<std::atomic<bool>>;

struct LidEvent {
  WatchFlag active;
  bool closed;
};

// Carries events to the host; released when the watch stops.
class LidEventSink {
 public:
  virtual ~LidEventSink() = default;
  // Queues without blocking; false when refused (the event is then dropped).
  virtual bool Queue(std::unique_ptr<LidEvent> event) = 0;
};

class LidStateMonitor {
 public:
  struct Started {
    bool closed;
    WatchFlag active;
  };
  ~LidStateMonitor() { stop(); }

  // None when a watch is running or the lid cannot be watched; `makeSink`
  // is called only once the lid state was read, and may fail (null).
  template <class MakeSink>
  std::optional<Started> start(MakeSink&& makeSink) {
    if (active_ || !open()) return stopped();
    sink_ = makeSink();
    if (!sink_) return stopped();
    return begin();
  }
  void stop();
  // The lid now, for the watch with `flag`: none once that watch is over or
  // the lid cannot be read.
  std::optional<bool> read(const WatchFlag& flag) const;
  // Stops the monitor if `flag` is the running watch's.
  void stop(const WatchFlag& flag);

 private:
  static void changed(void* refcon, io_service_t service, natural_t type, void* argument);
  bool open();  // root domain, port, interest, source and lid state
  Started begin();
  std::optional<Started> stopped() {
    if (!active_) stop();
    return std::nullopt;
  }
  std::optional<bool> lid() const;

  io_registry_entry_t rootDomain_ = IO_OBJECT_NULL;
  IONotificationPortRef port_ = nullptr;
  io_object_t interest_ = IO_OBJECT_NULL;
  CFRunLoopSourceRef source_ = nullptr;
  bool closedAtStart_ = false;
  std::unique_ptr<LidEventSink> sink_;
  WatchFlag active_;
};

}  // namespace studio_window
