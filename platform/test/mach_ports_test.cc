// Mach ports and messages over the platform's sockets: the header swap, port
// descriptors carrying IOSurfaces, the audit trailer with the sender's
// process, time-outs and dead ports, and the bootstrap names across real
// processes (a crashed process leaves no name behind).
#include <IOSurface/IOSurface.h>
#include <bsm/libbsm.h>
#include <gtest/gtest.h>
#include <mach/mach.h>
#include <servers/bootstrap.h>
#include <sim/mach.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../src/mach/port_table.h"
#include "cf_test_dictionary.h"
#include "peer_process.h"

namespace {

using qrb::cf::Ref;

constexpr mach_msg_option_t kReceiveWithAudit = 0x03000102;  // receive, time-out, audit trailer

// The layout of the transport's frame message: header, one port descriptor,
// then the payload; 124 bytes, so the trailer starts at 124.
struct FrameMessage {
  mach_msg_header_t header;
  mach_msg_body_t body;
  mach_msg_port_descriptor_t surface;
  char token[64];
  uint64_t sequence;
  uint64_t generation;
  uint32_t top_down;
};
static_assert(sizeof(FrameMessage) == 124 + 4 || sizeof(FrameMessage) == 124, "layout");

struct ReturnMessage {
  mach_msg_header_t header;
  uint64_t sequence;
};

Ref<IOSurfaceRef> MakeSurface() {
  TestDictionary props;
  props.Set(kIOSurfaceWidth, 16).Set(kIOSurfaceHeight, 8).Set(kIOSurfaceBytesPerElement, 4)
      .Set(kIOSurfacePixelFormat, 0x42475241);
  return Ref<IOSurfaceRef>(IOSurfaceCreate(props.get()));
}

std::string UniqueName(const char* what) {
  static int counter = 0;
  return std::string("com.qrbstudio.test.") + what + "." + std::to_string(getpid()) + "." + std::to_string(++counter);
}

// A receive right with one send right, registered under a fresh name.
struct Service {
  std::string name = UniqueName("service");
  mach_port_t port = MACH_PORT_NULL;
  Service() {
    EXPECT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &port), KERN_SUCCESS);
    EXPECT_EQ(mach_port_insert_right(mach_task_self(), port, port, MACH_MSG_TYPE_MAKE_SEND), KERN_SUCCESS);
    EXPECT_EQ(bootstrap_register(bootstrap_port, name.c_str(), port), BOOTSTRAP_SUCCESS);
  }
  ~Service() {
    bootstrap_register(bootstrap_port, name.c_str(), MACH_PORT_NULL);
    mach_port_destroy(mach_task_self(), port);
  }
};

mach_port_t LookUp(const std::string& name) {
  mach_port_t port = MACH_PORT_NULL;
  EXPECT_EQ(bootstrap_look_up(bootstrap_port, name.c_str(), &port), BOOTSTRAP_SUCCESS) << name;
  return port;
}

