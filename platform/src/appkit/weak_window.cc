// Weak window references by window number (numbers are never reused).
#include <AppKit/NSWeakWindow.hpp>

namespace NS {

Window* WeakWindow::get() const {
  if (number_ == 0) return nullptr;
  for (Window* w : Window::windows())
    if (w->windowNumber() == number_) return w;
  return nullptr;
}

}  // namespace NS
