// Test controls of the events the simulated keyboard and pointer make: the
// pointer's place and the modifier keys held (what NSEvent's class answers),
// and key events made through the keyboard layout (sim/keyboard_layout.h),
// with automatic repeats and dead keys composing with the next key.
#pragma once
#include <AppKit/NSEvent.hpp>
#include <AppKit/NSView.hpp>

#include <cstdint>

namespace qrb::sim::events {

// Screen coordinates: bottom left of the main display, y up.
void SetMouseLocation(CGPoint location);
// Moves the pointer there (a drag while `dragging`): the owners of the
// visible windows' tracking areas hear it entering and leaving their areas
// and moving inside them, as the areas' options ask. Main thread.
void MovePointer(CGPoint location, bool dragging = false);
// A drag dropped at a point of the screen onto the view under it: false
// when no view is there or the view refuses it. Main thread.
bool Drop(CGPoint location, const NS::DraggingInfo& info);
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
