// The platform's fullscreen mode: the window covers its screen with the
// fullscreen style bit; a delegate may animate the change itself.
#include <AppKit/NSWindow.hpp>
#include <dispatch/dispatch.h>
#include <sim/window_server.h>

#include <atomic>

namespace {

std::atomic<bool> failNext{false};

struct Transition {
  NS::Window* window;
  bool entering;
  bool failed;
};

void Finish(void* context) {
  auto* t = static_cast<Transition*>(context);
  NS::Window* w = t->window;
  NS::WindowDelegate* d = w->delegate();
  if (t->failed) {
    if (d) t->entering ? d->windowDidFailToEnterFullScreen() : d->windowDidFailToExitFullScreen();
  } else {
    const NS::UInteger mask = w->styleMask();
    w->setStyleMask(t->entering ? mask | NS::WindowStyleMaskFullScreen : mask & ~NS::WindowStyleMaskFullScreen);
    if (d) t->entering ? d->windowDidEnterFullScreen() : d->windowDidExitFullScreen();
  }
  w->release();
  delete t;
}

}  // namespace

namespace NS {

void Window::toggleNativeFullScreen() {
  const bool entering = !(styleMask_ & WindowStyleMaskFullScreen);
  auto* t = new Transition{this, entering, failNext.exchange(false)};
  retain();
  const double duration = qrb::sim::window_server::kNativeFullScreenDuration;
  bool custom = false;
  if (!t->failed && delegate_) {
    custom = entering ? delegate_->customWindowsToEnterFullScreen() : delegate_->customWindowsToExitFullScreen();
    if (custom) {
      entering ? delegate_->startCustomAnimationToEnterFullScreen(duration)
               : delegate_->startCustomAnimationToExitFullScreen(duration);
    }
  }
  if (!custom && !t->failed && entering) {
    if (Screen* s = screen()) setFrame(s->frame());
  }
  dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, int64_t(duration * 1e9)), dispatch_get_main_queue(), t, Finish);
}

void Window::leaveNativeFullScreen() {
  if (!(styleMask_ & WindowStyleMaskFullScreen)) return;
  styleMask_ &= ~UInteger(WindowStyleMaskFullScreen);
  if (!delegate_) return;
  retain();
  dispatch_async_f(dispatch_get_main_queue(), this, [](void* p) {
    auto* w = static_cast<Window*>(p);
    if (WindowDelegate* d = w->delegate()) d->windowDidExitFullScreen();
    w->release();
  });
}

}  // namespace NS

namespace qrb::sim::window_server {

void FailNextNativeFullScreen() { failNext = true; }

}  // namespace qrb::sim::window_server
