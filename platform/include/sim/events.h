// Test controls of the events the simulated keyboard and pointer make: the
// pointer's place and the modifier keys held (what NSEvent's class answers),
// and key events made through the keyboard layout (sim/keyboard_layout.h),
// with automatic repeats and dead keys composing with the next key.
#pragma once
#include <AppKit/NSEvent.hpp>

#include <cstdint>

namespace qrb::sim::events {

// Screen coordinates: bottom left of the main display, y up.
void SetMouseLocation(CGPoint location);
void SetModifierFlags(NS::UInteger flags);

// A key event (one reference for the caller) of the key code with the
// modifier flags, its texts taken from the layout: the characters under the
// flags' modifier state and the characters ignoring modifiers (Shift kept).
// A dead key's press makes no characters; the next key press makes the
// dead key's composition with that key's characters (or both texts one
// after the other when the layout composes nothing) and ends it.
NS::Event* KeyEvent(NS::EventType type, uint16_t keyCode, NS::UInteger flags, bool isARepeat);

// The pointer at the origin, no modifier held, no dead key pending.
void Reset();

}  // namespace qrb::sim::events
