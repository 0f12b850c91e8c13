// Windows and screens over the display table.
#include <AppKit/NSNotificationCenter.hpp>
#include <AppKit/NSWindow.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "../windowserver/server_state.h"

namespace NS {

struct ScreenTable {
  std::mutex mutex;
  std::map<CGDirectDisplayID, Screen*> screens;  // kept for the process

  static Screen* Get(CGDirectDisplayID id) {
    static auto* table = new ScreenTable;
    std::lock_guard lock(table->mutex);
    Screen*& s = table->screens[id];
    if (!s) s = new Screen(id);
    return s;
  }
};

namespace {

struct WindowList {
  std::mutex mutex;
  std::vector<Window*> windows;  // one reference each, back to front
  Integer next = 1;
};

WindowList& Windows() {
  static auto* list = new WindowList;
  return *list;
}

double Overlap(CGRect a, CGRect b) {
  const CGRect i = CGRectIntersection(a, b);
  return CGRectIsEmpty(i) ? 0 : i.size.width * i.size.height;
}

}  // namespace

Window* Window::create(CGRect frame, const char* title) {
  auto* w = new Window(frame, title);
  enter(w);
  return w;
}

void Window::enter(Window* w) {
  WindowList& list = Windows();
  std::lock_guard lock(list.mutex);
  w->number_ = list.next++;
  w->retain();
  list.windows.push_back(w);
}

std::vector<Window*> Window::windows() {
  WindowList& list = Windows();
  std::lock_guard lock(list.mutex);
  return list.windows;
}

namespace {
std::atomic<bool> automaticTabbing{true};
}

bool Window::allowsAutomaticWindowTabbing() { return automaticTabbing; }
void Window::setAllowsAutomaticWindowTabbing(bool allows) { automaticTabbing = allows; }

Window::Window(CGRect frame, const char* title) : number_(0), frame_(frame), title_(title ? title : "") {
  View* content = View::create(CGRect{{0, 0}, frame.size});
  content->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
  setContentView(content);
  content->release();
  Screen* s = screen();
  lastDisplay_ = s ? s->displayID() : 0;
}

Window::~Window() {
  if (systemBar_) systemBar_->release();
  if (background_) CGColorRelease(background_);
  if (content_) {
    content_->window_ = nullptr;
    content_->release();
  }
}

View* Window::standardWindowButton(WindowButton button) {
  if (!(styleMask_ & WindowStyleMaskTitled) || button > WindowZoomButton) return nullptr;
  if (!systemBar_) {
    systemBar_ = View::create(CGRect{{0, 0}, {frame_.size.width, titleBarHeight()}});
    for (int i = 0; i < 3; i++) {
      View* b = View::create(CGRect{{8 + 20.0 * i, 6}, {14, 14}});
      systemBar_->addSubview(b);
      b->release();
    }
  }
  return systemBar_->subviews()[button];
}

void Window::setFrame(CGRect frame) {
  const CGSize old = frame_.size;
  frame_ = frame;
  if (content_ && (old.width != frame.size.width || old.height != frame.size.height))
    content_->setFrame(CGRect{{0, 0}, frame.size});
  screensChanged();
}

void Window::orderFront() {
  if (closed_) return;
  visible_ = true;
  WindowList& list = Windows();
  std::lock_guard lock(list.mutex);
  auto it = std::find(list.windows.begin(), list.windows.end(), this);
  if (it == list.windows.end()) return;
  list.windows.erase(it);
  list.windows.push_back(this);
}

void Window::orderOut() { visible_ = false; }

void Window::orderWindow(WindowOrderingMode place, Integer relativeTo) {
  if (closed_) return;
  if (place == WindowOut) return orderOut();
  visible_ = true;
  WindowList& list = Windows();
  std::lock_guard lock(list.mutex);
  auto self = std::find(list.windows.begin(), list.windows.end(), this);
  if (self == list.windows.end()) return;
  list.windows.erase(self);
  auto other = std::find_if(list.windows.begin(), list.windows.end(),
                            [&](Window* w) { return relativeTo != 0 && w->number_ == relativeTo; });
  if (other == list.windows.end())
    list.windows.insert(place == WindowAbove ? list.windows.end() : list.windows.begin(), this);
  else
    list.windows.insert(place == WindowAbove ? other + 1 : other, this);
}

void Window::close() {
  if (closed_) return;
  leaveNativeFullScreen();
  NotificationCenter::defaultCenter()->postNotification(WindowWillCloseNotification, this);
  closed_ = true;
  visible_ = false;
  WindowList& list = Windows();
  Window* drop = nullptr;
  {
    std::lock_guard lock(list.mutex);
    auto it = std::find(list.windows.begin(), list.windows.end(), this);
    if (it != list.windows.end()) {
      drop = *it;
      list.windows.erase(it);
    }
  }
  if (drop) drop->release();
}

void Window::setContentView(View* view) {
  if (view == content_) return;
  if (view) {
    view->retain();
    view->removeFromSuperview();
    view->window_ = this;
  }
  if (content_) {
    content_->window_ = nullptr;
    content_->release();
  }
  content_ = view;
}

Screen* Window::screen() const {
  CGDirectDisplayID best = 0;
  double bestArea = 0;
  for (const auto& d : qrb::windowserver::Displays()) {
    if (d.mirrorOf != 0) continue;
    const double area = Overlap(frame_, qrb::windowserver::CocoaFrame(d));
    if (area > bestArea) {
      bestArea = area;
      best = d.id;
    }
  }
  return best ? ScreenTable::Get(best) : nullptr;
}

double Window::backingScaleFactor() const {
  if (Screen* s = screen()) return s->backingScaleFactor();
  if (Screen* m = Screen::mainScreen()) return m->backingScaleFactor();
  return 1;
}

void Window::screensChanged() {
  Screen* s = screen();
  const CGDirectDisplayID now = s ? s->displayID() : 0;
  if (now == lastDisplay_) return;
  lastDisplay_ = now;
  NotificationCenter::defaultCenter()->postNotification(WindowDidChangeScreenNotification, this);
  if (delegate_) delegate_->windowDidChangeScreen();
}

std::vector<Screen*> Screen::screens() {
  std::vector<Screen*> out;
  const CGDirectDisplayID main = qrb::windowserver::MainDisplay();
  if (main) out.push_back(ScreenTable::Get(main));
  for (const auto& d : qrb::windowserver::Displays())
    if (d.mirrorOf == 0 && d.id != main) out.push_back(ScreenTable::Get(d.id));
  return out;
}

Screen* Screen::mainScreen() {
  const CGDirectDisplayID main = qrb::windowserver::MainDisplay();
  return main ? ScreenTable::Get(main) : nullptr;
}

Screen* Screen::forDisplay(CGDirectDisplayID display) {
  auto d = qrb::windowserver::FindDisplay(display);
  return d && d->mirrorOf == 0 ? ScreenTable::Get(display) : nullptr;
}

std::optional<uint32_t> Screen::screenNumber() const {
  if (!qrb::windowserver::FindDisplay(display_)) return std::nullopt;
  return display_;
}

CGRect Screen::frame() const {
  auto d = qrb::windowserver::FindDisplay(display_);
  return d ? qrb::windowserver::CocoaFrame(*d) : CGRectZero;
}

CGRect Screen::visibleFrame() const {
  CGRect f = frame();
  if (display_ == qrb::windowserver::MainDisplay() && f.size.height > 24) f.size.height -= 24;
  return f;
}

double Screen::backingScaleFactor() const {
  auto d = qrb::windowserver::FindDisplay(display_);
  return d ? d->spec.scale : 0;
}

Integer Screen::maximumFramesPerSecond() const {
  auto d = qrb::windowserver::FindDisplay(display_);
  return d ? Integer(d->spec.refreshRate + 0.5) : 0;
}

std::string Screen::localizedName() const {
  auto d = qrb::windowserver::FindDisplay(display_);
  return d ? d->spec.name : std::string();
}

}  // namespace NS

namespace qrb::windowserver {

void NotifyDisplaysChanged() {
  std::vector<NS::Window*> windows = NS::Window::windows();
  for (NS::Window* w : windows) w->retain();
  for (NS::Window* w : windows) {
    w->screensChanged();
    w->release();
  }
}

}  // namespace qrb::windowserver
