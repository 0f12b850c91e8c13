// The pointer moving over the windows' tracking areas, and drops.
#include <AppKit/NSEvent.hpp>
#include <AppKit/NSView.hpp>
#include <AppKit/NSWindow.hpp>
#include <sim/events.h>

#include <vector>

namespace {

bool Inside(CGRect r, CGPoint p) {
  return p.x >= r.origin.x && p.y >= r.origin.y && p.x < r.origin.x + r.size.width &&
         p.y < r.origin.y + r.size.height;
}

void Deliver(NS::View* owner, NS::EventType type, CGPoint inWindow, NS::Window* window) {
  NS::Event* e = NS::Event::mouseEvent(type, inWindow, window, 0, 0, NS::Event::currentModifierFlags());
  switch (type) {
    case NS::EventTypeMouseEntered: owner->mouseEntered(e); break;
    case NS::EventTypeMouseExited: owner->mouseExited(e); break;
    case NS::EventTypeLeftMouseDragged: owner->mouseDragged(e); break;
    default: owner->mouseMoved(e); break;
  }
  e->release();
}

// One view's areas and then its subviews'.
void Track(NS::View* view, NS::Window* window, CGPoint inWindow, bool dragging) {
  const std::vector<NS::TrackingArea*> areas = view->trackingAreas();
  for (NS::TrackingArea* a : areas) {
    const CGRect rect = view->convertRectToView(a->rect(), nullptr);
    const bool inside = !view->isHiddenOrHasHiddenAncestor() && Inside(rect, inWindow);
    const bool was = a->pointerInside();
    a->setPointerInside(inside);
    if (dragging && !(a->options() & NS::TrackingEnabledDuringMouseDrag)) continue;
    if (inside != was && (a->options() & NS::TrackingMouseEnteredAndExited))
      Deliver(a->owner(), inside ? NS::EventTypeMouseEntered : NS::EventTypeMouseExited, inWindow, window);
    if (inside && (a->options() & NS::TrackingMouseMoved))
      Deliver(a->owner(), dragging ? NS::EventTypeLeftMouseDragged : NS::EventTypeMouseMoved, inWindow, window);
  }
  const std::vector<NS::View*> subviews = view->subviews();
  for (NS::View* v : subviews) Track(v, window, inWindow, dragging);
}

}  // namespace

namespace qrb::sim::events {

void MovePointer(CGPoint location, bool dragging) {
  SetMouseLocation(location);
  for (NS::Window* w : NS::Window::windows())
    if (w->isVisible() && w->contentView()) Track(w->contentView(), w, w->convertPointFromScreen(location), dragging);
}

bool Drop(CGPoint location, const NS::DraggingInfo& info) {
  for (NS::Window* w : NS::Window::windows()) {
    if (!w->isVisible() || !w->contentView()) continue;
    NS::View* v = w->contentView()->hitTest(w->convertPointFromScreen(location));
    if (!v) continue;
    return v->draggingEntered(info) != NS::DragOperationNone && v->performDragOperation(info);
  }
  return false;
}

}  // namespace qrb::sim::events
