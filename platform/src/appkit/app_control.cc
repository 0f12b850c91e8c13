// A control socket through which a test drives a separate application
// process: $QRB_APP_CONTROL names a socket file under the runtime
// directory. Each connection sends one request line and reads the answer
// until the process closes it. Requests run on the main queue:
//   windows           one line per visible window: number x y w h level style
//   snapshot PATH     the main display's picture as BGRA bytes into PATH;
//                     answers "W H"
//   key CHARS [MODS]  a key press and release making CHARS (modifier flags)
//   quit-event        the quit Apple event; answers "sent" or "none"
//   policy            the activation policy
// and the input requests of app_control_input.cc and the system requests of
// app_control_system.cc.
// $QRB_SIM_DISPLAYS gives such a process its displays (see below).
#include <AppKit/NSApplication.hpp>
#include <AppKit/NSEvent.hpp>
#include <AppKit/NSWindow.hpp>
#include <dispatch/dispatch.h>
#include <sim/runtime_dir.h>
#include <sim/window_server.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace qrb::appkit {
std::optional<std::string> HandleInputRequest(const std::string& verb, std::istream& in);
std::optional<std::string> HandleSystemRequest(const std::string& verb, std::istream& in);
}

namespace {

std::string Windows() {
  std::ostringstream out;
  for (NS::Window* w : NS::Window::windows()) {
    if (!w->isVisible()) continue;
    const CGRect f = w->frame();
    out << w->windowNumber() << ' ' << f.origin.x << ' ' << f.origin.y << ' ' << f.size.width << ' '
        << f.size.height << ' ' << w->level() << ' ' << w->styleMask() << '\n';
  }
  return out.str();
}

std::string Snapshot(const std::string& path) {
  NS::Screen* main = NS::Screen::mainScreen();
  if (!main) return "error no display\n";
  auto image = qrb::sim::window_server::RenderDisplay(main->displayID());
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return "error cannot write\n";
  const bool ok = fwrite(image.bgra.data(), 1, image.bgra.size(), f) == image.bgra.size();
  if (fclose(f) != 0 || !ok) return "error cannot write\n";
  return std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
}

std::string Key(const std::string& chars, NS::UInteger mods) {
  NS::Application* app = NS::Application::sharedApplication();
  for (NS::EventType type : {NS::EventTypeKeyDown, NS::EventTypeKeyUp}) {
    NS::Event* e = NS::Event::keyEvent(type, mods, chars, chars, false, 0);
    app->postEvent(e);
    e->release();
  }
  return "ok\n";
}

std::string Handle(const std::string& line) {
  std::istringstream in(line);
  std::string verb, arg;
  in >> verb >> arg;
  if (verb == "windows") return Windows();
  if (verb == "snapshot") return Snapshot(arg);
  if (verb == "key") {
    unsigned long mods = 0;
    in >> mods;
    return Key(arg, mods);
  }
  if (verb == "quit-event") {
    bool sent = NS::AppleEventManager::sharedAppleEventManager()->sendEvent(NS::kCoreEventClass, NS::kAEQuitApplication);
    return sent ? "sent\n" : "none\n";
  }
  if (verb == "policy") return std::to_string(NS::Application::sharedApplication()->activationPolicy()) + "\n";
  std::istringstream rest(line);
  rest >> verb;
  if (auto answer = qrb::appkit::HandleInputRequest(verb, rest)) return *answer;
  if (auto answer = qrb::appkit::HandleSystemRequest(verb, rest)) return *answer;
  return "error unknown request\n";
}

struct Request {
  int fd;
  std::string line;
};

void WriteAll(int fd, const std::string& data) {
  for (size_t off = 0; off < data.size();) {
    ssize_t w = write(fd, data.data() + off, data.size() - off);
    if (w <= 0) break;
    off += size_t(w);
  }
}

void Serve(int listener) {
  for (;;) {
    int c = accept(listener, nullptr, nullptr);
    if (c < 0) continue;
    Request r{c, {}};
    char buf[512];
    ssize_t n;
    while (r.line.find('\n') == std::string::npos && (n = read(c, buf, sizeof buf)) > 0) r.line.append(buf, size_t(n));
    r.line = r.line.substr(0, r.line.find('\n'));
    // The answer is written on the main queue, before anything the request
    // queued there runs: the quit event's handler may end the process, and
    // the answer must be on its way by then.
    dispatch_sync_f(dispatch_get_main_queue(), &r, [](void* p) {
      auto* req = static_cast<Request*>(p);
      WriteAll(req->fd, Handle(req->line));
    });
    close(c);
  }
}

}  // namespace

namespace qrb::appkit {

// $QRB_SIM_DISPLAYS attaches displays to a process that has none yet:
// "WxH@HZ" entries split by commas, optionally "xSCALE" after the rate.
void AddDisplaysFromEnvironment() {
  const char* spec = getenv("QRB_SIM_DISPLAYS");
  if (!spec || NS::Screen::mainScreen()) return;
  std::istringstream in(spec);
  std::string item;
  while (std::getline(in, item, ',')) {
    qrb::sim::window_server::DisplaySpec d;
    double w = 0, h = 0, hz = 60, scale = 1;
    if (sscanf(item.c_str(), "%lfx%lf@%lfx%lf", &w, &h, &hz, &scale) < 2 || w <= 0 || h <= 0) continue;
    d.width = w;
    d.height = h;
    d.refreshRate = hz;
    d.scale = scale;
    qrb::sim::window_server::AddDisplay(d);
  }
}

void StartControlSocket() {
  static bool started = false;
  const char* name = getenv("QRB_APP_CONTROL");
  const char* dir = qrb_runtime_dir();
  if (started || !name || !*name || strchr(name, '/') || !dir) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = std::string(dir) + "/" + name;
  if (path.size() >= sizeof addr.sun_path) return;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());  // a stale socket only
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return;
  }
  started = true;
  std::thread(Serve, fd).detach();
}

}  // namespace qrb::appkit
