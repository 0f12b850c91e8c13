// Keyboard, wheel and gesture events, and the keyboard and pointer state
// the window server keeps.
#include <AppKit/NSCursor.hpp>
#include <AppKit/NSEvent.hpp>
#include <sim/events.h>
#include <sim/keyboard_layout.h>

#include <mutex>
#include <string>
#include <utility>

namespace {

struct InputState {
  std::mutex mutex;
  CGPoint mouse{};
  NS::UInteger modifiers = 0;
  std::string pendingAccent;  // a dead key waiting for the next key
};

InputState& State() {
  static auto* s = new InputState;
  return *s;
}

constexpr uint32_t kShiftState = (NS::EventModifierFlagShift >> 16) & 0xff;

uint32_t ModifierState(NS::UInteger flags) { return uint32_t(flags >> 16) & 0xff; }

}  // namespace

namespace NS {

Event* Event::keyEvent(EventType type, UInteger modifierFlags, const std::string& characters,
                       const std::string& charactersIgnoringModifiers, bool isARepeat, uint16_t keyCode) {
  auto* e = new Event();
  e->type_ = type;
  e->modifiers_ = modifierFlags;
  e->characters_ = characters;
  e->ignoring_ = charactersIgnoringModifiers;
  e->repeat_ = isARepeat;
  e->keyCode_ = keyCode;
  return e;
}

Event* Event::scrollEvent(double deltaX, double deltaY, bool precise, Window* window) {
  return scrollEvent(deltaX, deltaY, deltaX, deltaY, precise, 0, CGPoint{}, window);
}

Event* Event::scrollEvent(double scrollingDeltaX, double scrollingDeltaY, double deltaX, double deltaY, bool precise,
                          UInteger modifierFlags, CGPoint locationInWindow, Window* window) {
  auto* e = new Event();
  e->type_ = EventTypeScrollWheel;
  e->location_ = locationInWindow;
  e->deltaX_ = scrollingDeltaX;
  e->deltaY_ = scrollingDeltaY;
  e->plainX_ = deltaX;
  e->plainY_ = deltaY;
  e->precise_ = precise;
  e->modifiers_ = modifierFlags;
  e->window_ = window;
  return e;
}

Event* Event::magnifyEvent(double magnification, EventPhase phase, CGPoint locationInWindow, Window* window) {
  auto* e = new Event();
  e->type_ = EventTypeMagnify;
  e->location_ = locationInWindow;
  e->magnification_ = magnification;
  e->phase_ = phase;
  e->window_ = window;
  return e;
}

CGPoint Event::mouseLocation() {
  std::lock_guard lock(State().mutex);
  return State().mouse;
}

UInteger Event::currentModifierFlags() {
  std::lock_guard lock(State().mutex);
  return State().modifiers;
}

}  // namespace NS

namespace qrb::sim::events {

// A move shows a cursor hidden until the mouse moves.
void SetMouseLocation(CGPoint location) {
  bool moved;
  {
    std::lock_guard lock(State().mutex);
    moved = location.x != State().mouse.x || location.y != State().mouse.y;
    State().mouse = location;
  }
  if (moved) NS::Cursor::setHiddenUntilMouseMoves(false);
}

void SetModifierFlags(NS::UInteger flags) {
  std::lock_guard lock(State().mutex);
  State().modifiers = flags;
}

namespace {

// The characters a key press types, with a pending dead key applied.
std::string Typed(bool down, const keyboard_layout::Typed& typed) {
  std::lock_guard lock(State().mutex);
  if (!down) return typed.dead ? "" : typed.text;
  if (typed.dead) {
    State().pendingAccent = typed.text;
    return "";
  }
  if (State().pendingAccent.empty() || typed.text.empty()) return typed.text;
  const std::string accent = std::exchange(State().pendingAccent, std::string());
  const std::string composed = keyboard_layout::Composition(accent, typed.text);
  return composed.empty() ? accent + typed.text : composed;
}

}  // namespace

NS::Event* KeyEvent(NS::EventType type, uint16_t keyCode, NS::UInteger flags, bool isARepeat) {
  const keyboard_layout::Typed withModifiers = keyboard_layout::TypedText(keyCode, ModifierState(flags));
  const keyboard_layout::Typed plain = keyboard_layout::TypedText(keyCode, ModifierState(flags) & kShiftState);
  const bool down = type == NS::EventTypeKeyDown;
  const std::string characters = isARepeat ? (withModifiers.dead ? "" : withModifiers.text)
                                           : Typed(down, withModifiers);
  const std::string ignoring = plain.dead ? "" : plain.text;
  return NS::Event::keyEvent(type, flags, characters, ignoring, isARepeat, keyCode);
}

void Reset() {
  std::lock_guard lock(State().mutex);
  State().mouse = CGPoint{};
  State().modifiers = 0;
  State().pendingAccent.clear();
}

}  // namespace qrb::sim::events
