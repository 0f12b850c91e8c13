#include "port_table.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace qrb::mach {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) close(fd_);
}

int Fd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

// Abstract-namespace address of a receive right: unique per process and
// port, gone when the process ends.
std::string NewPortAddress() {
  static std::atomic<uint64_t> counter{0};
  char text[96];
  snprintf(text, sizeof(text), "qrb-mach/%u/%d/%llu", unsigned(geteuid()), int(getpid()),
           static_cast<unsigned long long>(++counter));
  return text;
}

socklen_t AbstractAddress(const std::string& name, sockaddr_un* addr) {
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  size_t len = std::min(name.size(), sizeof(addr->sun_path) - 1);
  memcpy(addr->sun_path + 1, name.data(), len);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
}

// Non-blocking, so that a receive can accept whatever is pending and move on.
Fd Listen(const std::string& name) {
  Fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  sockaddr_un addr;
  socklen_t len = AbstractAddress(name, &addr);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) return {};
  if (listen(fd.get(), 128) != 0) return {};
  return fd;
}

}  // namespace

Fd ListenOn(const std::string& name) { return Listen(name); }

Fd ConnectTo(const std::string& name) {
  Fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
  sockaddr_un addr;
  socklen_t len = AbstractAddress(name, &addr);
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) return {};
  return fd;
}

std::shared_ptr<ReceivePort> ReceivePort::Create() {
  auto port = std::make_shared<ReceivePort>();
  port->address_ = NewPortAddress();
  port->listener_ = Listen(port->address_);
  port->wake_ = Fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!port->listener_ || !port->wake_) return nullptr;
  return port;
}

std::shared_ptr<Fd> ReceivePort::OwnConnection() {
  std::lock_guard lock(mutex_);
  if (dead_) return nullptr;
  if (!own_connection_) {
    Fd fd = ConnectTo(address_);
    if (!fd) return nullptr;
    own_connection_ = std::make_shared<Fd>(std::move(fd));
  }
  return own_connection_;
}

bool ReceivePort::AddServiceName(const std::string& name, Fd listener) {
  std::lock_guard lock(mutex_);
  if (dead_) return false;
  service_listeners_.emplace_back(name, std::move(listener));
  return true;
}

bool ReceivePort::RemoveServiceName(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(service_listeners_.begin(), service_listeners_.end(),
                         [&](const auto& entry) { return entry.first == name; });
  if (it == service_listeners_.end()) return false;
  // No new connection from here on; the ones already made are taken in.
  shutdown(it->second.get(), SHUT_RD);
  while (AcceptLocked(it->second.get(), name) >= 0) {
  }
  service_listeners_.erase(it);
  for (const Connection& c : connections_)
    if (c.via == name) shutdown(c.fd.get(), SHUT_WR);
  return true;
}

ReceivePort::PollSet ReceivePort::Snapshot() {
  std::lock_guard lock(mutex_);
  PollSet set;
  set.listeners.push_back(listener_.get());
  for (const auto& [name, fd] : service_listeners_) set.listeners.push_back(fd.get());
  for (const Connection& c : connections_) set.connections.push_back(c.fd.get());
  return set;
}

int ReceivePort::AcceptLocked(int listener, const std::string& via) {
  int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
  connections_.push_back({Fd(fd), via});
  return fd;
}

// The listener is looked for under the lock, so that one closed by a
// concurrent unbinding (whose number may already name something else) is not
// touched.
int ReceivePort::AcceptOn(int listener) {
  std::lock_guard lock(mutex_);
  if (dead_) return -1;
  if (listener == listener_.get()) return AcceptLocked(listener, std::string());
  for (const auto& [name, fd] : service_listeners_)
    if (fd.get() == listener) return AcceptLocked(listener, name);
  return -1;
}

void ReceivePort::DropConnection(int fd) {
  std::lock_guard lock(mutex_);
  std::erase_if(connections_, [fd](const Connection& c) { return c.fd.get() == fd; });
}

bool ReceivePort::dead() const {
  std::lock_guard lock(mutex_);
  return dead_;
}

// Stops taking messages: the names and the listener go at once (senders fail
// from now on), waiting receivers wake; the rest closes with the last holder.
void ReceivePort::Kill() {
  std::lock_guard lock(mutex_);
  dead_ = true;
  own_connection_.reset();  // rights made from it keep their copies, which now fail
  service_listeners_.clear();
  shutdown(listener_.get(), SHUT_RDWR);
  for (Connection& c : connections_) shutdown(c.fd.get(), SHUT_RDWR);
  uint64_t one = 1;
  (void)!write(wake_.get(), &one, sizeof(one));
}

PortEntry PortEntry::Receive(std::shared_ptr<ReceivePort> port) {
  PortEntry entry;
  entry.kind = Kind::kReceive;
  entry.receive = std::move(port);
  return entry;
}

PortEntry PortEntry::Send(Fd connection) { return Send(std::make_shared<Fd>(std::move(connection))); }

PortEntry PortEntry::Send(std::shared_ptr<Fd> connection) {
  PortEntry entry;
  entry.kind = Kind::kSend;
  entry.send_refs = 1;
  entry.fd = std::move(connection);
  return entry;
}

PortEntry PortEntry::Surface(Fd memory, const qrb_iosurface_descriptor& geometry) {
  PortEntry entry = Send(std::move(memory));
  entry.kind = Kind::kSurface;
  entry.surface = geometry;
  return entry;
}

PortTable& PortTable::Get() {
  static PortTable* table = new PortTable;  // never destroyed: used until exit
  return *table;
}

mach_port_name_t PortTable::Insert(PortEntry entry) {
  std::lock_guard lock(mutex_);
  mach_port_name_t name = next_name_;
  next_name_ += 0x100;
  if (next_name_ < 0x1003) next_name_ = 0x1003;
  entries_.emplace(name, std::move(entry));
  return name;
}

bool PortTable::Find(mach_port_name_t name, PortEntry* out) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  *out = it->second;
  return true;
}

bool PortTable::AddSendRight(mach_port_name_t name) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  it->second.send_refs++;
  return true;
}

mach_port_name_t PortTable::AddSendRightTo(mach_port_name_t known, const std::shared_ptr<Fd>& connection) {
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(known);
    if (it != entries_.end() && it->second.kind == PortEntry::Kind::kSend && it->second.fd == connection &&
        it->second.send_refs > 0) {
      it->second.send_refs++;
      return known;
    }
  }
  return Insert(PortEntry::Send(connection));
}

bool PortTable::DropSendRight(mach_port_name_t name) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(name);
  if (it == entries_.end() || it->second.send_refs == 0) return false;
  if (--it->second.send_refs == 0 && it->second.kind != PortEntry::Kind::kReceive) entries_.erase(it);
  return true;
}

bool PortTable::Erase(mach_port_name_t name) {
  PortEntry removed;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    removed = std::move(it->second);
    entries_.erase(it);
  }
  if (removed.receive) removed.receive->Kill();
  return true;
}

size_t PortTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::shared_ptr<Fd> SendConnection(const PortEntry& entry) {
  switch (entry.kind) {
    case PortEntry::Kind::kSend:
      return entry.fd;
    case PortEntry::Kind::kReceive:
      return entry.send_refs == 0 ? nullptr : entry.receive->OwnConnection();
    case PortEntry::Kind::kSurface:
      return nullptr;
  }
  return nullptr;
}

}  // namespace qrb::mach
