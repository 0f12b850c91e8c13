// Clicks of the simulated user on this process's windows.
#include <AppKit/NSApplication.hpp>
#include <AppKit/NSEvent.hpp>
#include <AppKit/NSWindow.hpp>
#include <sim/appkit.h>
#include <sim/window_control.h>

#include <algorithm>

namespace qrb::sim::window_control {

namespace {

bool Contains(CGRect r, CGPoint p) {
  return p.x >= r.origin.x && p.y >= r.origin.y && p.x < r.origin.x + r.size.width && p.y < r.origin.y + r.size.height;
}

// The front-most visible window under the point that takes mouse events:
// higher levels first, then the later (front) windows of a level.
NS::Window* WindowAt(CGPoint point) {
  NS::Window* best = nullptr;
  for (NS::Window* w : NS::Window::windows()) {
    if (!w->isVisible() || w->ignoresMouseEvents() || !w->contentView()) continue;
    if (!Contains(w->frame(), point)) continue;
    if (!best || w->level() >= best->level()) best = w;
  }
  return best;
}

}  // namespace

ClickResult ClickScreen(CGPoint point) {
  ClickResult result;
  NS::Window* window = WindowAt(point);
  if (!window) return result;
  window->retain();
  result.windowNumber = window->windowNumber();
  const CGPoint inWindow = window->convertPointFromScreen(point);
  NS::View* hit = window->contentView()->hitTest(inWindow);
  const bool active = NS::Application::sharedApplication()->isActive();
  const bool nonActivating = (window->styleMask() & NS::WindowStyleMaskNonactivatingPanel) != 0;
  if (hit) {
    hit->retain();
    NS::Event* down = NS::Event::mouseEvent(NS::EventTypeLeftMouseDown, inWindow, window, 1);
    result.delivered = active || hit->acceptsFirstMouse(down);
    if (result.delivered) hit->mouseDown(down);
    down->release();
    hit->release();
  }
  if (!active && !nonActivating) {
    appkit::SetApplicationActive(true);
    result.activated = true;
  }
  window->release();
  return result;
}

}  // namespace qrb::sim::window_control
