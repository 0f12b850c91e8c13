// From the HID devices to the window server: one value of a device's input
// element, as an event of the HID location (coregraphics/event_taps.cc).
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

namespace qrb::iokit {
// A HID event carrying the sender id (hid_event_system.cc), one reference.
CFTypeRef NewHidEvent(uint64_t sender);
}  // namespace qrb::iokit

namespace qrb::cg {
struct DeviceEvent {
  uint64_t sender = 0;  // the device's event service
  uint32_t usagePage = 0, usage = 0;
  int64_t value = 0;
};
// Queues the event on the main queue, behind the managers' reports of the
// same value; it passes the taps there.
void PostDeviceEvent(const DeviceEvent& event);
// A key press that a service's mapping turned into nothing.
void CountRemappedKey();
}  // namespace qrb::cg
