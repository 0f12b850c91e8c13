// mach_msg over the ports' sockets. A send resolves the destination, the
// reply right and the port descriptors to descriptors and writes one packet;
// a receive waits on the port's listeners and connections, turns the rights
// that came along into names of this task, swaps the header's ports as the
// kernel does and appends the trailer, whose audit token holds the sender's
// process as the kernel reported it for that very packet.
#include <mach/message.h>
#include <mach/mach_port.h>

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "port_table.h"
#include "receive.h"
#include "wire.h"

namespace {

using qrb::mach::Fd;
using qrb::mach::PortEntry;
using qrb::mach::PortTable;
namespace wire = qrb::mach::wire;

// A right that goes out with a message.
struct OutgoingRight {
  std::shared_ptr<Fd> fd;  // null for a null port
  wire::DescriptorRecord record{};
  mach_port_name_t moved = MACH_PORT_NULL;  // dropped here once sent
};

bool IsSendDisposition(mach_msg_type_name_t d) {
  return d == MACH_MSG_TYPE_COPY_SEND || d == MACH_MSG_TYPE_MOVE_SEND || d == MACH_MSG_TYPE_MOVE_SEND_ONCE;
}

bool ResolveRight(mach_port_name_t name, mach_msg_type_name_t disposition, OutgoingRight* out) {
  PortEntry entry;
  if (!PortTable::Get().Find(name, &entry)) return false;
  bool make = disposition == MACH_MSG_TYPE_MAKE_SEND || disposition == MACH_MSG_TYPE_MAKE_SEND_ONCE;
  if (make) {
    if (entry.kind != PortEntry::Kind::kReceive) return false;
    out->fd = entry.receive->OwnConnection();
    return out->fd != nullptr;
  }
  if (!IsSendDisposition(disposition)) return false;
  if (entry.kind == PortEntry::Kind::kSurface) {
    out->fd = entry.fd;
    out->record.kind = wire::kSurfaceRecord;
    out->record.surface = entry.surface;
  } else {
    out->fd = qrb::mach::SendConnection(entry);
    if (!out->fd) return false;
  }
  if (disposition != MACH_MSG_TYPE_COPY_SEND) out->moved = name;
  return true;
}

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Milliseconds left until the deadline (-1: wait for ever).
int Remaining(int64_t deadline) {
  if (deadline < 0) return -1;
  int64_t left = deadline - NowMs();
  return left > 0 ? int(left) : 0;
}

mach_msg_return_t WritePacket(int fd, const std::vector<uint8_t>& packet, const int* fds, size_t fd_count,
                              int64_t deadline) {
  iovec iov{const_cast<uint8_t*>(packet.data()), packet.size()};
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int) * (wire::kMaxDescriptors + 1))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  if (fd_count) {
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * fd_count);
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fd_count);
    memcpy(CMSG_DATA(cmsg), fds, sizeof(int) * fd_count);
  }
  for (;;) {
    if (sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return MACH_MSG_SUCCESS;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno == ENOBUFS ? MACH_SEND_NO_BUFFER : MACH_SEND_INVALID_DEST;
    pollfd p{fd, POLLOUT, 0};
    int r = poll(&p, 1, Remaining(deadline));
    if (r == 0) return MACH_SEND_TIMED_OUT;
    if (r < 0 && errno != EINTR) return MACH_SEND_INVALID_DEST;
    if (p.revents & (POLLHUP | POLLERR)) return MACH_SEND_INVALID_DEST;
  }
}