TEST(MachPorts, FrameMessageRoundTripsWithSurfaceReplyAndTrailer) {
  size_t names_before = qrb_mach_port_name_count();
  {
    Service service;
    mach_port_t reply_port = MACH_PORT_NULL;
    ASSERT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &reply_port), KERN_SUCCESS);
    auto surface = MakeSurface();
    ASSERT_TRUE(surface);

    FrameMessage out{};
    out.header.msgh_bits = MACH_MSGH_BITS_COMPLEX | MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, MACH_MSG_TYPE_MAKE_SEND);
    out.header.msgh_remote_port = LookUp(service.name);
    out.header.msgh_local_port = reply_port;
    out.header.msgh_id = 0x5A545632;
    out.body.msgh_descriptor_count = 1;
    out.surface.name = IOSurfaceCreateMachPort(surface.get());
    out.surface.disposition = MACH_MSG_TYPE_COPY_SEND;
    out.surface.type = MACH_MSG_PORT_DESCRIPTOR;
    strcpy(out.token, "camera-1");
    out.sequence = 41;
    ASSERT_EQ(mach_msg(&out.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, 124, 0, MACH_PORT_NULL, 10, MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
    mach_port_deallocate(mach_task_self(), out.surface.name);
    mach_port_deallocate(mach_task_self(), out.header.msgh_remote_port);

    alignas(8) uint8_t buffer[240] = {};
    auto* in = reinterpret_cast<FrameMessage*>(buffer);
    ASSERT_EQ(mach_msg(&in->header, kReceiveWithAudit, 0, sizeof(buffer), service.port, 1000, MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
    EXPECT_EQ(in->header.msgh_size, 124u);
    EXPECT_TRUE(in->header.msgh_bits & MACH_MSGH_BITS_COMPLEX);
    EXPECT_EQ(in->header.msgh_local_port, service.port);  // the ports are swapped on receipt
    EXPECT_TRUE(MACH_PORT_VALID(in->header.msgh_remote_port));
    EXPECT_EQ(in->header.msgh_id, 0x5A545632);
    EXPECT_STREQ(in->token, "camera-1");
    EXPECT_EQ(in->sequence, 41u);

    IOSurfaceRef received = IOSurfaceLookupFromMachPort(in->surface.name);
    ASSERT_TRUE(received);
    EXPECT_EQ(IOSurfaceGetID(received), IOSurfaceGetID(surface.get()));
    static_cast<uint8_t*>(IOSurfaceGetBaseAddress(surface.get()))[5] = 0xAB;
    EXPECT_EQ(static_cast<uint8_t*>(IOSurfaceGetBaseAddress(received))[5], 0xAB);
    CFRelease(received);

    mach_msg_audit_trailer_t trailer;
    memcpy(&trailer, buffer + 124, sizeof(trailer));
    EXPECT_EQ(trailer.msgh_trailer_type, 0u);
    EXPECT_EQ(trailer.msgh_trailer_size, 52u);
    EXPECT_EQ(audit_token_to_pid(trailer.msgh_audit), getpid());
    EXPECT_EQ(uint32_t(audit_token_to_pidversion(trailer.msgh_audit)), qrb::mach::ProcessVersion(getpid()));
    EXPECT_NE(audit_token_to_pidversion(trailer.msgh_audit), 0);

    // The return goes to the reply right at once (time-out 0).
    ReturnMessage ret{};
    ret.header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
    ret.header.msgh_remote_port = in->header.msgh_remote_port;
    ret.header.msgh_id = 0x5A545633;
    ret.sequence = in->sequence;
    ASSERT_EQ(mach_msg(&ret.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof(ret), 0, MACH_PORT_NULL, 0,
                       MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
    mach_msg_destroy(&in->header);

    alignas(8) uint8_t answer[96] = {};
    auto* back = reinterpret_cast<ReturnMessage*>(answer);
    ASSERT_EQ(mach_msg(&back->header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0, sizeof(answer), reply_port, 1000,
                       MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
    EXPECT_EQ(back->header.msgh_id, 0x5A545633);
    EXPECT_EQ(back->sequence, 41u);
    EXPECT_EQ(back->header.msgh_remote_port, MACH_PORT_NULL);
    mach_msg_destroy(&back->header);
    mach_port_destroy(mach_task_self(), reply_port);
  }
  EXPECT_EQ(qrb_mach_port_name_count(), names_before) << "a right outlived its message";
}

TEST(MachPorts, FailuresReportTheirStatus) {
  Service service;
  alignas(8) uint8_t buffer[240] = {};
  auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);

  EXPECT_EQ(mach_msg(header, kReceiveWithAudit, 0, sizeof(buffer), service.port, 1, MACH_PORT_NULL),
            MACH_RCV_TIMED_OUT);
  mach_port_t unknown = 0xdead;
  EXPECT_EQ(bootstrap_look_up(bootstrap_port, (service.name + ".missing").c_str(), &unknown),
            BOOTSTRAP_UNKNOWN_SERVICE);
  EXPECT_EQ(unknown, MACH_PORT_NULL);
  EXPECT_EQ(bootstrap_register(bootstrap_port, service.name.c_str(), service.port), BOOTSTRAP_NAME_IN_USE);

  mach_port_t sender = LookUp(service.name);
  EXPECT_EQ(mach_msg(header, kReceiveWithAudit, 0, sizeof(buffer), sender, 1, MACH_PORT_NULL),
            MACH_RCV_INVALID_NAME);

  // A descriptor naming nothing, and a descriptor of another type.
  FrameMessage bad{};
  bad.header.msgh_bits = MACH_MSGH_BITS_COMPLEX | MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
  bad.header.msgh_remote_port = sender;
  bad.body.msgh_descriptor_count = 1;
  bad.surface.name = 0x4242;
  bad.surface.disposition = MACH_MSG_TYPE_COPY_SEND;
  EXPECT_EQ(mach_msg(&bad.header, MACH_SEND_MSG, 124, 0, MACH_PORT_NULL, 0, MACH_PORT_NULL), MACH_SEND_INVALID_RIGHT);
  bad.surface.type = 1;
  EXPECT_EQ(mach_msg(&bad.header, MACH_SEND_MSG, 124, 0, MACH_PORT_NULL, 0, MACH_PORT_NULL), MACH_SEND_INVALID_TYPE);

  // A message larger than the receive buffer is refused (and dropped).
  ReturnMessage small{};
  small.header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
  small.header.msgh_remote_port = sender;
  ASSERT_EQ(mach_msg(&small.header, MACH_SEND_MSG, sizeof(small), 0, MACH_PORT_NULL, 0, MACH_PORT_NULL),
            MACH_MSG_SUCCESS);
  EXPECT_EQ(mach_msg(header, kReceiveWithAudit, 0, 40, service.port, 1000, MACH_PORT_NULL), MACH_RCV_TOO_LARGE);

  // Once unregistered the name is gone; once destroyed the port refuses sends.
  EXPECT_EQ(bootstrap_register(bootstrap_port, service.name.c_str(), MACH_PORT_NULL), BOOTSTRAP_SUCCESS);
  EXPECT_EQ(bootstrap_look_up(bootstrap_port, service.name.c_str(), &unknown), BOOTSTRAP_UNKNOWN_SERVICE);
  ASSERT_EQ(mach_port_destroy(mach_task_self(), service.port), KERN_SUCCESS);
  EXPECT_EQ(mach_msg(&small.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof(small), 0, MACH_PORT_NULL, 10,
                     MACH_PORT_NULL),
            MACH_SEND_INVALID_DEST);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), sender), KERN_SUCCESS);
  service.port = MACH_PORT_NULL;
}

TEST(MachPorts, DestroyWakesABlockedReceive) {
  // The receive must be waiting when the port goes; a loaded machine may start
  // the thread late (the receive then finds no port), so wait longer each try.
  bool woken = false;
  for (int attempt = 1; attempt <= 20 && !woken; attempt++) {
    mach_port_t port = MACH_PORT_NULL;
    ASSERT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &port), KERN_SUCCESS);
    mach_msg_return_t result = MACH_MSG_SUCCESS;
    std::thread receiver([&] {
      alignas(8) uint8_t buffer[240] = {};
      result = mach_msg(reinterpret_cast<mach_msg_header_t*>(buffer), MACH_RCV_MSG, 0, sizeof(buffer), port,
                        MACH_MSG_TIMEOUT_NONE, MACH_PORT_NULL);
    });
    usleep(20000 * attempt);
    mach_port_destroy(mach_task_self(), port);
    receiver.join();  // a receive that is never woken hangs here
    ASSERT_TRUE(result == MACH_RCV_PORT_DIED || result == MACH_RCV_INVALID_NAME) << std::hex << result;
    woken = result == MACH_RCV_PORT_DIED;
  }
  EXPECT_TRUE(woken);
}

