// Test controls of the applications the simulated system runs: running
// applications (real or made-up process ids) in the workspace's order, the
// front-most one, installed applications, and the windows other
// applications show in the window list.
#pragma once
#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace qrb::sim::applications {

struct Application {
  pid_t pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  std::optional<std::string> executable;
  long policy = 0;  // NS::ApplicationActivationPolicy
  bool terminated = false;
};

// No applications, none installed, none in front, no windows.
void Reset();
// Adds or replaces the application with that pid (at the end of the order).
// A running application with a bundle id counts as installed.
void AddApplication(const Application& app);
void RemoveApplication(pid_t pid);
// Makes the application front-most (0: none) and posts the activation
// notification when that changes.
void Activate(pid_t pid);
// An installed application that is not running.
void AddInstalledApplication(const std::string& bundleId, const std::string& path);

struct WindowSpec {
  pid_t ownerPid = 0;
  std::string ownerName;
  std::string name;
  CGRect bounds{};  // global display space, top left, y down
  int layer = 0;
  double alpha = 1;
  bool onScreen = true;
  bool validBounds = true;  // false: a bounds entry that is no rectangle
  // The number the window's entry reports, when it differs from the number
  // the window is looked up by (a stale window id); 0: its own number.
  uint32_t listedNumber = 0;
};
// A window of another application, in front of all others; its number.
uint32_t AddWindow(const WindowSpec& spec);
bool RemoveWindow(uint32_t number);
// Brings a window to the front of the list.
bool RaiseWindow(uint32_t number);

}  // namespace qrb::sim::applications