mach_msg_return_t Send(const mach_msg_header_t* msg, mach_msg_size_t size, int64_t deadline) {
  if (size < sizeof(mach_msg_header_t)) return MACH_SEND_MSG_TOO_SMALL;
  if (size > QRB_MACH_MSG_SIZE_MAX) return MACH_SEND_TOO_LARGE;
  const mach_msg_bits_t bits = msg->msgh_bits;

  OutgoingRight dest;
  if (!MACH_PORT_VALID(msg->msgh_remote_port) ||
      !ResolveRight(msg->msgh_remote_port, MACH_MSGH_BITS_REMOTE(bits), &dest) || dest.record.kind != wire::kSendRecord)
    return MACH_SEND_INVALID_DEST;

  // Fixed arrays and a packet buffer the thread keeps: a send allocates
  // nothing once the thread has sent its largest message.
  std::array<OutgoingRight, wire::kMaxDescriptors + 1> rights;  // the reply right first, if any
  size_t right_count = 0;
  OutgoingRight reply;
  if (msg->msgh_local_port != MACH_PORT_NULL) {
    if (!ResolveRight(msg->msgh_local_port, MACH_MSGH_BITS_LOCAL(bits), &reply) || reply.record.kind != wire::kSendRecord)
      return MACH_SEND_INVALID_REPLY;
    rights[right_count++] = reply;
  }

  std::array<wire::DescriptorRecord, wire::kMaxDescriptors> records;
  uint32_t record_count = 0;
  if (bits & MACH_MSGH_BITS_COMPLEX) {
    if (size < wire::kDescriptorsOffset) return MACH_SEND_MSG_TOO_SMALL;
    record_count = reinterpret_cast<const mach_msg_body_t*>(msg + 1)->msgh_descriptor_count;
    if (record_count > wire::kMaxDescriptors || wire::kDescriptorsOffset + record_count * wire::kDescriptorSize > size)
      return MACH_SEND_MSG_TOO_SMALL;
  }
  const size_t body_offset = sizeof(wire::Header) + record_count * sizeof(wire::DescriptorRecord);
  thread_local std::vector<uint8_t> packet;
  packet.resize(body_offset + size);
  uint8_t* body = packet.data() + body_offset;
  memcpy(body, msg, size);
  auto* header = reinterpret_cast<mach_msg_header_t*>(body);
  header->msgh_size = size;
  header->msgh_remote_port = header->msgh_local_port = MACH_PORT_NULL;

  for (uint32_t n = 0; n < record_count; n++) {
    auto* d = reinterpret_cast<mach_msg_port_descriptor_t*>(body + wire::kDescriptorsOffset + n * wire::kDescriptorSize);
    if (d->type != MACH_MSG_PORT_DESCRIPTOR) return MACH_SEND_INVALID_TYPE;
    OutgoingRight right;
    if (d->name != MACH_PORT_NULL && !ResolveRight(d->name, d->disposition, &right)) return MACH_SEND_INVALID_RIGHT;
    records[n] = right.record;
    if (right.fd) rights[right_count++] = right;
    else records[n].kind = wire::kSendRecord, records[n].reserved = 1;  // a null port
    d->name = MACH_PORT_NULL;
  }

  const wire::Header wire_header{.magic = wire::kMagic,
                                 .flags = reply.fd ? wire::kHasReply : 0,
                                 .size = size,
                                 .descriptor_count = record_count};
  memcpy(packet.data(), &wire_header, sizeof(wire_header));
  if (record_count)
    memcpy(packet.data() + sizeof(wire_header), records.data(), record_count * sizeof(wire::DescriptorRecord));

  std::array<int, wire::kMaxDescriptors + 1> fds;
  for (size_t n = 0; n < right_count; n++) fds[n] = rights[n].fd->get();
  mach_msg_return_t result = WritePacket(dest.fd->get(), packet, fds.data(), right_count, deadline);
  if (result != MACH_MSG_SUCCESS) return result;
  if (dest.moved) PortTable::Get().DropSendRight(dest.moved);
  for (size_t n = 0; n < right_count; n++)
    if (rights[n].moved) PortTable::Get().DropSendRight(rights[n].moved);
  return MACH_MSG_SUCCESS;
}

}  // namespace

mach_msg_return_t mach_msg(mach_msg_header_t* msg, mach_msg_option_t option, mach_msg_size_t send_size,
                           mach_msg_size_t rcv_size, mach_port_name_t rcv_name, mach_msg_timeout_t timeout,
                           mach_port_name_t /*notify*/) {
  if (!msg) return (option & MACH_SEND_MSG) ? MACH_SEND_INVALID_DATA : MACH_RCV_INVALID_DATA;
  if (option & MACH_SEND_MSG) {
    int64_t deadline = (option & MACH_SEND_TIMEOUT) ? NowMs() + timeout : -1;
    mach_msg_return_t r = Send(msg, send_size, deadline);
    if (r != MACH_MSG_SUCCESS) return r;
  }
  if (option & MACH_RCV_MSG) {
    int64_t deadline = (option & MACH_RCV_TIMEOUT) ? NowMs() + timeout : -1;
    return qrb::mach::Receive(msg, option, rcv_size, rcv_name, deadline);
  }
  return MACH_MSG_SUCCESS;
}

void mach_msg_destroy(mach_msg_header_t* msg) {
  if (!msg) return;
  mach_msg_type_name_t remote = MACH_MSGH_BITS_REMOTE(msg->msgh_bits);
  if (MACH_PORT_VALID(msg->msgh_remote_port) && IsSendDisposition(remote))
    mach_port_deallocate(mach_task_self(), msg->msgh_remote_port);
  if (!(msg->msgh_bits & MACH_MSGH_BITS_COMPLEX) || msg->msgh_size < wire::kDescriptorsOffset) return;
  uint32_t count = reinterpret_cast<const mach_msg_body_t*>(msg + 1)->msgh_descriptor_count;
  for (uint32_t n = 0; n < count && wire::kDescriptorsOffset + (n + 1) * wire::kDescriptorSize <= msg->msgh_size; n++) {
    auto* d = reinterpret_cast<mach_msg_port_descriptor_t*>(reinterpret_cast<uint8_t*>(msg) + wire::kDescriptorsOffset +
                                                            n * wire::kDescriptorSize);
    if (d->type == MACH_MSG_PORT_DESCRIPTOR && MACH_PORT_VALID(d->name) && IsSendDisposition(d->disposition))
      mach_port_deallocate(mach_task_self(), d->name);
  }
}
