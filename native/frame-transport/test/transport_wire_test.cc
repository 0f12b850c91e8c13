// The frame message as it lies on the wire and the receive-side checks of a
// received buffer, one malformed field at a time.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <regex>

#include "peer_identity.h"
#include "transport_wire.h"

namespace FrameTransport {
namespace {

using Buffer = uint8_t[kReceiveBufferSize];

// A received frame message as the kernel leaves it: the message, then the
// audit trailer at its size aligned to 4.
void ReceivedMessage(Buffer& buffer, const std::function<void(NativeFrameMessage&, mach_msg_audit_trailer_t&)>& edit) {
  std::memset(buffer, 0, kReceiveBufferSize);
  NativeFrameMessage message = BuildFrameMessage({.bits = kPublisherFrameBits,
                                                  .servicePort = 0x1003,
                                                  .replyPort = 0x1005,
                                                  .surfacePort = 0x1007,
                                                  .token = "camera-1",
                                                  .sequence = 7,
                                                  .generation = 42,
                                                  .topDown = true});
  mach_msg_audit_trailer_t trailer{};
  trailer.msgh_trailer_type = MACH_MSG_TRAILER_FORMAT_0;
  trailer.msgh_trailer_size = sizeof trailer;
  trailer.msgh_audit.val[5] = 4242;
  edit(message, trailer);
  std::memcpy(buffer, &message, kFrameMessageSize);
  std::memcpy(buffer + ((message.header.msgh_size + 3) & ~3u), &trailer, sizeof trailer);
}

TEST(TransportWire, FrameMessageLayout) {
  NativeFrameMessage message = BuildFrameMessage({.bits = kOneShotFrameBits,
                                                  .servicePort = 0x1003,
                                                  .replyPort = MACH_PORT_NULL,
                                                  .surfacePort = 0x1009,
                                                  .token = "abc",
                                                  .sequence = 0x0102030405060708ull,
                                                  .generation = 9,
                                                  .topDown = true});
  const auto* bytes = reinterpret_cast<const uint8_t*>(&message);
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  EXPECT_EQ(word, 0x80000013u);
  std::memcpy(&word, bytes + 4, 4);
  EXPECT_EQ(word, 124u);
  std::memcpy(&word, bytes + 20, 4);
  EXPECT_EQ(word, 0x5A545632u);
  std::memcpy(&word, bytes + 28, 4);
  EXPECT_EQ(word, 0x1009u);
  EXPECT_EQ(bytes[38], MACH_MSG_TYPE_COPY_SEND);
  EXPECT_EQ(bytes[39], MACH_MSG_PORT_DESCRIPTOR);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 40)), "abc");
  for (size_t i = 43; i < 104; i++) EXPECT_EQ(bytes[i], 0) << i;
  uint64_t sequence;
  std::memcpy(&sequence, bytes + 104, 8);
  EXPECT_EQ(sequence, 0x0102030405060708ull);
  std::memcpy(&word, bytes + 120, 4);
  EXPECT_EQ(word, 1u);
}

TEST(TransportWire, EachMalformedFieldIsNamedByItsCheck) {
  struct Case {
    const char* what;
    std::function<void(NativeFrameMessage&, mach_msg_audit_trailer_t&)> edit;
    MessageCheck expected;
  };
  const Case cases[] = {
      {"valid", [](auto&, auto&) {}, MessageCheck::kValid},
      {"return id", [](auto& m, auto&) { m.header.msgh_id = kReturnMessageId; }, MessageCheck::kWrongId},
      {"size 128", [](auto& m, auto&) { m.header.msgh_size = 128; }, MessageCheck::kWrongSize},
      {"not complex", [](auto& m, auto&) { m.header.msgh_bits &= ~MACH_MSGH_BITS_COMPLEX; }, MessageCheck::kNotComplex},
      {"no descriptor", [](auto& m, auto&) { m.body.msgh_descriptor_count = 0; }, MessageCheck::kDescriptorCount},
      {"two descriptors", [](auto& m, auto&) { m.body.msgh_descriptor_count = 2; }, MessageCheck::kDescriptorCount},
      {"memory descriptor", [](auto& m, auto&) { m.surface.type = 1; }, MessageCheck::kDescriptorType},
      {"trailer type 1", [](auto&, auto& t) { t.msgh_trailer_type = 1; }, MessageCheck::kTrailerType},
      {"trailer without audit", [](auto&, auto& t) { t.msgh_trailer_size = 20; }, MessageCheck::kTrailerSize},
      {"64-byte token", [](auto& m, auto&) { std::memset(m.token, 'x', sizeof m.token); },
       MessageCheck::kTokenUnterminated},
      {"63-byte token", [](auto& m, auto&) { std::memset(m.token, 'x', 63); }, MessageCheck::kValid},
      {"disposition ignored", [](auto& m, auto&) { m.surface.disposition = MACH_MSG_TYPE_MOVE_SEND; },
       MessageCheck::kValid},
  };
  for (const Case& c : cases) {
    Buffer buffer;
    ReceivedMessage(buffer, c.edit);
    EXPECT_EQ(CheckFrameMessage(buffer), c.expected) << c.what;
  }
  // A size whose trailer would not fit the buffer: checked on the size alone.
  Buffer buffer;
  ReceivedMessage(buffer, [](auto&, auto&) {});
  reinterpret_cast<mach_msg_header_t*>(buffer)->msgh_size = 192;
  EXPECT_EQ(CheckFrameMessage(buffer), MessageCheck::kWrongSize);
}

