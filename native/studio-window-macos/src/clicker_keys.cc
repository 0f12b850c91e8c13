#include "clicker_keys.h"

#include <Foundation/NSJSONSerialization.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "safe_service.h"

extern char** environ;

namespace qrb_clicker_keys {

namespace {

constexpr auto kReplyDeadline = std::chrono::seconds(2);
constexpr int kPollMs = 50;
constexpr size_t kReplyLimit = 32;
constexpr int kReapAttempts = 600;
constexpr char kWatchdogName[] = "qrb_clicker_key_watchdog";

CFStringRef UserKeyMapping() {
  static CFStringRef key = CFStringCreateWithCString(nullptr, "UserKeyMapping", kCFStringEncodingUTF8);
  return key;
}

CFArrayRef EmptyArray() { return CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks); }

void SetValue(CFMutableDictionaryRef d, const char* key, CFTypeRef value) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  CFDictionarySetValue(d, k, value);
  CFRelease(k);
}

// Writes are answered with EPIPE, never with SIGPIPE, while this lives: the
// signal is blocked on this thread and a pending one is taken back.
class NoSigpipe {
 public:
  NoSigpipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~NoSigpipe() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE)) {
      const timespec zero{};
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  NoSigpipe(const NoSigpipe&) = delete;
  NoSigpipe& operator=(const NoSigpipe&) = delete;

 private:
  sigset_t pipe_, old_;
  bool wasPending_ = false;
};

std::string WatchdogPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&executableAnchor), &info) || !info.dli_fname || !*info.dli_fname) return "";
  std::string file = info.dli_fname;
  const size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
  return dir + "/" + kWatchdogName;
}

}  // namespace

void executableAnchor() {}

