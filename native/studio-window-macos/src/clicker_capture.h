// Clicker capture: one receiver's presses reach the host as events while
// its key usages are remapped to nothing (the key guard's leases) and an
// event tap at the HID level drops every event whose HID sender is one of
// the receiver's services. While the presentation application is in front,
// the receiver's events pass to it, unless its front window is the one the
// host named. Everything runs on the main thread.
#pragma once
#include <CoreGraphics/CGEventTaps.h>
#include <IOKit/hid/IOHIDLib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "clicker_device.h"
#include "clicker_keys.h"

namespace qrb_clicker {

struct Event {
  std::string type;
  std::string deviceId;
  std::string code;
  std::string message;
  uint32_t usagePage = 0;
  uint32_t usage = 0;
  uint32_t connectedCount = 0;
  int64_t value = 0;
};

// Carries events to the host without blocking.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // False when the queue refuses the event (full or closing).
  virtual bool queue(std::unique_ptr<Event> event) = 0;
  // With `abort`, events still queued are not delivered.
  virtual void close(bool abort) = 0;
};

// The two private window-server functions that tell an event's HID sender.
struct SenderFunctions {
  using CopyHidEvent = CFTypeRef (*)(CGEventRef);
  using SenderId = uint64_t (*)(CFTypeRef);
  CopyHidEvent copyHidEvent = nullptr;
  SenderId senderId = nullptr;
};

struct StartError {
  std::string code;
  std::string message;
  int32_t nativeStatus = 0;
};

struct Status {
  bool active = false;
  size_t keyServices = 0;
  pid_t watchdogPid = 0;
  bool restored = true;
  uint64_t blocked = 0, foreign = 0, unknown = 0, rawInputs = 0;
  std::set<uint64_t> senderIds;
};

class State {
 public:
  explicit State(SenderFunctions functions) : functions_(functions) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State();

  // Steps after the argument checks: `receiverId` is the id the host passed
  // with the receiver. The sink is made only once capture gets that far.
  // Answers the connected count, or the error to throw.
  std::optional<StartError> start(const Device& receiver, const std::string& receiverId,
                                  const std::function<std::unique_ptr<EventSink>()>& makeSink,
                                  uint32_t* connectedCount);
  void stop(bool abortQueued = true);
  Status status() const;
  void setAllowedWindow(uint32_t window) { allowedWindow = window; }

 private:
  static void input(void* context, IOReturn result, void* sender, IOHIDValueRef value);
  static void attached(void* context, IOReturn result, void* sender, IOHIDDeviceRef device);
  static void removed(void* context, IOReturn result, void* sender, IOHIDDeviceRef device);
  static CGEventRef filter(CGEventTapProxy proxy, CGEventType type, CGEventRef event, void* context);

  std::optional<StartError> openManager();
  std::optional<StartError> createTap();
  bool protectKeys();
  CFDictionaryRef keyTarget() const;
  bool eligible() const;
  bool matches(IOHIDDeviceRef device) const;
  void emit(Event event);
  void publishDevices();
  void rememberSenders(IOHIDDeviceRef device);
  void buildMapping();

  SenderFunctions functions_;
  IOHIDManagerRef manager = nullptr;
  CFMachPortRef tap = nullptr;
  CFRunLoopSourceRef tapSource = nullptr;
  Device device;
  bool active = false;
  bool callbackLive = false;
  std::unique_ptr<EventSink> callback;
  std::set<uint64_t> connected;
  std::set<uint64_t> senders;
  uint32_t allowedWindow = 0;
  uint64_t blockedCount = 0;
  uint64_t foreignCount = 0;
  uint64_t unknownCount = 0;
  uint64_t rawInputCount = 0;
  qrb_clicker_keys::Guard keyGuard;
  CFArrayRef mapping = nullptr;
  bool restored = true;
};

}  // namespace qrb_clicker
