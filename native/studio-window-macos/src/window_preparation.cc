#include "window_preparation.h"

#include <Foundation/NSGeometry.hpp>

#include <cmath>

#include "studio_window_state.h"

namespace studio_window {
namespace {

constexpr double kEdgeTolerance = 0.5;
constexpr NS::Integer kGuardLevel = NS::ScreenSaverWindowLevel;
constexpr NS::UInteger kGuardClear =
    NS::WindowCollectionBehaviorFullScreenPrimary | NS::WindowCollectionBehaviorFullScreenAuxiliary;
constexpr NS::UInteger kGuardSet = NS::WindowCollectionBehaviorCanJoinAllSpaces |
                                   NS::WindowCollectionBehaviorStationary |
                                   NS::WindowCollectionBehaviorFullScreenAuxiliary;

}  // namespace

std::optional<CameraCutout> OperatorCameraCutout(NS::Window* window) {
  NS::Screen* screen = window->screen();
  if (!screen) return std::nullopt;
  const CGRect w = window->frame(), s = screen->frame();
  if (std::fabs((w.origin.y + w.size.height) - (s.origin.y + s.size.height)) > kEdgeTolerance) return std::nullopt;
  const double inset = screen->safeAreaInsets().top;
  const CGRect left = screen->auxiliaryTopLeftArea(), right = screen->auxiliaryTopRightArea();
  if (inset <= 0 || CGRectIsEmpty(left) || CGRectIsEmpty(right)) return std::nullopt;
  const double start = left.origin.x + left.size.width, end = right.origin.x;
  if (!(end > start && start >= w.origin.x && end <= w.origin.x + w.size.width)) return std::nullopt;
  return CameraCutout{.left = start - w.origin.x, .width = end - start, .depth = inset};
}

GuardAnswer GuardPreparation(NS::Window* window, bool guarded) {
  QRBStudioWindowState* state = State(window);
  if (guarded && !state->guarded) {
    state->priorLevel = window->level();
    state->priorBehavior = window->collectionBehavior();
    state->guarded = true;
    window->setCollectionBehavior((state->priorBehavior & ~kGuardClear) | kGuardSet);
    window->setLevel(kGuardLevel);
  } else if (!guarded && state->guarded) {
    window->setLevel(state->priorLevel);
    window->setCollectionBehavior(state->priorBehavior);
    state->guarded = false;
  }
  return GuardAnswer{.guarded = state->guarded, .level = window->level(), .behavior = window->collectionBehavior()};
}

InspectReport Inspect(NS::Window* window) {
  QRBStudioWindowState* state = State(window);
  NS::Panel* panel = state->animationWindow();
  return InspectReport{
      .beforeReveal = state->beforeReveal,
      .afterReveal = state->afterReveal,
      .normalFrame = NS::StringFromRect(state->normalFrame),
      .actualFrame = NS::StringFromRect(window->frame()),
      .expanded = state->expanded,
      .busy = state->busy,
      .guarded = state->guarded,
      .level = window->level(),
      .behavior = window->collectionBehavior(),
      .animationFrame = panel ? std::optional<CGRect>(panel->frame()) : std::nullopt,
  };
}

}  // namespace studio_window
