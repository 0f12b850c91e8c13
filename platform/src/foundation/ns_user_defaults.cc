// The user's defaults, kept in the process.
#include <Foundation/NSUserDefaults.hpp>
#include <sim/user_defaults.h>

#include <map>
#include <mutex>

namespace {

struct Defaults {
  std::mutex mutex;
  std::map<std::string, std::string> values;
};

Defaults& TheDefaults() {
  static auto* d = new Defaults;
  return *d;
}

}  // namespace

namespace NS {

UserDefaults* UserDefaults::standardUserDefaults() {
  static UserDefaults defaults;
  return &defaults;
}

std::optional<std::string> UserDefaults::stringForKey(const char* key) const {
  Defaults& d = TheDefaults();
  std::lock_guard lock(d.mutex);
  auto it = key ? d.values.find(key) : d.values.end();
  if (it == d.values.end()) return std::nullopt;
  return it->second;
}

bool UserDefaults::boolForKey(const char* key) const {
  std::optional<std::string> v = stringForKey(key);
  return v && (*v == "1" || *v == "true" || *v == "YES");
}

void UserDefaults::setObject(const char* key, const std::string& value) {
  if (!key) return;
  Defaults& d = TheDefaults();
  std::lock_guard lock(d.mutex);
  d.values[key] = value;
}

void UserDefaults::setBool(const char* key, bool value) { setObject(key, value ? "1" : "0"); }

void UserDefaults::removeObjectForKey(const char* key) {
  if (!key) return;
  Defaults& d = TheDefaults();
  std::lock_guard lock(d.mutex);
  d.values.erase(key);
}

}  // namespace NS

namespace qrb::sim::user_defaults {

void Reset() {
  Defaults& d = TheDefaults();
  std::lock_guard lock(d.mutex);
  d.values.clear();
}

}  // namespace qrb::sim::user_defaults
