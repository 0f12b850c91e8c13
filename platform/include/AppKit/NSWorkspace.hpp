// The workspace of the simulated window server: the running applications in
// the workspace's order, the front-most one, the installed ones, and the
// workspace's notification center, which posts
// WorkspaceDidActivateApplicationNotification when the front-most
// application changes. Tests run the applications through sim/applications.h.
#pragma once
#include <AppKit/NSNotificationCenter.hpp>
#include <Foundation/Foundation.hpp>

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace NS {

inline constexpr const char* WorkspaceDidActivateApplicationNotification =
    "NSWorkspaceDidActivateApplicationNotification";

enum ApplicationActivationPolicy : Integer {
  ApplicationActivationPolicyRegular = 0,
  ApplicationActivationPolicyAccessory = 1,
  ApplicationActivationPolicyProhibited = 2,
};

// A snapshot of one running application (one reference for whoever made it).
enum ApplicationActivationOptions : UInteger {
  ApplicationActivateAllWindows = 1 << 0,
  ApplicationActivateIgnoringOtherApps = 1 << 1,
};

class RunningApplication : public Referencing<RunningApplication> {
 public:
  // An autoreleased snapshot of the running application of `pid`, or null
  // (running_application.cc).
  static RunningApplication* runningApplicationWithProcessIdentifier(pid_t pid);
  // Brings the application to the front; false once it has terminated or
  // when it no longer runs.
  bool activateWithOptions(UInteger options);
  pid_t processIdentifier() const { return pid_; }
  // Absent when the application has none.
  const std::optional<std::string>& bundleIdentifier() const { return bundleId_; }
  const std::optional<std::string>& localizedName() const { return name_; }
  // The executable's file path; absent without one.
  const std::optional<std::string>& executablePath() const { return executable_; }
  Integer activationPolicy() const { return policy_; }
  bool isTerminated() const { return terminated_; }

 private:
  friend class Workspace;
  RunningApplication() = default;
  pid_t pid_ = 0;
  std::optional<std::string> bundleId_, name_, executable_;
  Integer policy_ = ApplicationActivationPolicyRegular;
  bool terminated_ = false;
};

class Workspace {
 public:
  static Workspace* sharedWorkspace();
  // Autoreleased snapshots.
  RunningApplication* frontmostApplication();
  std::vector<RunningApplication*> runningApplications();
  // The installed application's bundle path, or none.
  std::optional<std::string> URLForApplicationWithBundleIdentifier(const char* bundleIdentifier);
  NotificationCenter* notificationCenter();
  // Opens a web address, or a file or folder at a path with its default
  // application (workspace_open.cc): false for a path that does not exist
  // or that the system cannot open.
  bool openURL(const std::string& url);
  // Shows the files selected in the file viewer; false when one is missing.
  bool activateFileViewerSelecting(const std::vector<std::string>& paths);

 private:
  // An autoreleased snapshot of a simulated application record.
  static RunningApplication* snapshot(const void* record);
};

}  // namespace NS
