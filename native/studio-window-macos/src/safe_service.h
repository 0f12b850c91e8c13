// The match of a HID event-system service against the captured receiver,
// run by the plug-in's key guard and by the watchdog program alike.
#pragma once
#include <IOKit/hidsystem/IOHIDEventSystemClient.h>

#include <cstdint>
#include <optional>

namespace qrb_clicker_keys {

// The receiver target: a dictionary with "vendorId", "productId",
// "locationId" (numbers) and "transport", "serial", "uniqueId" (strings).
bool safeService(IOHIDServiceClientRef service, CFDictionaryRef target);

// The service's registry id, when the system gives one.
std::optional<uint64_t> serviceRegistryId(IOHIDServiceClientRef service);

}  // namespace qrb_clicker_keys