TEST(MachPorts, AnotherProcessSendsWithItsOwnPidInTheTrailer) {
  Service service;
  qrb::test::Peer peer("mach_peer", {"send", service.name, "77"});
  alignas(8) uint8_t buffer[240] = {};
  auto* in = reinterpret_cast<FrameMessage*>(buffer);
  ASSERT_EQ(mach_msg(&in->header, kReceiveWithAudit, 0, sizeof(buffer), service.port, 10000, MACH_PORT_NULL),
            MACH_MSG_SUCCESS);
  mach_msg_audit_trailer_t trailer;
  memcpy(&trailer, buffer + ((in->header.msgh_size + 3) & ~3u), sizeof(trailer));
  EXPECT_EQ(audit_token_to_pid(trailer.msgh_audit), peer.pid());
  EXPECT_EQ(uint32_t(audit_token_to_pidversion(trailer.msgh_audit)), qrb::mach::ProcessVersion(peer.pid()));

  IOSurfaceRef surface = IOSurfaceLookupFromMachPort(in->surface.name);
  ASSERT_TRUE(surface);
  EXPECT_EQ(IOSurfaceGetWidth(surface), 16u);
  EXPECT_EQ(static_cast<uint8_t*>(IOSurfaceGetBaseAddress(surface))[100], 77);
  CFRelease(surface);

  mach_msg_header_t answer{};
  answer.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
  answer.msgh_remote_port = in->header.msgh_remote_port;
  answer.msgh_id = 7;
  ASSERT_EQ(mach_msg(&answer, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof(answer), 0, MACH_PORT_NULL, 0, MACH_PORT_NULL),
            MACH_MSG_SUCCESS);
  mach_msg_destroy(&in->header);
  int status = -1;
  EXPECT_EQ(peer.Finish(&status), "reply 7\n");
  EXPECT_EQ(status, 0);
}

