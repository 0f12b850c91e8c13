// The click-catching overlay: a transparent, non-activating panel laid over
// a rectangle of the host's view; a click on it is posted, 10 ms later, as a
// left click at the same relative position of the target window.
#pragma once
#include <AppKit/NSPanel.hpp>
#include <AppKit/NSWeakWindow.hpp>
#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <string>

namespace qrb::app_tap {

class ControlOverlayView : public NS::View {
 public:
  // One reference for the caller; `className` is the build's class name.
  static ControlOverlayView* create(CGRect frame, const char* className);
  const char* className() const override { return className_; }
  bool isOpaque() const override { return false; }
  bool acceptsFirstMouse(NS::Event*) override { return true; }
  void drawRect(CGRect) override {}
  void mouseDown(NS::Event* event) override;

  int32_t targetPID() const { return targetPID_; }
  void setTargetPID(int32_t pid) { targetPID_ = pid; }
  uint32_t targetWindowID() const { return targetWindowID_; }
  void setTargetWindowID(uint32_t id) { targetWindowID_ = id; }
  NS::Window* passthroughWindow() const { return passthrough_.get(); }
  void setPassthroughWindow(NS::Window* window) { passthrough_ = NS::WeakWindow(window); }

 private:
  ControlOverlayView(CGRect frame, const char* className) : View(frame), className_(className) {}
  void PostClick(CGPoint point);

  const char* className_;
  int32_t targetPID_ = 0;
  uint32_t targetWindowID_ = 0;
  NS::WeakWindow passthrough_;
};

struct OverlayRect {
  double x = 0, y = 0, width = 0, height = 0;
};

// At most one overlay per plug-in; used on the main thread only.
class ControlOverlay {
 public:
  explicit ControlOverlay(const char* viewClassName) : className_(viewClassName) {}
  // False, changing nothing, without a live host view in a window, a pid
  // above 0 or a window number.
  bool Begin(const void* hostViewHandle, int32_t pid, uint32_t windowId, OverlayRect rect);
  void End();
  NS::Panel* panel() const { return panel_; }

 private:
  void Discard();
  const char* className_;
  NS::Panel* panel_ = nullptr;
  ControlOverlayView* view_ = nullptr;
};

}  // namespace qrb::app_tap
