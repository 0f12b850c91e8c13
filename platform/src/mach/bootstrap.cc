// The bootstrap name server. A registered name is a listening socket in the
// abstract namespace under the user's id; the kernel removes it when its
// process ends, so a crashed process leaves no stale name. A look-up connects
// to it and accepts the service only when the kernel says the listening
// process belongs to the same user.
//
// As in Mach, looking up a port that the task already holds a send right to
// answers that right's name with one more user reference. The connection a
// look-up made is kept for the name, and a later look-up of the same name
// reuses it (no new connection, no accept by the receiver) while it still
// leads to the port that the name names: a port that is unbound from the name
// marks its connections (their input ends, see ReceivePort), and one that is
// destroyed or whose process ends hangs them up. Either shows on the kept
// connection at once, and the look-up then connects afresh, so that a name
// registered anew by another receiver is reached there or fails when no one
// holds it.
#include <servers/bootstrap.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "port_table.h"

using qrb::mach::Fd;
using qrb::mach::PortEntry;
using qrb::mach::PortTable;
using qrb::mach::ReceivePort;

mach_port_t bootstrap_port = 0x707;

namespace {

std::string ServiceAddress(const char* name) {
  return "qrb-bootstrap/" + std::to_string(geteuid()) + "/" + name;
}

bool ValidName(const char* name) { return name && name[0] && strnlen(name, sizeof(name_t)) < sizeof(name_t); }

// The receive ports that hold this process's names.
std::mutex registry_mutex;
std::map<std::string, std::weak_ptr<ReceivePort>>& Registry() {
  static auto* registry = new std::map<std::string, std::weak_ptr<ReceivePort>>;
  return *registry;
}

kern_return_t Unregister(const char* name) {
  std::lock_guard lock(registry_mutex);
  auto it = Registry().find(name);
  if (it == Registry().end()) return BOOTSTRAP_UNKNOWN_SERVICE;
  if (auto port = it->second.lock()) port->RemoveServiceName(name);
  Registry().erase(it);
  return BOOTSTRAP_SUCCESS;
}

// The connections kept from earlier look-ups, by name, with the name of the
// right last made on each.
struct KeptService {
  std::shared_ptr<Fd> connection;
  mach_port_name_t name = MACH_PORT_NULL;
  uint64_t used = 0;
};
constexpr size_t kMaxKeptServices = 16;
std::mutex kept_mutex;
uint64_t kept_clock = 0;  // orders the kept connections by last use
std::map<std::string, KeptService>& Kept() {
  static auto* kept = new std::map<std::string, KeptService>;
  return *kept;
}

// False once the receiver has unbound the name, destroyed the port or ended.
bool StillNamed(const Fd& connection) {
  pollfd p{connection.get(), POLLIN | POLLRDHUP, 0};
  int r;
  do r = poll(&p, 1, 0);
  while (r < 0 && errno == EINTR);
  return r == 0;
}

void Keep(const std::string& service, std::shared_ptr<Fd> connection, mach_port_name_t name) {
  std::lock_guard lock(kept_mutex);
  auto& kept = Kept();
  if (kept.size() >= kMaxKeptServices && !kept.count(service)) {
    std::erase_if(kept, [](const auto& entry) { return !StillNamed(*entry.second.connection); });
    if (kept.size() >= kMaxKeptServices)
      kept.erase(std::min_element(kept.begin(), kept.end(),
                                  [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
  }
  kept[service] = {std::move(connection), name, ++kept_clock};
}

// A right on the kept connection of `service`, or null when there is none
// that still leads to the port the name names.
mach_port_name_t LookUpKept(const std::string& service) {
  KeptService found;
  {
    std::lock_guard lock(kept_mutex);
    auto it = Kept().find(service);
    if (it == Kept().end()) return MACH_PORT_NULL;
    found = it->second;
  }
  if (!StillNamed(*found.connection)) {
    std::lock_guard lock(kept_mutex);
    if (auto it = Kept().find(service); it != Kept().end() && it->second.connection == found.connection)
      Kept().erase(it);
    return MACH_PORT_NULL;
  }
  mach_port_name_t name = PortTable::Get().AddSendRightTo(found.name, found.connection);
  std::lock_guard lock(kept_mutex);
  if (auto it = Kept().find(service); it != Kept().end() && it->second.connection == found.connection) {
    it->second.name = name;
    it->second.used = ++kept_clock;
  }
  return name;
}

bool SameUser(int fd) {
  ucred peer{};
  socklen_t len = sizeof(peer);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == geteuid();
}

}  // namespace

kern_return_t bootstrap_register(mach_port_t bp, const char* name, mach_port_t port) {
  if (bp != bootstrap_port) return BOOTSTRAP_NOT_PRIVILEGED;
  if (!ValidName(name)) return BOOTSTRAP_BAD_COUNT;
  if (port == MACH_PORT_NULL) return Unregister(name);

  PortEntry entry;
  if (!PortTable::Get().Find(port, &entry) || entry.kind != PortEntry::Kind::kReceive || entry.send_refs == 0)
    return BOOTSTRAP_NOT_PRIVILEGED;
  std::lock_guard lock(registry_mutex);
  if (auto it = Registry().find(name); it != Registry().end()) {
    auto holder = it->second.lock();
    if (holder && !holder->dead()) return BOOTSTRAP_NAME_IN_USE;
    Registry().erase(it);  // its port was destroyed
  }
  Fd listener = qrb::mach::ListenOn(ServiceAddress(name));
  if (!listener) return errno == EADDRINUSE ? BOOTSTRAP_NAME_IN_USE : BOOTSTRAP_NO_MEMORY;
  if (!entry.receive->AddServiceName(name, std::move(listener))) return BOOTSTRAP_NOT_PRIVILEGED;
  Registry()[name] = entry.receive;
  return BOOTSTRAP_SUCCESS;
}

kern_return_t bootstrap_look_up(mach_port_t bp, const char* name, mach_port_t* port) {
  if (bp != bootstrap_port) return BOOTSTRAP_NOT_PRIVILEGED;
  if (!port) return KERN_INVALID_ARGUMENT;
  *port = MACH_PORT_NULL;
  if (!ValidName(name)) return BOOTSTRAP_BAD_COUNT;
  const std::string service = ServiceAddress(name);
  if ((*port = LookUpKept(service)) != MACH_PORT_NULL) return BOOTSTRAP_SUCCESS;
  Fd fd = qrb::mach::ConnectTo(service);
  if (!fd || !SameUser(fd.get())) return BOOTSTRAP_UNKNOWN_SERVICE;
  auto connection = std::make_shared<Fd>(std::move(fd));
  *port = PortTable::Get().Insert(PortEntry::Send(connection));
  Keep(service, std::move(connection), *port);
  return BOOTSTRAP_SUCCESS;
}
