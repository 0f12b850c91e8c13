// The per-window state of the studio window, attached to its window through
// the object association so that it lives exactly as long as the window.
// Touched on the main thread only.
#pragma once
#include <AppKit/NSPanel.hpp>
#include <CoreGraphics/CGGeometry.h>

#include <atomic>
#include <string>

namespace studio_window {

class QRBStudioWindowState : public NS::Referencing<QRBStudioWindowState> {
 public:
  static QRBStudioWindowState* create() { return new QRBStudioWindowState; }

  std::atomic<bool> expanded{false};  // the window has its screen's frame
  std::atomic<bool> busy{false};      // a transition is under way
  CGRect normalFrame = CGRectZero;    // saved by the last expand
  NS::UInteger normalStyle = 0;
  NS::UInteger presentation = 0;  // the application's options before the expand
  std::atomic<bool> movable{false};
  std::atomic<bool> guarded{false};
  NS::Integer priorLevel = 0;        // saved when the guard went up
  NS::UInteger priorBehavior = 0;
  std::string beforeReveal, afterReveal;  // window frame texts around the last reveal

  NS::Panel* animationWindow() const { return animationWindow_; }
  void setAnimationWindow(NS::Panel* panel);

 private:
  QRBStudioWindowState() = default;
  ~QRBStudioWindowState() override { setAnimationWindow(nullptr); }
  NS::Panel* animationWindow_ = nullptr;  // strong
};

// The window's state, created with its initial values on first use.
QRBStudioWindowState* State(NS::Window* window);

}  // namespace studio_window
