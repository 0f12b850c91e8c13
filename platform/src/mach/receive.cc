#include "receive.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "port_table.h"
#include "wire.h"

namespace qrb::mach {
namespace {

// One packet as it came off a connection.
struct Packet {
  std::vector<uint8_t> bytes;
  std::vector<Fd> fds;
  ucred sender{};
  bool has_sender = false;
};

enum class ReadResult { kPacket, kNothing, kClosed };

ReadResult ReadPacket(int fd, Packet* out) {
  constexpr size_t kMax = sizeof(wire::Header) + wire::kMaxDescriptors * sizeof(wire::DescriptorRecord) +
                          QRB_MACH_MSG_SIZE_MAX;
  // Read into a buffer of the largest packet kept by the thread (not zeroed
  // for every read), then keep only what came.
  thread_local std::unique_ptr<uint8_t[]> buffer(new uint8_t[kMax]);
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int) * (wire::kMaxDescriptors + 1)) + CMSG_SPACE(sizeof(ucred))];
  iovec iov{buffer.get(), kMax};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? ReadResult::kNothing : ReadResult::kClosed;
  if (n == 0) return ReadResult::kClosed;
  out->bytes.assign(buffer.get(), buffer.get() + n);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET) continue;
    if (c->cmsg_type == SCM_RIGHTS) {
      size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; i++) {
        int received;
        memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        out->fds.emplace_back(received);
      }
    } else if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      memcpy(&out->sender, CMSG_DATA(c), sizeof(ucred));
      out->has_sender = true;
    }
  }
  if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) out->bytes.clear();  // not one of ours
  return ReadResult::kPacket;
}

// The parts of a packet, checked against each other; false for a packet that
// no sender of this layer makes (it is dropped with the rights it carried).
struct Parsed {
  wire::Header header;
  std::vector<wire::DescriptorRecord> records;
  const uint8_t* message;
};

bool Parse(const Packet& packet, Parsed* out) {
  if (packet.bytes.size() < sizeof(wire::Header) || !packet.has_sender) return false;
  memcpy(&out->header, packet.bytes.data(), sizeof(wire::Header));
  const wire::Header& h = out->header;
  if (h.magic != wire::kMagic || h.descriptor_count > wire::kMaxDescriptors || h.size < sizeof(mach_msg_header_t) ||
      h.size > QRB_MACH_MSG_SIZE_MAX)
    return false;
  size_t records_size = h.descriptor_count * sizeof(wire::DescriptorRecord);
  if (packet.bytes.size() != sizeof(wire::Header) + records_size + h.size) return false;
  out->records.resize(h.descriptor_count);
  if (records_size) memcpy(out->records.data(), packet.bytes.data() + sizeof(wire::Header), records_size);
  out->message = packet.bytes.data() + sizeof(wire::Header) + records_size;
  size_t expected_fds = (h.flags & wire::kHasReply) ? 1 : 0;
  for (const auto& r : out->records) expected_fds += r.reserved ? 0 : 1;
  return expected_fds == packet.fds.size();
}

mach_msg_size_t TrailerSize(mach_msg_option_t option) {
  switch ((option >> 24) & 0xf) {
    case MACH_RCV_TRAILER_NULL: return sizeof(mach_msg_trailer_t);
    case MACH_RCV_TRAILER_SEQNO: return 12;
    case MACH_RCV_TRAILER_SENDER: return 20;
    default: return sizeof(mach_msg_audit_trailer_t);
  }
}

void WriteTrailer(uint8_t* at, mach_msg_size_t size, const ucred& sender) {
  mach_msg_audit_trailer_t trailer{};
  trailer.msgh_trailer_type = MACH_MSG_TRAILER_FORMAT_0;
  trailer.msgh_trailer_size = size;
  trailer.msgh_sender.val[0] = sender.uid;
  trailer.msgh_sender.val[1] = sender.gid;
  trailer.msgh_audit.val[0] = sender.uid;  // audit user
  trailer.msgh_audit.val[1] = sender.uid;  // effective user
  trailer.msgh_audit.val[2] = sender.gid;
  trailer.msgh_audit.val[3] = sender.uid;
  trailer.msgh_audit.val[4] = sender.gid;
  trailer.msgh_audit.val[5] = static_cast<unsigned>(sender.pid);
  trailer.msgh_audit.val[7] = SenderVersion(sender.pid);
  memcpy(at, &trailer, size);
}

