// Test controls of the keyboard layout.
#pragma once
#include <cstdint>
#include <string>

namespace qrb::sim::keyboard_layout {

// The text (UTF-8) the layout shows for a key with a modifier state
// ((event modifier flags >> 16) & 0xff); empty removes it.
void SetDisplayText(uint16_t keyCode, uint32_t modifierState, const std::string& text);
// The text (UTF-8) a key types under a modifier state (as above); empty
// removes it.
void SetCharacters(uint16_t keyCode, uint32_t modifierState, const std::string& text);
// Makes the key a dead key under that state: it types nothing, and the next
// key's text composes with `accent`.
void SetDeadKey(uint16_t keyCode, uint32_t modifierState, const std::string& accent);
// What a dead key's accent followed by `text` composes to.
void SetComposition(const std::string& accent, const std::string& text, const std::string& composed);

// What the layout types (internal, for the event simulation).
struct Typed {
  std::string text;
  bool dead = false;  // text is the accent of a dead key
};
Typed TypedText(uint16_t keyCode, uint32_t modifierState);
// The composition, or none when the layout has none.
std::string Composition(const std::string& accent, const std::string& text);

// No key shows or types anything.
void Reset();

}  // namespace qrb::sim::keyboard_layout
