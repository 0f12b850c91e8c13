// Clicker receivers as the HID devices show them: the receiver record, the
// readers of device properties, the receiver key, the safety test that keeps
// the Mac's own keyboard and Apple devices out of reach, the list of
// capturable receivers and the two permissions capture needs.
#pragma once
#include <IOKit/hid/IOHIDLib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qrb_clicker {

struct Device {
  uint32_t vendorId = 0;
  uint32_t productId = 0;
  uint32_t locationId = 0;
  uint32_t interfaces = 0;
  std::string id;
  std::string name;
  std::string transport;
  std::string serial;
  std::string uniqueId;
  bool builtIn = false;
};

inline constexpr uint32_t kAppleVendorId = 1452;

uint32_t numberProperty(IOHIDDeviceRef device, const char* key);
std::string stringProperty(IOHIDDeviceRef device, const char* key);
uint64_t registryID(IOHIDDeviceRef device);

Device describe(IOHIDDeviceRef device);
std::string keyFor(const Device& device);
bool safe(const Device& device);

// The safe receivers, one per key in key order, with their interface counts.
std::vector<Device> listReceivers();

// "granted", "denied", "not-determined" or "accessibility-required"; with
// `request`, asks the system for what is missing first.
std::string permission(bool request);

// The UTF-8 text of a CF string; empty for anything else.
std::string utf8(CFTypeRef value);

}  // namespace qrb_clicker
