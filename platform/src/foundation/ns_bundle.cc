// The main bundle, found from the running program's own file.
#include <Foundation/NSBundle.hpp>

#include <climits>
#include <mutex>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "plist_strings.h"

namespace NS {
namespace {

std::string programPath() {
  std::string path(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || size_t(n) >= path.size()) return {};
  path.resize(size_t(n));
  return path;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

Bundle* Bundle::mainBundle() {
  static Bundle* main = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string program = programPath();
    size_t slash = program.rfind('/');
    if (slash == std::string::npos) return;
    std::string dir = program.substr(0, slash ? slash : 1);
    const std::string macos = "/Contents/MacOS";
    if (endsWith(dir, macos)) {
      std::string bundle = dir.substr(0, dir.size() - macos.size());
      if (endsWith(bundle, ".app") && bundle.size() > 4 && bundle[bundle.size() - 5] != '/') {
        std::string resources = bundle;
        resources.append("/Contents/Resources");
        main = new Bundle(bundle, resources);
        return;
      }
    }
    main = new Bundle(dir, dir);
  });
  return main;
}

Bundle* Bundle::bundleWithPath(String* path) {
  struct stat st {};
  if (!path || ::stat(path->utf8String(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  std::string dir = path->utf8String();
  auto* bundle = new Bundle(dir, dir + "/Contents/Resources");
  bundle->info_ = qrb::foundation::ReadPropertyListStrings(dir + "/Contents/Info.plist");
  return bundle->autorelease();
}

String* Bundle::objectForInfoDictionaryKey(const char* key) const {
  for (const auto& [name, value] : info_)
    if (name == key) return String::string(value.c_str(), UTF8StringEncoding);
  return nullptr;
}

String* Bundle::bundleIdentifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier"); }

String* Bundle::bundlePath() const { return String::string(bundlePath_.c_str(), UTF8StringEncoding); }
String* Bundle::resourcePath() const { return String::string(resourcePath_.c_str(), UTF8StringEncoding); }

}  // namespace NS
