// The application's main bundle. A program that runs from
// "<name>.app/Contents/MacOS/" belongs to the bundle "<name>.app", whose
// resources are in "Contents/Resources"; any other program is its own
// directory's bundle, with its resources in that directory.
#pragma once

#include <Foundation/Foundation.hpp>

#include <utility>
#include <vector>

namespace NS {

class Bundle : public Referencing<Bundle> {
 public:
  // The running program's bundle, kept for the life of the process (not owned
  // by the caller). Null when the program's file cannot be found.
  static Bundle* mainBundle();

  // The bundle at a directory (an ".app" folder with Contents/Info.plist, or
  // any folder), autoreleased; null when the path names no directory.
  static Bundle* bundleWithPath(String* path);
  // From the bundle's Info.plist: its CFBundleIdentifier and other string
  // values, autoreleased; null when absent.
  String* bundleIdentifier() const;
  String* objectForInfoDictionaryKey(const char* key) const;

  // Autoreleased absolute paths.
  String* bundlePath() const;
  String* resourcePath() const;

 private:
  Bundle(std::string bundlePath, std::string resourcePath)
      : bundlePath_(std::move(bundlePath)), resourcePath_(std::move(resourcePath)) {}
  std::string bundlePath_;
  std::string resourcePath_;
  std::vector<std::pair<std::string, std::string>> info_;
};

}  // namespace NS