// Gives the packet's rights names in this task and writes the message as the
// receiver sees it: ports swapped, descriptors renamed, trailer appended.
mach_msg_return_t Deliver(Packet& packet, const Parsed& parsed, mach_msg_header_t* msg, mach_msg_option_t option,
                          mach_msg_size_t rcv_size, mach_port_name_t rcv_name) {
  const mach_msg_size_t size = parsed.header.size;
  const mach_msg_size_t aligned = (size + 3) & ~3u;
  const mach_msg_size_t trailer_size = TrailerSize(option);
  if (aligned + trailer_size > rcv_size) return MACH_RCV_TOO_LARGE;  // the rights close with the packet

  PortTable& table = PortTable::Get();
  size_t next_fd = 0;
  auto take_send_right = [&]() { return table.Insert(PortEntry::Send(std::move(packet.fds[next_fd++]))); };
  auto* bytes = reinterpret_cast<uint8_t*>(msg);
  memcpy(bytes, parsed.message, size);
  memset(bytes + size, 0, aligned - size);

  mach_port_name_t reply = (parsed.header.flags & wire::kHasReply) ? take_send_right() : MACH_PORT_NULL;
  for (uint32_t n = 0; n < parsed.records.size(); n++) {
    auto* d = reinterpret_cast<mach_msg_port_descriptor_t*>(bytes + wire::kDescriptorsOffset + n * wire::kDescriptorSize);
    const wire::DescriptorRecord& record = parsed.records[n];
    if (record.reserved) {
      d->name = MACH_PORT_NULL;
    } else if (record.kind == wire::kSurfaceRecord) {
      d->name = table.Insert(PortEntry::Surface(std::move(packet.fds[next_fd++]), record.surface));
    } else {
      d->name = take_send_right();
    }
    d->disposition = MACH_MSG_TYPE_PORT_SEND;
  }
  msg->msgh_bits = (msg->msgh_bits & MACH_MSGH_BITS_COMPLEX) | (reply ? MACH_MSG_TYPE_PORT_SEND : 0);
  msg->msgh_size = size;
  msg->msgh_remote_port = reply;
  msg->msgh_local_port = rcv_name;
  msg->msgh_voucher_port = MACH_PORT_NULL;
  WriteTrailer(bytes + aligned, trailer_size, packet.sender);
  return MACH_MSG_SUCCESS;
}

int Remaining(int64_t deadline) {
  if (deadline < 0) return -1;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  int64_t left = deadline - (int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
  return left > 0 ? int(left) : 0;
}

}  // namespace

mach_msg_return_t Receive(mach_msg_header_t* msg, mach_msg_option_t option, mach_msg_size_t rcv_size,
                          mach_port_name_t rcv_name, int64_t deadline) {
  PortEntry entry;
  if (!PortTable::Get().Find(rcv_name, &entry) || entry.kind != PortEntry::Kind::kReceive)
    return MACH_RCV_INVALID_NAME;
  ReceivePort& port = *entry.receive;
  for (;;) {
    if (port.dead()) return MACH_RCV_PORT_DIED;
    ReceivePort::PollSet set = port.Snapshot();
    std::vector<pollfd> fds{{port.wake_fd(), POLLIN, 0}};
    for (int fd : set.listeners) fds.push_back({fd, POLLIN, 0});
    for (int fd : set.connections) fds.push_back({fd, POLLIN, 0});
    int r = poll(fds.data(), fds.size(), Remaining(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return MACH_RCV_TIMED_OUT;
    if (r < 0 || fds[0].revents) return MACH_RCV_PORT_DIED;
    std::vector<int> ready;
    for (size_t i = 1 + set.listeners.size(); i < fds.size(); i++)
      if (fds[i].revents) ready.push_back(fds[i].fd);
    for (size_t i = 1; i <= set.listeners.size(); i++)
      // One accept per wake (the listener stays readable while more wait);
      // the new connection is read at once: a sender writes right after it
      // connects.
      if (fds[i].revents & POLLIN)
        if (int fd = port.AcceptOn(fds[i].fd); fd >= 0) ready.push_back(fd);
    for (int fd : ready) {
      Packet packet;
      ReadResult result = ReadPacket(fd, &packet);
      if (result == ReadResult::kClosed) port.DropConnection(fd);
      Parsed parsed;
      if (result != ReadResult::kPacket || !Parse(packet, &parsed)) continue;
      return Deliver(packet, parsed, msg, option, rcv_size, rcv_name);
    }
  }
}

}  // namespace qrb::mach
