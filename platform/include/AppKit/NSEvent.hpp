// Mouse events the simulated window server delivers to views.
#pragma once
#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace NS {

class Window;

enum EventType : UInteger {
  EventTypeLeftMouseDown = 1,
  EventTypeLeftMouseUp = 2,
  EventTypeMouseMoved = 5,
  EventTypeKeyDown = 10,
  EventTypeKeyUp = 11,
  EventTypeFlagsChanged = 12,
  EventTypeScrollWheel = 22,
};

enum EventModifierFlags : UInteger {
  EventModifierFlagCapsLock = 1 << 16,
  EventModifierFlagShift = 1 << 17,
  EventModifierFlagControl = 1 << 18,
  EventModifierFlagOption = 1 << 19,
  EventModifierFlagCommand = 1 << 20,
};


enum EventMask : uint64_t {
  EventMaskLeftMouseDown = 1ull << EventTypeLeftMouseDown,
  EventMaskLeftMouseUp = 1ull << EventTypeLeftMouseUp,
  EventMaskMouseMoved = 1ull << EventTypeMouseMoved,
  EventMaskKeyDown = 1ull << EventTypeKeyDown,
  EventMaskKeyUp = 1ull << EventTypeKeyUp,
};

class Event : public Referencing<Event> {
 public:
  // Local monitors (event_monitors.cc): the application's event loop offers
  // every event it takes to the monitors whose mask holds its type, in the
  // order they were added; a monitor answers the event to go on with, or
  // null to drop it. The token is owned by the system until removeMonitor.
  static Object* addLocalMonitorForEventsMatchingMask(uint64_t mask, std::function<Event*(Event*)> handler);
  static void removeMonitor(Object* monitor);

  // A new event (one reference for the caller) at a point of the window's
  // base coordinates (origin at the bottom left).
  static Event* mouseEvent(EventType type, CGPoint locationInWindow, Window* window, Integer clickCount);
  EventType type() const { return type_; }
  CGPoint locationInWindow() const { return location_; }
  Window* window() const { return window_; }
  Integer clickCount() const { return clicks_; }

  // Keyboard and wheel events (event_keys.cc).
  static Event* keyEvent(EventType type, UInteger modifierFlags, const std::string& characters,
                         const std::string& charactersIgnoringModifiers, bool isARepeat, uint16_t keyCode);
  static Event* scrollEvent(double deltaX, double deltaY, bool precise, Window* window);
  UInteger modifierFlags() const { return modifiers_; }
  const std::string& characters() const { return characters_; }
  const std::string& charactersIgnoringModifiers() const { return ignoring_; }
  bool isARepeat() const { return repeat_; }
  uint16_t keyCode() const { return keyCode_; }
  bool hasPreciseScrollingDeltas() const { return precise_; }
  double scrollingDeltaX() const { return deltaX_; }
  double scrollingDeltaY() const { return deltaY_; }

 private:
  Event() = default;
  EventType type_ = EventTypeLeftMouseDown;
  CGPoint location_{};
  Window* window_ = nullptr;  // not retained: valid while the event is handled
  Integer clicks_ = 0;
  UInteger modifiers_ = 0;
  std::string characters_, ignoring_;
  bool repeat_ = false;
  uint16_t keyCode_ = 0;
  bool precise_ = false;
  double deltaX_ = 0, deltaY_ = 0;
};

}  // namespace NS
