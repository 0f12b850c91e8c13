// What the HID devices add to the I/O registry (registry.cc): walks below an
// entry and the release of registry iterators (hid_devices.cc).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qrb::iokit {
// Paths of all entries below `path`, in path order.
std::vector<std::string> EntriesBelow(const std::string& path);
// Ends a registry iterator; false when `object` is none.
bool ReleaseIterator(uint32_t object);
}  // namespace qrb::iokit
