// Running applications by process id, and their activation.
#include <AppKit/NSWorkspace.hpp>
#include <sim/applications.h>
#include <sim/window_control.h>

namespace NS {

RunningApplication* RunningApplication::runningApplicationWithProcessIdentifier(pid_t pid) {
  for (RunningApplication* app : Workspace::sharedWorkspace()->runningApplications())
    if (app->processIdentifier() == pid) return app;
  return nullptr;
}

bool RunningApplication::activateWithOptions(UInteger options) {
  if (terminated_ || !runningApplicationWithProcessIdentifier(pid_)) return false;
  qrb::sim::window_control::RecordActivation(pid_, options);
  qrb::sim::applications::Activate(pid_);
  return true;
}

}  // namespace NS
