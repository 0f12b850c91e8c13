#include "studio_window_state.h"

#include <objc/runtime.h>

namespace studio_window {
namespace {
// The association key: the address of this byte.
const char kStateKey = 0;
}  // namespace

void QRBStudioWindowState::setAnimationWindow(NS::Panel* panel) {
  if (panel) panel->retain();
  if (animationWindow_) animationWindow_->release();
  animationWindow_ = panel;
}

QRBStudioWindowState* State(NS::Window* window) {
  if (auto* state = static_cast<QRBStudioWindowState*>(objc_getAssociatedObject(window, &kStateKey))) return state;
  QRBStudioWindowState* state = QRBStudioWindowState::create();
  objc_setAssociatedObject(window, &kStateKey, state, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
  state->release();
  return state;
}

}  // namespace studio_window
