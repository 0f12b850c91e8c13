// The control socket's input requests (app_control.cc): keys made through
// the keyboard layout with automatic repeats, the layout's keys, and wheel
// events over the front window.
//   keycode CODE MODS [REPEATS]   key down, REPEATS repeats, key up
//   layout-key CODE STATE TEXT    the text the key types under the state
//   layout-dead CODE STATE ACCENT the key is a dead key under the state
//   layout-display CODE STATE TEXT the text the layout displays for it
//   scroll SDX SDY DX DY PRECISE MODS   a wheel event over the front window
//   pointer X Y [drag]            the pointer to a screen point
//   drop-text TEXT                text (the rest of the line, "\n" for line
//                                 ends) dropped on the front window's middle
//   drop-urls URL...              URLs dropped there
// Drops answer "accepted" or "refused".
#include <AppKit/NSApplication.hpp>
#include <AppKit/NSEvent.hpp>
#include <AppKit/NSPasteboard.hpp>
#include <AppKit/NSView.hpp>
#include <AppKit/NSWindow.hpp>
#include <sim/events.h>
#include <sim/keyboard_layout.h>

#include <istream>
#include <optional>
#include <string>

namespace {

void Post(NS::Event* e) {
  NS::Application::sharedApplication()->postEvent(e);
  e->release();
}

std::string KeyCode(std::istream& in) {
  unsigned code = 0, repeats = 0;
  unsigned long mods = 0;
  if (!(in >> code >> mods)) return "error bad key\n";
  in >> repeats;
  namespace ev = qrb::sim::events;
  Post(ev::KeyEvent(NS::EventTypeKeyDown, uint16_t(code), mods, false));
  for (unsigned i = 0; i < repeats; i++) Post(ev::KeyEvent(NS::EventTypeKeyDown, uint16_t(code), mods, true));
  Post(ev::KeyEvent(NS::EventTypeKeyUp, uint16_t(code), mods, false));
  return "ok\n";
}

std::string Layout(const std::string& verb, std::istream& in) {
  unsigned code = 0, state = 0;
  std::string text;
  if (!(in >> code >> state >> text)) return "error bad layout\n";
  namespace kl = qrb::sim::keyboard_layout;
  if (verb == "layout-key") kl::SetCharacters(uint16_t(code), state, text);
  if (verb == "layout-dead") kl::SetDeadKey(uint16_t(code), state, text);
  if (verb == "layout-display") kl::SetDisplayText(uint16_t(code), state, text);
  return "ok\n";
}

NS::Window* FrontWindow() {
  for (NS::Window* w : NS::Window::windows())
    if (w->isVisible()) return w;
  return nullptr;
}

std::string Scroll(std::istream& in) {
  double sdx = 0, sdy = 0, dx = 0, dy = 0;
  int precise = 0;
  unsigned long mods = 0;
  if (!(in >> sdx >> sdy >> dx >> dy >> precise >> mods)) return "error bad scroll\n";
  NS::Window* w = FrontWindow();
  if (!w) return "error no window\n";
  const CGRect content = w->contentView() ? w->contentView()->frame() : CGRect{};
  const CGPoint middle{content.origin.x + content.size.width / 2, content.origin.y + content.size.height / 2};
  Post(NS::Event::scrollEvent(sdx, sdy, dx, dy, precise != 0, mods, middle, w));
  return "ok\n";
}

std::string Pointer(std::istream& in) {
  CGPoint p{};
  std::string drag;
  if (!(in >> p.x >> p.y)) return "error bad point\n";
  in >> drag;
  qrb::sim::events::MovePointer(p, drag == "drag");
  return "ok\n";
}

std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    const bool lineEnd = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n';
    out += lineEnd ? '\n' : text[i];
    i += lineEnd ? 1 : 0;
  }
  return out;
}

std::string Drop(const std::string& verb, std::istream& in) {
  NS::Window* w = FrontWindow();
  if (!w) return "error no window\n";
  NS::DraggingInfo info;
  if (verb == "drop-text") {
    std::string text;
    std::getline(in >> std::ws, text);
    info.types = {NS::PasteboardTypeString};
    info.string = Unescaped(text);
  } else {
    info.types = {NS::PasteboardTypeURL};
    info.urls.emplace();
    for (std::string url; in >> url;) info.urls->push_back(url);
  }
  const CGRect f = w->frame();
  const CGPoint middle{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
  return qrb::sim::events::Drop(middle, info) ? "accepted\n" : "refused\n";
}

}  // namespace

namespace qrb::appkit {

// The answer to an input request, none when the verb is not one.
std::optional<std::string> HandleInputRequest(const std::string& verb, std::istream& in) {
  if (verb == "keycode") return KeyCode(in);
  if (verb == "layout-key" || verb == "layout-dead" || verb == "layout-display") return Layout(verb, in);
  if (verb == "scroll") return Scroll(in);
  if (verb == "pointer") return Pointer(in);
  if (verb == "drop-text" || verb == "drop-urls") return Drop(verb, in);
  return std::nullopt;
}

}  // namespace qrb::appkit