TEST(TransportWire, ReceivedFieldsComeFromTheBufferAndTheTrailer) {
  Buffer buffer;
  ReceivedMessage(buffer, [](auto& m, auto&) { std::memset(m.token, 'y', 63); });
  ReceivedFields fields = ReadReceivedFields(buffer);
  EXPECT_EQ(fields.token, std::string(63, 'y'));
  EXPECT_EQ(fields.sequence, 7u);
  EXPECT_EQ(fields.generation, 42u);
  EXPECT_TRUE(fields.topDown);
  EXPECT_EQ(fields.replyPort, 0x1003u);  // as built; a real receive swaps the ports
  EXPECT_EQ(fields.surfacePort, 0x1007u);
  EXPECT_EQ(fields.senderPid, 4242);
}

TEST(TransportWire, SurfaceBounds) {
  EXPECT_TRUE(SurfaceAcceptable(kPixelFormatBGRA, 16384, 16384));
  EXPECT_TRUE(SurfaceAcceptable(kPixelFormatBGRA, 1, 1));
  EXPECT_FALSE(SurfaceAcceptable(kPixelFormatBGRA, 16385, 1));
  EXPECT_FALSE(SurfaceAcceptable(kPixelFormatBGRA, 1, 16385));
  EXPECT_FALSE(SurfaceAcceptable(kPixelFormatBGRA, 0, 16));
  EXPECT_FALSE(SurfaceAcceptable(0x34323076 /* '420v' */, 16, 16));
}

TEST(TransportWire, ServiceNamesAreFreshPerReceiver) {
  const std::string a = MakeServiceName(1234), b = MakeServiceName(1234);
  const std::regex form(std::string(QRB_VENDOR_PREFIX) +
                        R"(\.frames\.1234\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_NE(a, b);
  EXPECT_LE(a.size(), kMaxServiceNameBytes);
}

TEST(TransportWire, EmptyTokenHashesToTheStartValue) {
  EXPECT_EQ(TokenHash(""), 0x14650FB0739D0383ull);
  EXPECT_NE(TokenHash("a"), TokenHash("b"));
}

// The permitted sender is one process instance: the same id with another
// start time (a later process that got the id) or an id whose process ended
// is refused.
TEST(PeerIdentityTest, BindsTheIdToTheProcessInstance) {
  PeerIdentity self = IdentifyProcess(getpid());
  ASSERT_NE(self.startUs, 0u);
  EXPECT_TRUE(IsPermittedSender(self, getpid()));
  EXPECT_FALSE(IsPermittedSender(self, getppid()));
  PeerIdentity reused = self;
  reused.startUs += 10000;
  EXPECT_FALSE(IsPermittedSender(reused, getpid()));

  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  PeerIdentity childIdentity = IdentifyProcess(child);
  EXPECT_TRUE(IsPermittedSender(childIdentity, child));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(IsPermittedSender(childIdentity, child));
  EXPECT_EQ(IdentifyProcess(child).startUs, 0u);
}

// A sender proved once passes on its id and start stamp alone; anything else
// (not yet proved, another id, another start stamp: a process that reused
// the id) does not.
TEST(PeerIdentityTest, ConfirmedSenderNeedsTheSameIdAndStartStamp) {
  PeerIdentity confirmed = IdentifyProcess(getpid());
  confirmed.confirmedVersion = 4242;
  PeerIdentity unconfirmed = IdentifyProcess(getpid());
  PeerIdentity gone{.pid = 0, .startUs = 0, .confirmedVersion = 4242};
  struct Case {
    const PeerIdentity* permitted;
    int32_t pid;
    uint32_t version;
    bool expected;
  } cases[] = {
      {&confirmed, getpid(), 4242, true},     {&confirmed, getpid(), 4243, false},
      {&confirmed, getppid(), 4242, false},   {&confirmed, getpid(), 0, false},
      {&unconfirmed, getpid(), 0, false},     {&unconfirmed, getpid(), 4242, false},
      {&gone, 0, 4242, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsConfirmedSender(*c.permitted, c.pid, c.version), c.expected) << c.pid << " " << c.version;
}

}  // namespace
}  // namespace FrameTransport
