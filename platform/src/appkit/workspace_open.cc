// The workspace opening files, folders and web addresses.
#include <AppKit/NSWorkspace.hpp>
#include <sim/workspace_open.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

namespace {

struct OpenState {
  std::mutex mutex;
  std::vector<std::string> opened;
  std::vector<std::string> refused;
};

OpenState& State() {
  static auto* s = new OpenState;
  return *s;
}

bool IsWebAddress(const std::string& url) { return url.find("://") != std::string::npos && url.rfind("file://", 0) != 0; }

}  // namespace

namespace NS {

bool Workspace::openURL(const std::string& url) {
  std::string path = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
  struct stat st;
  OpenState& s = State();
  std::lock_guard lock(s.mutex);
  if (!IsWebAddress(url) && stat(path.c_str(), &st) != 0) return false;
  if (std::find(s.refused.begin(), s.refused.end(), path) != s.refused.end()) return false;
  s.opened.push_back(path);
  return true;
}

bool Workspace::activateFileViewerSelecting(const std::vector<std::string>& paths) {
  struct stat st;
  for (const std::string& p : paths)
    if (stat(p.c_str(), &st) != 0) return false;
  std::lock_guard lock(State().mutex);
  for (const std::string& p : paths) State().opened.push_back("reveal " + p);
  return true;
}

}  // namespace NS

namespace qrb::sim::workspace {

std::vector<std::string> Opened() {
  std::lock_guard lock(State().mutex);
  return State().opened;
}

void ResetOpened() {
  std::lock_guard lock(State().mutex);
  State().opened.clear();
  State().refused.clear();
}

void RefuseOpening(const std::string& path) {
  std::lock_guard lock(State().mutex);
  State().refused.push_back(path);
}

}  // namespace qrb::sim::workspace
