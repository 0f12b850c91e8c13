// Window geometry and states: frame and content rectangles, size limits,
// miniaturising, zooming, occlusion, drags and user moves.
#include <AppKit/NSGraphics.hpp>
#include <AppKit/NSWindow.hpp>
#include <sim/window_server.h>

#include <atomic>

#include "../windowserver/server_state.h"

namespace NS {

CGRect Window::frameRectForContentRect(CGRect content, UInteger styleMask) {
  const bool strip = (styleMask & WindowStyleMaskTitled) && !(styleMask & WindowStyleMaskFullSizeContentView);
  if (strip) content.size.height += titleBarHeight();
  return content;
}

CGRect Window::contentRectForFrameRect(CGRect frame) const {
  const bool strip = (styleMask_ & WindowStyleMaskTitled) && !(styleMask_ & WindowStyleMaskFullSizeContentView);
  if (strip) frame.size.height -= titleBarHeight();
  return frame;
}

void Window::setContentAspectRatio(CGSize ratio) {
  aspect_ = ratio;
  increments_ = CGSize{1, 1};
}

void Window::setResizeIncrements(CGSize increments) {
  increments_ = increments;
  aspect_ = CGSize{0, 0};
}

CGRect Window::constrainFrameRect(CGRect frame, Screen*) { return frame; }

void Window::miniaturize() {
  if (miniaturized_) return;
  miniaturized_ = true;
  if (delegate_) delegate_->windowDidMiniaturize();
}

void Window::deminiaturize() {
  if (!miniaturized_) return;
  miniaturized_ = false;
  if (delegate_) delegate_->windowDidDeminiaturize();
}

void Window::zoom() {
  Screen* s = screen();
  if (!s) s = Screen::mainScreen();
  if (!s) return;
  if (zoomed_) {
    zoomed_ = false;
    setFrame(unzoomedFrame_);
  } else {
    unzoomedFrame_ = frame_;
    zoomed_ = true;
    setFrame(s->visibleFrame());
  }
  if (delegate_) delegate_->windowDidResize();
}

void Window::setOcclusionState(UInteger state) {
  if (state == occlusion_) return;
  occlusion_ = state;
  if (delegate_) delegate_->windowDidChangeOcclusionState();
}

void Window::performWindowDrag(Event*) { drags_++; }

std::vector<uint8_t> Screen::iccProfileData() const {
  auto d = qrb::windowserver::FindDisplay(display_);
  return d ? d->spec.iccProfile : std::vector<uint8_t>();
}

CGRect Screen::convertRectToBacking(CGRect r) const {
  const double s = backingScaleFactor();
  return CGRect{{r.origin.x * s, r.origin.y * s}, {r.size.width * s, r.size.height * s}};
}

CGRect Screen::convertRectFromBacking(CGRect r) const {
  const double s = backingScaleFactor();
  if (s == 0) return r;
  return CGRect{{r.origin.x / s, r.origin.y / s}, {r.size.width / s, r.size.height / s}};
}

}  // namespace NS

namespace qrb::sim::window_server {

CGRect UserMoveWindow(NS::Window* window, CGRect frame) {
  if (NS::WindowDelegate* d = window->delegate()) d->windowWillMove();
  const CGRect constrained = window->constrainFrameRect(frame, window->screen());
  const bool resized = constrained.size.width != window->frame().size.width ||
                       constrained.size.height != window->frame().size.height;
  window->setFrame(constrained);
  if (NS::WindowDelegate* d = window->delegate()) {
    if (resized) d->windowDidResize();
    d->windowDidMove();
  }
  return constrained;
}

}  // namespace qrb::sim::window_server

namespace {
std::atomic<int> gUpdatesDisabled{0};
}

// The first disable freezes what the displays show; the last enable shows
// the windows as they are again.
void NSDisableScreenUpdates() {
  if (gUpdatesDisabled++ == 0) qrb::windowserver::FreezeDisplays();
}
void NSEnableScreenUpdates() {
  int now = gUpdatesDisabled.load();
  while (now > 0 && !gUpdatesDisabled.compare_exchange_weak(now, now - 1)) {
  }
  if (now == 1) qrb::windowserver::ThawDisplays();
}

int qrb::sim::window_server::ScreenUpdatesDisabled() { return gUpdatesDisabled; }
