// The start time the kernel keeps for a process, which tells it from a later
// process that gets the same id, and its cache for the senders of messages.
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "port_table.h"

namespace qrb::mach {
namespace {

// True while the process a pidfd names has not ended (an ended one, reaped
// or not, makes its pidfd readable).
bool Alive(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

struct KnownSender {
  Fd pidfd;
  uint32_t version = 0;
};

// Senders seen lately; the ones that ended go when the table is full.
constexpr size_t kMaxKnownSenders = 64;
std::mutex known_mutex;
std::unordered_map<pid_t, KnownSender>& Known() {
  static auto* known = new std::unordered_map<pid_t, KnownSender>;  // used until exit
  return *known;
}

void Remember(pid_t pid, KnownSender sender) {
  std::lock_guard lock(known_mutex);
  auto& known = Known();
  if (known.size() >= kMaxKnownSenders)
    std::erase_if(known, [](const auto& entry) { return !Alive(entry.second.pidfd.get()); });
  if (known.size() >= kMaxKnownSenders) known.clear();
  known[pid] = std::move(sender);
}

}  // namespace

uint32_t ProcessVersion(pid_t pid) {
  if (pid <= 0) return 0;
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/stat", int(pid));
  Fd file(open(path, O_RDONLY | O_CLOEXEC));
  if (!file) return 0;
  char text[1024];
  ssize_t n = read(file.get(), text, sizeof(text) - 1);
  if (n <= 0) return 0;
  text[n] = '\0';
  // The command name may hold spaces and parentheses: fields count from the last ')'.
  const char* at = strrchr(text, ')');
  if (!at) return 0;
  at++;
  for (int field = 3; field < 22; field++) {  // the start time is field 22
    at = strchr(at + 1, ' ');
    if (!at) return 0;
  }
  return static_cast<uint32_t>(strtoull(at + 1, nullptr, 10));
}

uint32_t SenderVersion(pid_t pid) {
  if (pid <= 0) return 0;
  {
    std::lock_guard lock(known_mutex);
    auto it = Known().find(pid);
    if (it != Known().end()) {
      // While that process lives no other can have its id.
      if (Alive(it->second.pidfd.get())) return it->second.version;
      Known().erase(it);
    }
  }
  KnownSender sender{.pidfd = Fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)))};
  sender.version = ProcessVersion(pid);
  if (!sender.pidfd || sender.version == 0) return sender.version;
  // Read between opening the pidfd and finding its process alive: the
  // start time is that process's own.
  if (!Alive(sender.pidfd.get())) return sender.version;
  const uint32_t version = sender.version;
  Remember(pid, std::move(sender));
  return version;
}

}  // namespace qrb::mach
