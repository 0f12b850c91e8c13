// Mouse events, window coordinate conversion and window backgrounds.
#include <AppKit/NSCursor.hpp>
#include <AppKit/NSEvent.hpp>
#include <AppKit/NSWindow.hpp>
#include <sim/appkit.h>

#include <atomic>

namespace {
std::atomic<double> mouseX{0}, mouseY{0};
std::atomic<bool> cursorHidden{false};
}

namespace NS {

void Cursor::setHiddenUntilMouseMoves(bool hidden) { cursorHidden = hidden; }
bool Cursor::hiddenUntilMouseMoves() { return cursorHidden; }

}  // namespace NS

namespace qrb::sim::appkit {

void SetMouseLocation(CGPoint location) {
  if (location.x != mouseX || location.y != mouseY) cursorHidden = false;
  mouseX = location.x;
  mouseY = location.y;
}

}  // namespace qrb::sim::appkit

namespace NS {

Event* Event::mouseEvent(EventType type, CGPoint locationInWindow, Window* window, Integer clickCount) {
  auto* e = new Event();
  e->type_ = type;
  e->location_ = locationInWindow;
  e->window_ = window;
  e->clicks_ = clickCount;
  return e;
}

CGRect Window::convertRectToScreen(CGRect rect) const {
  rect.origin.x += frame_.origin.x;
  rect.origin.y += frame_.origin.y;
  return rect;
}

CGPoint Window::mouseLocationOutsideOfEventStream() const {
  return convertPointFromScreen(CGPoint{mouseX.load(), mouseY.load()});
}

CGPoint Window::convertPointFromScreen(CGPoint point) const {
  return CGPoint{point.x - frame_.origin.x, point.y - frame_.origin.y};
}

void Window::setBackgroundColor(CGColorRef color) {
  if (color) CGColorRetain(color);
  if (background_) CGColorRelease(background_);
  background_ = color;
}

}  // namespace NS
