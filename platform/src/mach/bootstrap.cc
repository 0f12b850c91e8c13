// The bootstrap name server. A registered name is a listening socket in the
// abstract namespace under the user's id; the kernel removes it when its
// process ends, so a crashed process leaves no stale name. A look-up connects
// to it and accepts the service only when the kernel says the listening
// process belongs to the same user.
#include <servers/bootstrap.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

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
  Fd fd = qrb::mach::ConnectTo(ServiceAddress(name));
  if (!fd || !SameUser(fd.get())) return BOOTSTRAP_UNKNOWN_SERVICE;
  *port = PortTable::Get().Insert(PortEntry::Send(std::move(fd)));
  return BOOTSTRAP_SUCCESS;
}
