// Control of another application's windows: un-minimising one window
// through Accessibility (two build variants), arrow keys, activation and
// clicks at a point of a window given as fractions of its size.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app_tap.h"

namespace qrb::app_tap {

// One Accessibility window of the target application.
struct CaptureWindowCandidate {
  int32_t windowNumber = 0;
  std::string title;
};

struct KeepVisibleResult {
  bool found = false;  // a window was chosen; else see `reason`
  bool ok = false;
  int32_t pid = 0;
  uint32_t windowId = 0;
  int32_t minimizedStatus = 0;
  std::string reason;  // empty with found false: no process could be named
};

KeepVisibleResult KeepWindowVisible(Build build, uint32_t windowId, int32_t expectedPid, const std::string& title);
// "next" is the right arrow, "previous" the left arrow.
bool PostKey(int32_t pid, const std::string& direction);
bool ActivateApplication(int32_t pid);
// x and y: fractions of the window's width and height from its top left,
// clamped to 0..1 (a value that is not a number counts as 1).
bool PostMouseClick(int32_t pid, uint32_t windowId, double x, double y);

// The fraction clamped as above.
double ClampFraction(double v);

}  // namespace qrb::app_tap
