// Test controls of what other applications receive and show: the keyboard
// and mouse events posted to each process, the accessibility windows of each
// application (with numbers, titles, minimised state and refusals), the
// activations of running applications, and clicks of the simulated user on
// this process's own windows (which reach a non-activating panel's view
// without activating the application when the view accepts first mouse).
#pragma once
#include <ApplicationServices/AXUIElementAttributes.h>
#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qrb::sim::window_control {

struct PostedEvent {
  uint32_t type = 0;  // CGEventType
  int64_t keyCode = 0;
  CGPoint location{};  // global display space, top left, y down
  uint32_t button = 0;
  int64_t clickState = 0;
};
// The events posted to `pid`, in order.
std::vector<PostedEvent> PostedEvents(pid_t pid);

struct AccessibilityWindow {
  // How "AXWindowNumber" answers: a number, a text (not a number), or an
  // error (the attribute cannot be read).
  enum class NumberKind { kNumber, kText, kUnreadable };
  NumberKind numberKind = NumberKind::kNumber;
  int64_t number = 0;
  std::optional<std::string> title;  // none: "AXTitle" has no value
  bool minimized = false;
  AXError minimizeError = kAXErrorSuccess;  // what setting "AXMinimized" answers
};
struct AccessibilityApplication {
  // How "AXWindows" answers: the windows, an error, or a value that is not an array.
  enum class WindowsKind { kArray, kError, kNotArray };
  WindowsKind windowsKind = WindowsKind::kArray;
  AXError windowsError = kAXErrorCannotComplete;
  std::vector<AccessibilityWindow> windows;
};
// Replaces what the application of `pid` shows through accessibility. An
// application without an entry answers kAXErrorCannotComplete.
void SetAccessibilityApplication(pid_t pid, const AccessibilityApplication& app);
// The application's windows as they are now (minimised state included).
std::vector<AccessibilityWindow> AccessibilityWindows(pid_t pid);
// How many times "AXMinimized" was set on the application's windows.
unsigned MinimizeSets(pid_t pid);

struct Activation {
  pid_t pid;
  uint64_t options;
};
// Activations through NSRunningApplication, in order.
std::vector<Activation> Activations();

struct ClickResult {
  int64_t windowNumber = 0;  // 0: no window there
  bool delivered = false;    // the view's mouseDown ran
  bool activated = false;    // the click made this application active
};
// A click of the simulated user at a point of the screen (Cocoa screen
// coordinates: bottom left of the main display, y up) on this process's
// windows, the front-most window on the highest level taking it. Runs on the
// main thread.
ClickResult ClickScreen(CGPoint point);

// Forgets posted events, accessibility applications and activations.
void Reset();

// Internal: records kept by the event, accessibility and workspace parts.
void RecordPostedEvent(pid_t pid, const PostedEvent& event);
void RecordActivation(pid_t pid, uint64_t options);

}  // namespace qrb::sim::window_control