void reapLater(pid_t child) {
  std::thread([child] {
    pthread_setname_np(pthread_self(), "qrb-clicker-reap");
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Lease -------------------------------------------------------------------

Lease::~Lease() { restore(); }

bool Lease::prepare(IOHIDServiceClientRef s, CFArrayRef mapping) {
  if (service) return false;
  service = Ref<IOHIDServiceClientRef>::Retain(s);
  Ref<CFTypeRef> current(IOHIDServiceClientCopyProperty(s, UserKeyMapping()));
  if (!current)
    previous = Ref<CFArrayRef>(EmptyArray());
  else if (CFGetTypeID(current.get()) == CFArrayGetTypeID())
    previous = Ref<CFArrayRef>::Retain(CFArrayRef(current.get()));
  else
    return false;
  owned = Ref<CFArrayRef>(CFArrayCreateCopy(nullptr, mapping));
  return true;
}

bool Lease::apply() {
  if (!service || !owned) return false;
  if (!IOHIDServiceClientSetProperty(service.get(), UserKeyMapping(), owned.get())) return false;
  applied = true;
  Ref<CFTypeRef> now(IOHIDServiceClientCopyProperty(service.get(), UserKeyMapping()));
  return now && CFEqual(now.get(), owned.get());
}

bool Lease::restore() {
  if (!service || !owned) return true;
  Ref<CFTypeRef> now(IOHIDServiceClientCopyProperty(service.get(), UserKeyMapping()));
  if (!now || !CFEqual(now.get(), owned.get())) {
    // Never applied, or someone else has changed it since: leave it.
    applied = false;
    return true;
  }
  if (!IOHIDServiceClientSetProperty(service.get(), UserKeyMapping(), previous.get())) return false;
  Ref<CFTypeRef> back(IOHIDServiceClientCopyProperty(service.get(), UserKeyMapping()));
  if (!back || !CFEqual(back.get(), previous.get())) return false;
  applied = false;
  return true;
}

CFDictionaryRef Lease::snapshot() const {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  const auto id = service ? serviceRegistryId(service.get()) : std::nullopt;
  const std::string text = std::to_string(id.value_or(0));
  Ref<CFStringRef> idText(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
  SetValue(d, "id", idText.get());
  Ref<CFArrayRef> empty(EmptyArray());
  SetValue(d, "previous", previous ? previous.get() : empty.get());
  SetValue(d, "owned", owned ? owned.get() : empty.get());
  return d;
}

// Guard -------------------------------------------------------------------

Guard::~Guard() { stop(); }

bool Guard::acquire(const std::set<uint64_t>& senders, CFArrayRef mapping, CFDictionaryRef target) {
  if (!client) client = Ref<IOHIDEventSystemClientRef>(IOHIDEventSystemClientCreateSimpleClient(nullptr));
  if (!client) return false;
  Ref<CFArrayRef> services(IOHIDEventSystemClientCopyServices(client.get()));
  Ref<CFMutableArrayRef> entries(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  std::vector<Lease*> fresh;
  const CFIndex count = services ? CFArrayGetCount(services.get()) : 0;
  for (CFIndex i = 0; i < count; ++i) {
    auto service = IOHIDServiceClientRef(const_cast<void*>(CFArrayGetValueAtIndex(services.get(), i)));
    const uint64_t id = serviceRegistryId(service).value_or(0);
    if (!senders.count(id) || leases.count(id) || !safeService(service, target)) continue;
    auto lease = std::make_unique<Lease>();
    if (!lease->prepare(service, mapping)) return false;
    Ref<CFDictionaryRef> entry(lease->snapshot());
    CFArrayAppendValue(entries.get(), entry.get());
    fresh.push_back(lease.get());
    leases.emplace(id, std::move(lease));
  }
  if (fresh.empty()) return true;
  if (!registerRecovery(target, entries.get())) return false;
  for (Lease* lease : fresh)
    if (!lease->apply()) return false;
  return true;
}

bool Guard::registerRecovery(CFDictionaryRef target, CFArrayRef entries) {
  if (!spawn()) return false;
  Ref<CFMutableDictionaryRef> line(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  SetValue(line.get(), "target", target);
  SetValue(line.get(), "leases", entries);
  Ref<CFDataRef> json(NS::JSONSerialization::dataWithJSONObject(line.get(), 0));
  if (!json) return false;
  std::string text(reinterpret_cast<const char*>(CFDataGetBytePtr(json.get())), size_t(CFDataGetLength(json.get())));
  text += '\n';
  return writeAll(text) && readReply();
}

// The whole text, a write at a time; a child that takes nothing for the
// reply deadline counts as gone, so a watchdog that stopped reading cannot
// block the main thread for good.
bool Guard::writeAll(const std::string& text) {
  NoSigpipe quiet;
  size_t done = 0;
  while (done < text.size()) {
    pollfd p{.fd = stdinFd, .events = POLLOUT, .revents = 0};
    const int ready = poll(&p, 1, int(std::chrono::milliseconds(kReplyDeadline).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = write(stdinFd, text.data() + done, text.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool Guard::readReply() {
  const auto deadline = std::chrono::steady_clock::now() + kReplyDeadline;
  std::string reply;
  for (;;) {
    if (reply.size() >= kReplyLimit || std::chrono::steady_clock::now() >= deadline) return false;
    pollfd p{.fd = stdoutFd, .events = POLLIN, .revents = 0};
    const int ready = poll(&p, 1, kPollMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;
    char c = 0;
    if (read(stdoutFd, &c, 1) != 1) return false;
    if (c == '\n') return reply == "OK";
    reply += c;
  }
}

bool Guard::spawn() {
  if (pid != 0) return true;
  const std::string path = WatchdogPath();
  if (path.empty()) return false;
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0) return false;
  if (pipe(fromChild) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The write end does not block the main thread: writeAll waits with poll.
  fcntl(toChild[1], F_SETFL, fcntl(toChild[1], F_GETFL) | O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  // Every other descriptor of the host stays out of the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t child = 0;
  const int failed = posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(toChild[0]);
  close(fromChild[1]);
  if (failed) {
    pid = 0;
    close(toChild[1]);
    close(fromChild[0]);
    return false;
  }
  pid = child;
  stdinFd = toChild[1];
  stdoutFd = fromChild[0];
  return true;
}

bool Guard::stop() {
  bool restored = true;
  for (auto& [id, lease] : leases) restored = lease->restore() && restored;
  if (stdinFd >= 0) close(stdinFd);
  if (stdoutFd >= 0) close(stdoutFd);
  stdinFd = stdoutFd = -1;
  if (pid != 0) {
    bool reaped = false;
    for (int i = 0; i < kReapAttempts && !reaped; ++i) {
      int status = 0;
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) reaped = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!reaped) reapLater(pid);
    pid = 0;
  }
  leases.clear();
  client.reset();
  return restored;
}

}  // namespace qrb_clicker_keys
