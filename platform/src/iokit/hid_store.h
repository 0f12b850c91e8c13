// The HID event-system services as every process sees them: one file under
// the runtime directory, read and rewritten under a file lock.
#pragma once
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CoreFoundation.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qrb::iokit::hid_store {

struct Service {
  uint64_t id = 0;
  qrb::cf::Ref<CFDictionaryRef> properties;
  qrb::cf::Ref<CFTypeRef> mapping;  // "UserKeyMapping"; null when absent
  int refuse = 0;                   // sets still to refuse; -1: all
  int attempts = 0, refused = 0;
};

// The services now in the store (empty when it cannot be read).
std::vector<Service> Load();
std::optional<Service> Find(uint64_t id);
// Runs `change` on the services under the lock and writes them back when it
// answers true; false when the store cannot be used.
bool Transact(const std::function<bool(std::vector<Service>&)>& change);

// One value as JSON text (any value, not only collections), and back.
std::optional<std::string> ToJson(CFTypeRef value);
qrb::cf::Ref<CFTypeRef> FromJson(const std::string& text);

}  // namespace qrb::iokit::hid_store
