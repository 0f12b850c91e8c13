// Test controls of the simulated HID devices: receivers and keyboards with
// their properties, elements and registry ids, attached and detached while
// programs run, values injected on their elements, the HID managers that
// hold them, and the HID event-system services behind them, whose
// "UserKeyMapping" lives in a store under the runtime directory that every
// process shares (a watchdog process sees and restores what the host set).
#pragma once
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace qrb::sim::hid {

struct Element {
  uint32_t type = 2;  // IOHIDElementType
  uint32_t usagePage = 0;
  uint32_t usage = 0;
};

// One HID device (one interface of a receiver). An absent property is not
// on the device.
struct Device {
  std::optional<int64_t> vendorId, productId, locationId;
  std::optional<std::string> transport, product, serial, uniqueId;
  std::optional<bool> builtIn;
  uint32_t primaryUsagePage = 1, primaryUsage = 6;
  std::vector<Element> elements;
  uint64_t registryId = 0;  // 0: the next free id
  bool eventService = true;  // an event-system service below the device
  uint64_t serviceId = 0;    // its registry id; 0: the next free id
  std::vector<uint64_t> otherDescendants;  // more entries below it
  bool unreadableDescendant = false;       // one more entry whose id cannot be read
  bool failCreate = false;                 // IOHIDDeviceCreate refuses it
};

// No devices, no event services in the shared store, no failures pending.
__attribute__((visibility("default"))) void Reset();
// Attaches a device (open managers that match it report it); its registry id.
__attribute__((visibility("default"))) uint64_t Attach(const Device& device);
__attribute__((visibility("default"))) bool Detach(uint64_t registryId);
// The event service's registry id of an attached device.
__attribute__((visibility("default"))) std::optional<uint64_t> ServiceOf(uint64_t registryId);
// A value of the device's input element with that usage (and type, when
// given): open managers holding the device get it, then the event system
// turns it into an event unless the service's mapping maps the key to 0 or
// a manager has seized the device. False when the device or element does
// not exist.
__attribute__((visibility("default"))) bool Inject(uint64_t registryId, uint32_t usagePage, uint32_t usage,
                                                   int64_t value, std::optional<uint32_t> type = std::nullopt);

__attribute__((visibility("default"))) void FailNextManagerCreate();
__attribute__((visibility("default"))) void FailNextManagerOpen(int32_t ioReturn);
// While false, IOServiceGetMatchingServices fails.
__attribute__((visibility("default"))) void SetRegistryReadable(bool readable);

struct ManagerState {
  bool open = false, seized = false, scheduled = false;
  uint32_t options = 0;
  size_t devices = 0;
};
__attribute__((visibility("default"))) std::vector<ManagerState> Managers();

// The event services in the shared store, as any process sees them.
struct ServiceState {
  uint64_t id = 0;
  std::optional<std::string> mappingJson;  // "UserKeyMapping" as JSON; none when absent
  int setAttempts = 0;                     // sets of "UserKeyMapping", refused or not
  int refusedSets = 0;
};
__attribute__((visibility("default"))) std::vector<ServiceState> Services();
// Another program sets (or, with none, removes) a service's mapping; false
// for an unknown service or text that is not JSON.
__attribute__((visibility("default"))) bool SetMapping(uint64_t serviceId, const std::optional<std::string>& json);
// The next `count` sets of the service's mapping are refused (-1: all).
__attribute__((visibility("default"))) bool RefuseMappingSets(uint64_t serviceId, int count);

}  // namespace qrb::sim::hid
