// Test controls of the keyboard layout.
#pragma once
#include <cstdint>
#include <string>

namespace qrb::sim::keyboard_layout {

// The text (UTF-8) the layout shows for a key with a modifier state
// ((event modifier flags >> 16) & 0xff); empty removes it.
void SetDisplayText(uint16_t keyCode, uint32_t modifierState, const std::string& text);
// No key shows anything.
void Reset();

}  // namespace qrb::sim::keyboard_layout
