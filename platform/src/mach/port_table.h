// The task's port names and what stands behind each: a receive right (a
// listening socket with the connections senders made to it), a send right (a
// connection to some receive right) or an IOSurface send right (the surface's
// shared memory and geometry).
#pragma once
#include <mach/mach.h>
#include <sim/iosurface_descriptor.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qrb::mach {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  int Release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The receiving side of a port. Receivers hold it while they wait, so that a
// concurrent destroy only wakes them; the sockets close with the last holder.
class ReceivePort {
 public:
  static std::shared_ptr<ReceivePort> Create();

  const std::string& address() const { return address_; }
  int wake_fd() const { return wake_.get(); }

  // The one connection that send rights made from this receive right share
  // (made at the first use): a reply right sent with every message of a
  // sender costs no new connection and no accept. Every packet still carries
  // the kernel's credentials of the process that sent it. Null when the
  // port is dead or no connection can be made.
  std::shared_ptr<Fd> OwnConnection();
  // Another listening socket, bound to a service name.
  bool AddServiceName(const std::string& name, Fd listener);
  // Unbinds the name. Connections made through it keep working (a send right
  // outlives the name it was looked up by), but each is marked as no longer
  // named: its sender's side sees the end of input, which tells a look-up
  // that keeps the connection that the name no longer names this port. The
  // connections still waiting to be accepted are accepted first, so that none
  // is lost with the listener and none escapes the mark.
  bool RemoveServiceName(const std::string& name);

  // What a receive polls: the wake descriptor first, then the listeners,
  // then the connections.
  struct PollSet {
    std::vector<int> listeners;
    std::vector<int> connections;
  };
  PollSet Snapshot();
  // Accepts one pending connection on `listener` (one of this port's, as a
  // snapshot saw it) and answers its descriptor, or -1.
  int AcceptOn(int listener);
  void DropConnection(int fd);
  bool dead() const;
  void Kill();

 private:
  mutable std::mutex mutex_;
  std::string address_;
  Fd listener_;
  Fd wake_;
  // An accepted connection, with the service name it came through (empty for
  // the port's own address).
  struct Connection {
    Fd fd;
    std::string via;
  };
  int AcceptLocked(int listener, const std::string& via);

  std::vector<std::pair<std::string, Fd>> service_listeners_;
  std::vector<Connection> connections_;
  std::shared_ptr<Fd> own_connection_;
  bool dead_ = false;
};

struct PortEntry {
  enum class Kind { kReceive, kSend, kSurface } kind = Kind::kSend;
  std::shared_ptr<ReceivePort> receive;  // kReceive
  uint32_t send_refs = 0;                // send rights under this name
  std::shared_ptr<Fd> fd;                // kSend: the connection; kSurface: the memory
  qrb_iosurface_descriptor surface{};    // kSurface

  static PortEntry Receive(std::shared_ptr<ReceivePort> port);
  static PortEntry Send(Fd connection);
  static PortEntry Send(std::shared_ptr<Fd> connection);
  static PortEntry Surface(Fd memory, const qrb_iosurface_descriptor& geometry);
};

// The one table of the process.
class PortTable {
 public:
  static PortTable& Get();

  mach_port_name_t Insert(PortEntry entry);
  // A copy of the entry (sharing its sockets), or false for an unknown name.
  bool Find(mach_port_name_t name, PortEntry* out) const;
  // Drops one send right; false when the name holds none.
  bool DropSendRight(mach_port_name_t name);
  bool AddSendRight(mach_port_name_t name);
  // One more send right on `connection`: under `known` when that name still
  // holds send rights on this very connection (the name gains a user
  // reference), else under a new name.
  mach_port_name_t AddSendRightTo(mach_port_name_t known, const std::shared_ptr<Fd>& connection);
  // Removes the name with all its rights; false for an unknown name.
  bool Erase(mach_port_name_t name);
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<mach_port_name_t, PortEntry> entries_;
  mach_port_name_t next_name_ = 0x1003;
};

// Sockets in the abstract namespace: a listener bound to `name`, and a
// connection to one (with the kernel's credentials on every message).
Fd ListenOn(const std::string& name);
Fd ConnectTo(const std::string& name);

// The connection a message to this right goes out on: the send right's own,
// or a new one to the task's own receive right. Null for a surface right.
std::shared_ptr<Fd> SendConnection(const PortEntry& entry);

// The kernel-kept start time of a process, which tells it from a later
// process with the same id; 0 when the process is gone.
uint32_t ProcessVersion(pid_t pid);

// The same, for a process that sends messages: kept per process id with a
// descriptor of that very process (a pidfd), so that later messages of a
// live sender cost no /proc read, and an id whose process has ended and was
// taken by a new one is read afresh.
uint32_t SenderVersion(pid_t pid);

}  // namespace qrb::mach