// The start stamp of a sender is kept only while that very process lives:
// once it has ended the id answers afresh from the process table.
TEST(MachPorts, SenderStampEndsWithItsProcess) {
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  const uint32_t version = qrb::mach::ProcessVersion(child);
  ASSERT_NE(version, 0u);
  EXPECT_EQ(qrb::mach::SenderVersion(child), version);
  EXPECT_EQ(qrb::mach::SenderVersion(child), version);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(qrb::mach::SenderVersion(child), 0u);
  EXPECT_EQ(qrb::mach::SenderVersion(getpid()), qrb::mach::ProcessVersion(getpid()));
}

// A surface that came from another process stays mapped a while after its
// holders let go, so that the same surface arriving again is found mapped;
// once unused for about a second it is let go.
TEST(MachPorts, ArrivedSurfaceStaysMappedAWhileAfterItsRelease) {
  Service service;
  qrb::test::Peer peer("mach_peer", {"send", service.name, "9", "2"});
  IOSurfaceID id = 0;
  for (int n = 0; n < 2; n++) {
    alignas(8) uint8_t buffer[240] = {};
    auto* in = reinterpret_cast<FrameMessage*>(buffer);
    ASSERT_EQ(mach_msg(&in->header, kReceiveWithAudit, 0, sizeof(buffer), service.port, 10000, MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
    IOSurfaceRef surface = IOSurfaceLookupFromMachPort(in->surface.name);
    ASSERT_TRUE(surface);
    EXPECT_EQ(static_cast<uint8_t*>(IOSurfaceGetBaseAddress(surface))[100], 9);
    if (n == 0) {
      id = IOSurfaceGetID(surface);
    } else {
      EXPECT_EQ(IOSurfaceGetID(surface), id);
      mach_msg_header_t answer{};
      answer.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
      answer.msgh_remote_port = in->header.msgh_remote_port;
      answer.msgh_id = 7;
      EXPECT_EQ(mach_msg(&answer, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof(answer), 0, MACH_PORT_NULL, 0,
                         MACH_PORT_NULL),
                MACH_MSG_SUCCESS);
    }
    CFRelease(surface);
    mach_msg_destroy(&in->header);
    IOSurfaceRef kept = IOSurfaceLookup(id);
    EXPECT_TRUE(kept) << "let go with its last holder";
    if (kept) CFRelease(kept);
  }
  int status = -1;
  EXPECT_EQ(peer.Finish(&status), "reply 7\n");
  bool gone = false;
  for (int wait = 0; wait < 100 && !gone; wait++) {  // the timer may run late on a loaded machine
    usleep(50000);
    IOSurfaceRef kept = IOSurfaceLookup(id);
    gone = !kept;
    if (kept) CFRelease(kept);
  }
  EXPECT_TRUE(gone) << "still mapped 5 s after its last use";
}

// One message from a peer process: the trailer's pid and start stamp; the
// peer is answered so that it ends.
std::pair<pid_t, uint32_t> ReceiveFromPeer(const Service& service, qrb::test::Peer& peer) {
  alignas(8) uint8_t buffer[240] = {};
  auto* in = reinterpret_cast<FrameMessage*>(buffer);
  std::pair<pid_t, uint32_t> sender{-1, 0};
  if (mach_msg(&in->header, kReceiveWithAudit, 0, sizeof(buffer), service.port, 10000, MACH_PORT_NULL) !=
      MACH_MSG_SUCCESS)
    return sender;
  mach_msg_audit_trailer_t trailer;
  memcpy(&trailer, buffer + ((in->header.msgh_size + 3) & ~3u), sizeof(trailer));
  sender = {audit_token_to_pid(trailer.msgh_audit), uint32_t(audit_token_to_pidversion(trailer.msgh_audit))};
  mach_msg_header_t answer{};
  answer.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
  answer.msgh_remote_port = in->header.msgh_remote_port;
  answer.msgh_id = 7;
  mach_msg(&answer, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof(answer), 0, MACH_PORT_NULL, 0, MACH_PORT_NULL);
  mach_msg_destroy(&in->header);
  int status = -1;
  peer.Finish(&status);
  return sender;
}

// A later process that gets the id of an earlier sender (made to happen with
// the kernel's next-pid control) gets its own start stamp in the trailer, not
// the one kept for the earlier process.
TEST(MachPorts, ReusedPidGetsItsOwnStamp) {
  const char* control = "/proc/sys/kernel/ns_last_pid";
  if (access(control, W_OK) != 0) GTEST_SKIP() << "the next process id cannot be chosen here";
  Service service;
  for (int attempt = 0; attempt < 10; attempt++) {
    qrb::test::Peer first("mach_peer", {"send", service.name, "1"});
    auto [first_pid, first_stamp] = ReceiveFromPeer(service, first);
    ASSERT_EQ(first_pid, first.pid());
    ASSERT_NE(first_stamp, 0u);
    usleep(30000);  // the start stamp counts clock ticks: the next process starts in a later one
    FILE* next = fopen(control, "w");
    if (!next) GTEST_SKIP() << "the next process id cannot be chosen here";
    fprintf(next, "%d", first_pid - 1);
    fclose(next);
    qrb::test::Peer second("mach_peer", {"send", service.name, "2"});
    auto [second_pid, second_stamp] = ReceiveFromPeer(service, second);
    ASSERT_EQ(second_pid, second.pid());
    if (second_pid != first_pid) continue;  // another process took the id first
    EXPECT_NE(second_stamp, first_stamp);
    EXPECT_NE(second_stamp, 0u);
    return;
  }
  GTEST_SKIP() << "other processes kept taking the id";
}

// Reply rights made from one receive right, message after message, all reach
// it in order, and all fail once it is destroyed.
TEST(MachPorts, ReplyRightsMadeAgainAndAgainReachTheirPort) {
  Service service;
  mach_port_t reply_port = MACH_PORT_NULL;
  ASSERT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &reply_port), KERN_SUCCESS);
  mach_port_t sender = LookUp(service.name);
  std::vector<mach_port_t> replies;
  for (uint64_t n = 1; n <= 3; n++) {
    ReturnMessage out{};
    out.header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, MACH_MSG_TYPE_MAKE_SEND);
    out.header.msgh_remote_port = sender;
    out.header.msgh_local_port = reply_port;
    ASSERT_EQ(mach_msg(&out.header, MACH_SEND_MSG, sizeof(out), 0, MACH_PORT_NULL, 0, MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
    alignas(8) uint8_t buffer[240] = {};
    auto* in = reinterpret_cast<ReturnMessage*>(buffer);
    ASSERT_EQ(mach_msg(&in->header, kReceiveWithAudit, 0, sizeof(buffer), service.port, 1000, MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
    ASSERT_TRUE(MACH_PORT_VALID(in->header.msgh_remote_port));
    replies.push_back(in->header.msgh_remote_port);
  }
  for (uint64_t n = 0; n < replies.size(); n++) {
    ReturnMessage back{};
    back.header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
    back.header.msgh_remote_port = replies[n];
    back.sequence = 10 + n;
    ASSERT_EQ(mach_msg(&back.header, MACH_SEND_MSG, sizeof(back), 0, MACH_PORT_NULL, 0, MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
  }
  for (uint64_t n = 0; n < replies.size(); n++) {
    alignas(8) uint8_t buffer[240] = {};
    auto* in = reinterpret_cast<ReturnMessage*>(buffer);
    ASSERT_EQ(mach_msg(&in->header, kReceiveWithAudit, 0, sizeof(buffer), reply_port, 1000, MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
    EXPECT_EQ(in->sequence, 10 + n);
    mach_msg_audit_trailer_t trailer;
    memcpy(&trailer, buffer + ((in->header.msgh_size + 3) & ~3u), sizeof(trailer));
    EXPECT_EQ(audit_token_to_pid(trailer.msgh_audit), getpid());
  }
  ASSERT_EQ(mach_port_destroy(mach_task_self(), reply_port), KERN_SUCCESS);
  for (mach_port_t reply : replies) {
    ReturnMessage late{};
    late.header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
    late.header.msgh_remote_port = reply;
    EXPECT_EQ(mach_msg(&late.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof(late), 0, MACH_PORT_NULL, 10,
                       MACH_PORT_NULL),
              MACH_SEND_INVALID_DEST);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), reply), KERN_SUCCESS);
  }
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), sender), KERN_SUCCESS);
}

// A simple message with `id` on `right`; the status of the send.
mach_msg_return_t SendId(mach_port_t right, mach_msg_id_t id) {
  mach_msg_header_t out{};
  out.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
  out.msgh_remote_port = right;
  out.msgh_id = id;
  return mach_msg(&out, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof(out), 0, MACH_PORT_NULL, 10, MACH_PORT_NULL);
}

// The id of the next message on `port` (-1 when none comes within `ms`).
mach_msg_id_t ReceiveId(mach_port_t port, mach_msg_timeout_t ms = 1000) {
  alignas(8) uint8_t buffer[240] = {};
  auto* in = reinterpret_cast<mach_msg_header_t*>(buffer);
  if (mach_msg(in, kReceiveWithAudit, 0, sizeof(buffer), port, ms, MACH_PORT_NULL) != MACH_MSG_SUCCESS) return -1;
  mach_msg_destroy(in);
  return in->msgh_id;
}

// As in Mach, looking up a port the task already holds a send right to gives
// the same name with one more user reference; each deallocation drops one,
// and the name goes with the last.
TEST(MachPorts, RepeatedLookUpGivesTheSameNameWithOneMoreReference) {
  Service service;
  const size_t names_before = qrb_mach_port_name_count();
  const mach_port_t first = LookUp(service.name);
  const mach_port_t second = LookUp(service.name);
  ASSERT_TRUE(MACH_PORT_VALID(first));
  EXPECT_EQ(second, first);
  EXPECT_EQ(qrb_mach_port_name_count(), names_before + 1);

  EXPECT_EQ(mach_port_deallocate(mach_task_self(), first), KERN_SUCCESS);
  ASSERT_EQ(SendId(first, 1), MACH_MSG_SUCCESS) << "one reference is left";
  EXPECT_EQ(ReceiveId(service.port), 1);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), first), KERN_SUCCESS);
  EXPECT_EQ(SendId(first, 2), MACH_SEND_INVALID_DEST);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), first), KERN_INVALID_NAME);
  EXPECT_EQ(qrb_mach_port_name_count(), names_before);

  // Looked up again once none is held, the right still reaches the port.
  const mach_port_t again = LookUp(service.name);
  ASSERT_EQ(SendId(again, 3), MACH_MSG_SUCCESS);
  EXPECT_EQ(ReceiveId(service.port), 3);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), again), KERN_SUCCESS);
  EXPECT_EQ(qrb_mach_port_name_count(), names_before);
}

