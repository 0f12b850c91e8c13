// The workspace: running applications, the front-most one, installed
// applications, and the activation notification.
#include <AppKit/NSWorkspace.hpp>
#include <sim/applications.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace qrb::sim::applications {
void ResetWindows();  // windowserver/window_list.cc
}

namespace {

namespace apps = qrb::sim::applications;

struct Apps {
  std::mutex mutex;
  std::vector<apps::Application> running;  // workspace order
  std::map<std::string, std::string> installed;
  pid_t frontmost = 0;
};

Apps& TheApps() {
  static auto* a = new Apps;
  return *a;
}

}  // namespace

namespace NS {

Workspace* Workspace::sharedWorkspace() {
  static Workspace workspace;
  return &workspace;
}

NotificationCenter* Workspace::notificationCenter() {
  // Observers are kept by name in one table; the workspace's center is its
  // own object so that observers are removed where they were added.
  static NotificationCenter center;
  return &center;
}

RunningApplication* Workspace::snapshot(const void* record) {
  const auto& app = *static_cast<const apps::Application*>(record);
  auto* r = new RunningApplication;
  r->pid_ = app.pid;
  r->bundleId_ = app.bundleId;
  r->name_ = app.name;
  r->executable_ = app.executable;
  r->policy_ = app.policy;
  r->terminated_ = app.terminated;
  return r->autorelease();
}

RunningApplication* Workspace::frontmostApplication() {
  Apps& a = TheApps();
  std::lock_guard lock(a.mutex);
  for (const auto& app : a.running)
    if (a.frontmost != 0 && app.pid == a.frontmost) return snapshot(&app);
  return nullptr;
}

std::vector<RunningApplication*> Workspace::runningApplications() {
  Apps& a = TheApps();
  std::lock_guard lock(a.mutex);
  std::vector<RunningApplication*> out;
  for (const auto& app : a.running) out.push_back(snapshot(&app));
  return out;
}

std::optional<std::string> Workspace::URLForApplicationWithBundleIdentifier(const char* bundleIdentifier) {
  if (!bundleIdentifier) return std::nullopt;
  Apps& a = TheApps();
  std::lock_guard lock(a.mutex);
  auto it = a.installed.find(bundleIdentifier);
  if (it == a.installed.end()) return std::nullopt;
  return it->second;
}

}  // namespace NS

namespace qrb::sim::applications {

void Reset() {
  {
    Apps& a = TheApps();
    std::lock_guard lock(a.mutex);
    a.running.clear();
    a.installed.clear();
    a.frontmost = 0;
  }
  ResetWindows();
}

void AddApplication(const Application& app) {
  Apps& a = TheApps();
  std::lock_guard lock(a.mutex);
  std::erase_if(a.running, [&](const Application& r) { return r.pid == app.pid; });
  a.running.push_back(app);
  if (app.bundleId && !a.installed.count(*app.bundleId))
    a.installed[*app.bundleId] = "/Applications/" + app.name.value_or(*app.bundleId) + ".app";
}

void RemoveApplication(pid_t pid) {
  Apps& a = TheApps();
  std::lock_guard lock(a.mutex);
  std::erase_if(a.running, [&](const Application& r) { return r.pid == pid; });
  if (a.frontmost == pid) a.frontmost = 0;
}

void Activate(pid_t pid) {
  {
    Apps& a = TheApps();
    std::lock_guard lock(a.mutex);
    if (a.frontmost == pid) return;
    a.frontmost = pid;
  }
  NS::Workspace::sharedWorkspace()->notificationCenter()->postNotification(
      NS::WorkspaceDidActivateApplicationNotification, nullptr);
}

void AddInstalledApplication(const std::string& bundleId, const std::string& path) {
  Apps& a = TheApps();
  std::lock_guard lock(a.mutex);
  a.installed[bundleId] = path;
}

}  // namespace qrb::sim::applications
