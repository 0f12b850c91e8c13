// Mouse events the simulated window server delivers to views.
#pragma once
#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.hpp>

namespace NS {

class Window;

enum EventType : UInteger {
  EventTypeLeftMouseDown = 1,
  EventTypeLeftMouseUp = 2,
  EventTypeMouseMoved = 5,
};

class Event : public Referencing<Event> {
 public:
  // A new event (one reference for the caller) at a point of the window's
  // base coordinates (origin at the bottom left).
  static Event* mouseEvent(EventType type, CGPoint locationInWindow, Window* window, Integer clickCount);
  EventType type() const { return type_; }
  CGPoint locationInWindow() const { return location_; }
  Window* window() const { return window_; }
  Integer clickCount() const { return clicks_; }

 private:
  Event() = default;
  EventType type_ = EventTypeLeftMouseDown;
  CGPoint location_{};
  Window* window_ = nullptr;  // not retained: valid while the event is handled
  Integer clicks_ = 0;
};

}  // namespace NS
