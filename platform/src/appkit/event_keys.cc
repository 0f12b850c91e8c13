// Keyboard and wheel events.
#include <AppKit/NSEvent.hpp>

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
  auto* e = new Event();
  e->type_ = EventTypeScrollWheel;
  e->deltaX_ = deltaX;
  e->deltaY_ = deltaY;
  e->precise_ = precise;
  e->window_ = window;
  return e;
}

}  // namespace NS
