// The operator's preparation of the studio window: where the camera housing
// cuts into the window's top edge, the guard that raises the window above
// everything on every space, and the diagnostic report of its state.
#pragma once
#include <AppKit/NSWindow.hpp>

#include <optional>
#include <string>

namespace studio_window {

struct CameraCutout {
  double left, width, depth;  // points, from the window's left edge
};
// None when the window is on no screen, does not reach the screen's top
// edge (0.5 point tolerance) or the housing is not inside the window.
std::optional<CameraCutout> OperatorCameraCutout(NS::Window* window);

struct GuardAnswer {
  bool guarded;
  NS::Integer level;
  NS::UInteger behavior;
};
GuardAnswer GuardPreparation(NS::Window* window, bool guarded);

struct InspectReport {
  std::string beforeReveal, afterReveal, normalFrame, actualFrame;
  bool expanded, busy, guarded;
  NS::Integer level;
  NS::UInteger behavior;
  std::optional<CGRect> animationFrame;  // while a snapshot panel exists
};
InspectReport Inspect(NS::Window* window);

}  // namespace studio_window
