// The host's window handle: a Buffer whose first 8 bytes hold a pointer to
// one of this process's views. The pointer is looked up in the window
// server's table of live views before it is used, so a stale or foreign
// pointer is refused instead of being followed.
#pragma once
#include <AppKit/NSWindow.hpp>

#include <cstddef>
#include <cstdint>

namespace studio_window {

enum class HandleError { kNone, kTooShort, kNotAView };

struct HandleWindow {
  HandleError error = HandleError::kNone;
  NS::Window* window = nullptr;  // null: the view is in no window (or an error)
};

HandleWindow WindowFromHandle(const uint8_t* bytes, size_t length);

// The first 8 bytes of a host Buffer as a pointer; null when shorter.
const void* PointerFromBytes(const uint8_t* bytes, size_t length);

}  // namespace studio_window
