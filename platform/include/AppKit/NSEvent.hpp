// Mouse, keyboard, wheel and gesture events the simulated window server
// delivers to views, and the pointer and modifier keys as they are now.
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
  EventTypeRightMouseDown = 3,
  EventTypeRightMouseUp = 4,
  EventTypeMouseMoved = 5,
  EventTypeLeftMouseDragged = 6,
  EventTypeMouseEntered = 8,
  EventTypeMouseExited = 9,
  EventTypeKeyDown = 10,
  EventTypeKeyUp = 11,
  EventTypeFlagsChanged = 12,
  EventTypeScrollWheel = 22,
  EventTypeOtherMouseDown = 25,
  EventTypeOtherMouseUp = 26,
  EventTypeMagnify = 30,
};

// The phase of a gesture or of a precise scroll.
enum EventPhase : UInteger {
  EventPhaseNone = 0,
  EventPhaseBegan = 1,
  EventPhaseChanged = 4,
  EventPhaseEnded = 8,
  EventPhaseCancelled = 16,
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
  // A button (0 left, 1 right, 2 and up the others) with modifier keys.
  static Event* mouseEvent(EventType type, CGPoint locationInWindow, Window* window, Integer clickCount,
                           Integer buttonNumber, UInteger modifierFlags);
  EventType type() const { return type_; }
  CGPoint locationInWindow() const { return location_; }
  Window* window() const { return window_; }
  Integer clickCount() const { return clicks_; }

  // Keyboard and wheel events (event_keys.cc).
  static Event* keyEvent(EventType type, UInteger modifierFlags, const std::string& characters,
                         const std::string& charactersIgnoringModifiers, bool isARepeat, uint16_t keyCode);
  static Event* scrollEvent(double deltaX, double deltaY, bool precise, Window* window);
  // A wheel event with its scrolling deltas (points for precise devices,
  // lines otherwise) and its plain deltas, apart.
  static Event* scrollEvent(double scrollingDeltaX, double scrollingDeltaY, double deltaX, double deltaY,
                            bool precise, UInteger modifierFlags, CGPoint locationInWindow, Window* window);
  // A pinch gesture adding `magnification` to the scale.
  static Event* magnifyEvent(double magnification, EventPhase phase, CGPoint locationInWindow, Window* window);
  UInteger modifierFlags() const { return modifiers_; }
  const std::string& characters() const { return characters_; }
  const std::string& charactersIgnoringModifiers() const { return ignoring_; }
  bool isARepeat() const { return repeat_; }
  uint16_t keyCode() const { return keyCode_; }
  bool hasPreciseScrollingDeltas() const { return precise_; }
  double scrollingDeltaX() const { return deltaX_; }
  double scrollingDeltaY() const { return deltaY_; }
  double deltaX() const { return plainX_; }
  double deltaY() const { return plainY_; }
  Integer buttonNumber() const { return button_; }
  double magnification() const { return magnification_; }
  EventPhase phase() const { return phase_; }

  // The pointer in screen coordinates (bottom left of the main display,
  // y up) and the modifier keys held, as the window server has them now
  // (sim/events.h sets them).
  static CGPoint mouseLocation();
  static UInteger currentModifierFlags();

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
  double plainX_ = 0, plainY_ = 0;
  Integer button_ = 0;
  double magnification_ = 0;
  EventPhase phase_ = EventPhaseNone;
};

}  // namespace NS
