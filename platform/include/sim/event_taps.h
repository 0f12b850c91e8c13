// Test controls of the window server's event taps and of what reaches the
// front-most application: events posted at the HID location as a device
// would (with or without a HID event and sender id), the system disabling
// taps, taps refused, and the record of delivered and dropped events.
#pragma once
#include <CoreGraphics/CGEventTaps.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qrb::sim::event_taps {

// Forgets the records and pending failures (taps stay with their owners).
__attribute__((visibility("default"))) void Reset();
__attribute__((visibility("default"))) void FailNextTapCreate();
__attribute__((visibility("default"))) void FailNextTapSource();

// An event at the HID location: `hasHidEvent` false gives an event without
// an underlying HID event; `sender` is the HID event's sender id (0 allowed).
__attribute__((visibility("default"))) void PostHidEvent(CGEventType type, bool hasHidEvent, uint64_t sender);
// The system disables every enabled tap and tells its callback.
__attribute__((visibility("default"))) void DisableTaps(bool byUserInput);

struct TapState {
  bool enabled = false, valid = false, onMainRunLoop = false;
  uint32_t location = 0, options = 0;
  uint64_t mask = 0;
};
__attribute__((visibility("default"))) std::vector<TapState> Taps();

struct Delivered {
  pid_t pid = 0;  // the front-most application when it arrived (0: none)
  std::string bundleId;
  CGEventType type = 0;
  bool hasHidEvent = false;
  uint64_t sender = 0;
  uint32_t usagePage = 0, usage = 0;
  int64_t value = 0;
};
// Events that reached the front-most application, in order.
__attribute__((visibility("default"))) std::vector<Delivered> FrontApplicationEvents();
// Events a tap dropped, and key presses the services' mappings turned into nothing.
__attribute__((visibility("default"))) size_t DroppedEvents();
__attribute__((visibility("default"))) size_t RemappedKeys();

}  // namespace qrb::sim::event_taps
