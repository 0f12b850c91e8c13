// The I/O registry: entries by path, each with a dictionary of properties.
// An io_object_t is an index into a table of open references.
#include <IOKit/IOKitLib.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../windowserver/server_state.h"
#include "hid_registry.h"

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, CFDictionaryRef> entries;  // retained
  std::map<io_object_t, CFDictionaryRef> open;     // retained per reference
  io_object_t next = 1;
};

Registry& TheRegistry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

namespace qrb::iokit {

void SetEntry(const std::string& path, CFDictionaryRef properties) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  CFRetain(properties);
  auto [it, inserted] = r.entries.emplace(path, properties);
  if (!inserted) {
    CFRelease(it->second);
    it->second = properties;
  }
}

void RemoveEntry(const std::string& path) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(path);
  if (it == r.entries.end()) return;
  CFRelease(it->second);
  r.entries.erase(it);
}

std::vector<std::string> EntriesBelow(const std::string& path) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> out;
  const std::string prefix = path + "/";
  for (auto it = r.entries.lower_bound(prefix); it != r.entries.end() && it->first.starts_with(prefix); ++it)
    out.push_back(it->first);
  return out;
}

void RemoveAllEntries() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (auto& [path, props] : r.entries) CFRelease(props);
  r.entries.clear();
}

}  // namespace qrb::iokit

extern "C" {

io_registry_entry_t IORegistryEntryFromPath(io_main_port_t, const char* path) {
  if (!path) return IO_OBJECT_NULL;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(path);
  if (it == r.entries.end()) return IO_OBJECT_NULL;
  CFRetain(it->second);
  const io_object_t object = r.next++;
  r.open.emplace(object, it->second);
  return object;
}

CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef, IOOptionBits) {
  if (!key) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.open.find(entry);
  if (it == r.open.end()) return nullptr;
  const void* value = CFDictionaryGetValue(it->second, key);
  if (value) CFRetain(value);
  return value;
}

IOReturnCode IOObjectRelease(io_object_t object) {
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.open.find(object);
    if (it != r.open.end()) {
      CFRelease(it->second);
      r.open.erase(it);
      return 0;
    }
  }
  // Otherwise an interest registration, an iterator, or not a valid reference.
  return qrb::iokit::ReleaseInterest(object) || qrb::iokit::ReleaseIterator(object) ? 0 : -1;
}

}  // extern "C"
