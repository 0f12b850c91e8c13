// The user's defaults: values by key, as the system and its preference
// panes leave them. Simulated in the process; tests set them through
// sim/user_defaults.h.
#pragma once

#include <optional>
#include <string>

namespace NS {

class UserDefaults {
 public:
  static UserDefaults* standardUserDefaults();
  // The value as text, or none when the key is not set.
  std::optional<std::string> stringForKey(const char* key) const;
  // True for a set value of "1", "true" or "YES"; false otherwise.
  bool boolForKey(const char* key) const;
  void setObject(const char* key, const std::string& value);
  // A boolean value, kept as "1" or "0".
  void setBool(const char* key, bool value);
  void removeObjectForKey(const char* key);
};

}  // namespace NS
