#include "control_overlay.h"

#include <AppKit/NSEvent.hpp>
#include <CoreGraphics/CGEventPost.h>
#include <dispatch/dispatch.h>

#include <cstdio>

#include "window_control.h"
#include "window_inventory.h"

namespace qrb::app_tap {

ControlOverlayView* ControlOverlayView::create(CGRect frame, const char* className) {
  return new ControlOverlayView(frame, className);
}

void ControlOverlayView::mouseDown(NS::Event* event) {
  const CGRect b = bounds();
  if (targetPID_ <= 0 || targetWindowID_ == 0 || !(b.size.width > 0) || !(b.size.height > 0)) return;
  const CGPoint p = convertPointFromView(event->locationInWindow(), nullptr);
  const double fx = ClampFraction(p.x / b.size.width);
  const double fy = ClampFraction(1 - p.y / b.size.height);
  SingleWindowEntry entry(targetWindowID_);
  if (!entry.get()) return;
  const std::optional<CGRect> target = EntryBounds(entry.get());
  if (!target) return;
  const CGPoint screen{target->origin.x + fx * target->size.width, target->origin.y + fy * target->size.height};
  std::fprintf(stderr, "[PPTX NATIVE CONTROL CLICK] pid=%d window=%u x=%.4f y=%.4f screenX=%.1f screenY=%.1f\n",
               targetPID_, targetWindowID_, fx, fy, screen.x, screen.y);
  retain();
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 10000000), dispatch_get_main_queue(), [this, screen] {
    PostClick(screen);
    release();
  });
}

void ControlOverlayView::PostClick(CGPoint point) {
  CGEventRef down = CGEventCreateMouseEvent(nullptr, kCGEventLeftMouseDown, point, kCGMouseButtonLeft);
  CGEventRef up = CGEventCreateMouseEvent(nullptr, kCGEventLeftMouseUp, point, kCGMouseButtonLeft);
  if (down && up) {
    CGEventSetIntegerValueField(down, kCGMouseEventClickState, 1);
    CGEventSetIntegerValueField(up, kCGMouseEventClickState, 1);
    CGEventPostToPid(targetPID_, down);
    CGEventPostToPid(targetPID_, up);
    std::fprintf(stderr, "[PPTX NATIVE CONTROL POSTED] pid=%d window=%u\n", targetPID_, targetWindowID_);
  }
  if (down) CFRelease(down);
  if (up) CFRelease(up);
}

bool ControlOverlay::Begin(const void* hostViewHandle, int32_t pid, uint32_t windowId, OverlayRect rect) {
  NS::View* host = NS::View::fromHandle(hostViewHandle);
  if (!host || !host->window() || pid <= 0 || windowId == 0) return false;
  const double w = std::max(1.0, rect.width), h = std::max(1.0, rect.height);
  const CGRect inView{{rect.x, host->bounds().size.height - rect.y - h}, {w, h}};
  const CGRect onScreen = host->window()->convertRectToScreen(host->convertRectToView(inView, nullptr));
  if (panel_) panel_->orderOut();
  NS::Panel* panel = NS::Panel::create(onScreen, NS::WindowStyleMaskNonactivatingPanel, NS::BackingStoreBuffered, false);
  Discard();
  panel_ = panel;
  panel_->setBackgroundColor(CGColorGetConstantColor(kCGColorClear));
  panel_->setOpaque(false);
  panel_->setHasShadow(false);
  panel_->setHidesOnDeactivate(false);
  panel_->setLevel(1001);
  panel_->setCollectionBehavior(NS::WindowCollectionBehaviorCanJoinAllSpaces |
                                NS::WindowCollectionBehaviorFullScreenAuxiliary);
  panel_->setReleasedWhenClosed(false);
  view_ = ControlOverlayView::create(CGRect{{0, 0}, {w, h}}, className_);
  view_->setTargetPID(pid);
  view_->setTargetWindowID(windowId);
  view_->setPassthroughWindow(host->window());
  view_->setAutoresizingMask(NS::ViewWidthSizable | NS::ViewHeightSizable);
  panel_->setContentView(view_);
  panel_->orderFront();
  return true;
}

void ControlOverlay::Discard() {
  // A released panel leaves the window server, as its last reference would.
  if (panel_) {
    panel_->orderOut();
    panel_->close();
    panel_->release();
  }
  if (view_) view_->release();
  panel_ = nullptr;
  view_ = nullptr;
}

void ControlOverlay::End() {
  if (view_) {
    view_->setTargetPID(0);
    view_->setTargetWindowID(0);
    view_->setPassthroughWindow(nullptr);
  }
  Discard();
}

}  // namespace qrb::app_tap