// A name unbound from its port is not found any more, even by a task that
// looked it up before; a right held from before still reaches the old port;
// the name registered anew for another port leads there, not to the old one.
TEST(MachPorts, LookUpFollowsTheNameToItsCurrentPort) {
  Service old_service;
  const mach_port_t held = LookUp(old_service.name);
  ASSERT_EQ(bootstrap_register(bootstrap_port, old_service.name.c_str(), MACH_PORT_NULL), BOOTSTRAP_SUCCESS);
  mach_port_t unknown = 0xdead;
  EXPECT_EQ(bootstrap_look_up(bootstrap_port, old_service.name.c_str(), &unknown), BOOTSTRAP_UNKNOWN_SERVICE);
  EXPECT_EQ(unknown, MACH_PORT_NULL);
  ASSERT_EQ(SendId(held, 4), MACH_MSG_SUCCESS);
  EXPECT_EQ(ReceiveId(old_service.port), 4);

  mach_port_t new_port = MACH_PORT_NULL;
  ASSERT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &new_port), KERN_SUCCESS);
  ASSERT_EQ(mach_port_insert_right(mach_task_self(), new_port, new_port, MACH_MSG_TYPE_MAKE_SEND), KERN_SUCCESS);
  ASSERT_EQ(bootstrap_register(bootstrap_port, old_service.name.c_str(), new_port), BOOTSTRAP_SUCCESS);
  const mach_port_t current = LookUp(old_service.name);
  EXPECT_NE(current, held);
  ASSERT_EQ(SendId(current, 5), MACH_MSG_SUCCESS);
  EXPECT_EQ(ReceiveId(new_port), 5);
  EXPECT_EQ(ReceiveId(old_service.port, 1), -1);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), current), KERN_SUCCESS);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), held), KERN_SUCCESS);
  bootstrap_register(bootstrap_port, old_service.name.c_str(), MACH_PORT_NULL);
  mach_port_destroy(mach_task_self(), new_port);
}

