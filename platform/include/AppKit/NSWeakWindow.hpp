// A reference that does not keep a window alive: it reads null once the
// window has been closed or freed.
#pragma once
#include <AppKit/NSWindow.hpp>

namespace NS {

class WeakWindow {
 public:
  WeakWindow() = default;
  explicit WeakWindow(const Window* window) : number_(window ? window->windowNumber() : 0) {}
  // The open window, not retained: valid on the main thread until it closes.
  Window* get() const;
  explicit operator bool() const { return get() != nullptr; }

 private:
  Integer number_ = 0;
};

}  // namespace NS
