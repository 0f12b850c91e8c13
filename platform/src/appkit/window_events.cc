// Mouse events, window coordinate conversion and window backgrounds.
#include <AppKit/NSCursor.hpp>
#include <AppKit/NSEvent.hpp>
#include <AppKit/NSView.hpp>
#include <AppKit/NSWindow.hpp>
#include <sim/appkit.h>
#include <sim/events.h>

#include <atomic>

namespace {
std::atomic<bool> cursorHidden{false};
}

namespace NS {

void Cursor::setHiddenUntilMouseMoves(bool hidden) { cursorHidden = hidden; }
bool Cursor::hiddenUntilMouseMoves() { return cursorHidden; }

}  // namespace NS

namespace qrb::sim::appkit {

// One pointer for the whole simulation: the events module keeps it.
void SetMouseLocation(CGPoint location) { qrb::sim::events::SetMouseLocation(location); }

}  // namespace qrb::sim::appkit

namespace NS {

Event* Event::mouseEvent(EventType type, CGPoint locationInWindow, Window* window, Integer clickCount) {
  const Integer button = type == EventTypeRightMouseDown || type == EventTypeRightMouseUp ? 1
                         : type == EventTypeOtherMouseDown || type == EventTypeOtherMouseUp ? 2
                                                                                             : 0;
  return mouseEvent(type, locationInWindow, window, clickCount, button, 0);
}

Event* Event::mouseEvent(EventType type, CGPoint locationInWindow, Window* window, Integer clickCount,
                         Integer buttonNumber, UInteger modifierFlags) {
  auto* e = new Event();
  e->type_ = type;
  e->location_ = locationInWindow;
  e->window_ = window;
  e->clicks_ = clickCount;
  e->button_ = buttonNumber;
  e->modifiers_ = modifierFlags;
  return e;
}

// The view under the event's point takes pointer, wheel and gesture events.
void DeliverPointerEvent(Event* event) {
  Window* w = event->window();
  if (!w || !w->contentView()) return;
  View* v = w->contentView()->hitTest(event->locationInWindow());
  if (!v) return;
  switch (event->type()) {
    case EventTypeLeftMouseDown: v->mouseDown(event); break;
    case EventTypeLeftMouseUp: v->mouseUp(event); break;
    case EventTypeRightMouseDown: v->rightMouseDown(event); break;
    case EventTypeRightMouseUp: v->rightMouseUp(event); break;
    case EventTypeOtherMouseDown: v->otherMouseDown(event); break;
    case EventTypeOtherMouseUp: v->otherMouseUp(event); break;
    case EventTypeLeftMouseDragged: v->mouseDragged(event); break;
    case EventTypeMouseMoved: v->mouseMoved(event); break;
    case EventTypeMouseEntered: v->mouseEntered(event); break;
    case EventTypeMouseExited: v->mouseExited(event); break;
    case EventTypeScrollWheel: v->scrollWheel(event); break;
    case EventTypeMagnify: v->magnifyWithEvent(event); break;
    default: break;
  }
}

CGRect Window::convertRectToScreen(CGRect rect) const {
  rect.origin.x += frame_.origin.x;
  rect.origin.y += frame_.origin.y;
  return rect;
}

CGPoint Window::mouseLocationOutsideOfEventStream() const {
  return convertPointFromScreen(Event::mouseLocation());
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