// A message sent on a fresh right before the receiver took the connection in
// is still delivered when the name is unbound meanwhile.
TEST(MachPorts, MessageSentBeforeTheNameIsUnboundArrives) {
  Service service;
  const mach_port_t right = LookUp(service.name);
  ASSERT_EQ(SendId(right, 6), MACH_MSG_SUCCESS);
  ASSERT_EQ(bootstrap_register(bootstrap_port, service.name.c_str(), MACH_PORT_NULL), BOOTSTRAP_SUCCESS);
  EXPECT_EQ(ReceiveId(service.port), 6);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), right), KERN_SUCCESS);
}

// Across real processes: repeated look-ups share one right; a receiver that
// unbinds its name or ends is not reached by a later look-up, and a new
// receiver under the same name is.
TEST(MachPorts, LookUpReachesTheReceiverThatHoldsTheNameNow) {
  const std::string name = UniqueName("serve");
  mach_port_t from_first = MACH_PORT_NULL;
  {
    qrb::test::Peer first("mach_peer", {"serve", name});
    ASSERT_EQ(first.ReadLine(), "ready");
    from_first = LookUp(name);
    EXPECT_EQ(LookUp(name), from_first);
    ASSERT_EQ(SendId(from_first, 1), MACH_MSG_SUCCESS);
    EXPECT_EQ(first.ReadLine(), "got 1");
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), from_first), KERN_SUCCESS);

    // Unbound by its receiver: not found, while the right held still works.
    ASSERT_EQ(SendId(from_first, 99), MACH_MSG_SUCCESS);
    EXPECT_EQ(first.ReadLine(), "got 99 unregistered");
    mach_port_t unknown = MACH_PORT_NULL;
    EXPECT_EQ(bootstrap_look_up(bootstrap_port, name.c_str(), &unknown), BOOTSTRAP_UNKNOWN_SERVICE);
    ASSERT_EQ(SendId(from_first, 2), MACH_MSG_SUCCESS);
    EXPECT_EQ(first.ReadLine(), "got 2");
  }
  {
    qrb::test::Peer second("mach_peer", {"serve", name});
    ASSERT_EQ(second.ReadLine(), "ready");
    const mach_port_t from_second = LookUp(name);
    EXPECT_NE(from_second, from_first);
    ASSERT_EQ(SendId(from_second, 3), MACH_MSG_SUCCESS);
    EXPECT_EQ(second.ReadLine(), "got 3");
    EXPECT_EQ(SendId(from_first, 4), MACH_SEND_INVALID_DEST) << "the first receiver has ended";
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), from_second), KERN_SUCCESS);
    second.Kill();
  }
  // The kept connection leads nowhere now: the name is gone.
  mach_port_t unknown = MACH_PORT_NULL;
  EXPECT_EQ(bootstrap_look_up(bootstrap_port, name.c_str(), &unknown), BOOTSTRAP_UNKNOWN_SERVICE);
  {
    qrb::test::Peer third("mach_peer", {"serve", name});
    ASSERT_EQ(third.ReadLine(), "ready");
    const mach_port_t from_third = LookUp(name);
    ASSERT_EQ(SendId(from_third, 5), MACH_MSG_SUCCESS);
    EXPECT_EQ(third.ReadLine(), "got 5");
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), from_third), KERN_SUCCESS);
  }
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), from_first), KERN_SUCCESS);
}

TEST(MachPorts, NameOfACrashedProcessIsGone) {
  std::string name = UniqueName("crash");
  qrb::test::Peer peer("mach_peer", {"register", name});
  ASSERT_EQ(peer.ReadLine(), "ready");
  mach_port_t port = LookUp(name);
  mach_port_deallocate(mach_task_self(), port);
  peer.Kill();
  EXPECT_EQ(bootstrap_look_up(bootstrap_port, name.c_str(), &port), BOOTSTRAP_UNKNOWN_SERVICE);
}

}  // namespace
