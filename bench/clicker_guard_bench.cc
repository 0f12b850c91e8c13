// The clicker key guard's registration with the real watchdog: acquire of
// one and three leases (about 100 KB of JSON each) and the stop that
// restores them, against the bare start and end of the watchdog program on
// empty input (spawn, exit, wait). The main thread is blocked for the whole
// registration; goal: well below the 2-second reply deadline.
#include <CoreFoundation/CoreFoundation.h>
#include <clicker_keys.h>
#include <fcntl.h>
#include <sim/hid.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

extern char** environ;

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

CFNumberRef Number(int64_t v) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v); }

void Put(CFMutableDictionaryRef d, const char* key, CFTypeRef value) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  CFDictionarySetValue(d, k, value);
  CFRelease(k);
  CFRelease(value);
}

CFMutableDictionaryRef Dictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// The owned mapping of a capture: 1275 key usages mapped to 0.
CFArrayRef Mapping() {
  CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  auto add = [&](int64_t page, int64_t usage) {
    CFMutableDictionaryRef e = Dictionary();
    Put(e, "HIDKeyboardModifierMappingSrc", Number((page << 32) | usage));
    Put(e, "HIDKeyboardModifierMappingDst", Number(0));
    CFArrayAppendValue(list, e);
    CFRelease(e);
  };
  for (int u = 4; u <= 255; ++u) add(7, u);
  for (int u = 1; u <= 1023; ++u) add(0x0c, u);
  return list;
}

CFDictionaryRef Target() {
  CFMutableDictionaryRef t = Dictionary();
  Put(t, "vendorId", Number(7511));
  Put(t, "productId", Number(44291));
  Put(t, "locationId", Number(337641472));
  Put(t, "transport", CFStringCreateWithCString(nullptr, "USB", kCFStringEncodingUTF8));
  Put(t, "serial", CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8));
  Put(t, "uniqueId", CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8));
  return t;
}

std::set<uint64_t> Receiver(int interfaces) {
  qrb::sim::hid::Reset();
  std::set<uint64_t> senders;
  for (int i = 0; i < interfaces; ++i) {
    qrb::sim::hid::Device d;
    d.vendorId = 7511;
    d.productId = 44291;
    d.locationId = 337641472;
    d.transport = "USB";
    const uint64_t id = qrb::sim::hid::Attach(d);
    senders.insert(*qrb::sim::hid::ServiceOf(id));
  }
  return senders;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Best of `rounds` of the bare watchdog on empty input.
double BareWatchdog(const std::string& path, int rounds) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
    best = std::min(best, Ms(Clock::now() - t0));
    posix_spawn_file_actions_destroy(&actions);
  }
  return best;
}

}  // namespace

// The guard starts the watchdog from its own program's folder: the bench
// runs again from a folder of its own that holds the watchdog beside it.
int Relaunch(const fs::path& dir) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path out = self.parent_path().parent_path();
  fs::create_directories(dir / "bin");
  fs::copy_file(self, dir / "bin" / self.filename());
  fs::create_symlink(out / "native" / "qrb_studio_window" / "qrb_clicker_key_watchdog",
                     dir / "bin" / "qrb_clicker_key_watchdog");
  fs::create_symlink(out / "lib", dir / "lib");
  const std::string program = (dir / "bin" / self.filename()).string();
  char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--beside-watchdog"), nullptr};
  pid_t pid = 0;
  int status = 1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) == 0) waitpid(pid, &status, 0);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char** argv) {
  // A runtime directory of its own for the shared event-service store.
  const fs::path dir = fs::temp_directory_path() / ("qrb-clicker-bench-" + std::to_string(getpid()));
  if (argc < 2 || std::string(argv[1]) != "--beside-watchdog") return Relaunch(dir);
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  setenv("QRB_RUNTIME_DIR", dir.c_str(), 1);
  const fs::path real = fs::read_symlink("/proc/self/exe").parent_path() / "qrb_clicker_key_watchdog";
  std::error_code ignored;

  const CFArrayRef mapping = Mapping();
  const CFDictionaryRef target = Target();
  const double bare = BareWatchdog(fs::canonical(real).string(), 10);
  std::printf("watchdog start and end on empty input (reference): %.2f ms\n", bare);
  int status = 0;
  for (int leases : {1, 3}) {
    double acquire = 1e300, stop = 1e300;
    for (int round = 0; round < 5; ++round) {
      const auto senders = Receiver(leases);
      qrb_clicker_keys::Guard guard;
      const auto t0 = Clock::now();
      const bool ok = guard.acquire(senders, mapping, target);
      const auto t1 = Clock::now();
      const bool restored = guard.stop();
      const auto t2 = Clock::now();
      if (!ok || !restored || guard.leaseCount() != 0) {
        std::printf("guard failed with %d leases\n", leases);
        status = 1;
      }
      acquire = std::min(acquire, Ms(t1 - t0));
      stop = std::min(stop, Ms(t2 - t1));
    }
    std::printf("%d lease(s): acquire %.2f ms (%.1fx the bare watchdog), stop %.2f ms; goal below 2000 ms: %s\n",
                leases, acquire, acquire / bare, stop, acquire < 2000 ? "met" : "MISSED");
  }
  CFRelease(mapping);
  CFRelease(target);
  fs::remove_all(dir, ignored);
  return status;
}
