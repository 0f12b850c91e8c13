// The two Mach messages of the frame transport, as they lie in memory: the
// frame message that carries an IOSurface send right and its small header,
// and the return a receiver sends back once it no longer needs the surface.
// Also the limits, time-outs and checks both sides share.
#pragma once
#include <mach/mach.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace FrameTransport {

// "ZTV2" and "ZTV3" read as big-endian numbers, stored as native integers.
inline constexpr mach_msg_id_t kFrameMessageId = 0x5A545632;
inline constexpr mach_msg_id_t kReturnMessageId = 0x5A545633;

inline constexpr mach_msg_size_t kFrameMessageSize = 124;
inline constexpr mach_msg_size_t kReturnMessageSize = 32;
inline constexpr mach_msg_size_t kReceiveBufferSize = 240;
inline constexpr mach_msg_size_t kReturnBufferSize = 96;
inline constexpr mach_msg_size_t kMaxAlignedMessageSize = 188;

inline constexpr size_t kTokenFieldSize = 64;
inline constexpr size_t kMaxTokenBytes = 63;
inline constexpr size_t kMaxServiceNameBytes = 127;
inline constexpr uint32_t kMaxSurfaceDimension = 16384;

// Header bits: remote copy-send, local make-send (publisher) or none.
inline constexpr mach_msg_bits_t kPublisherFrameBits =
    MACH_MSGH_BITS_COMPLEX | MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, MACH_MSG_TYPE_MAKE_SEND);
inline constexpr mach_msg_bits_t kOneShotFrameBits = MACH_MSGH_BITS_COMPLEX | MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
inline constexpr mach_msg_bits_t kReturnBits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
static_assert(kPublisherFrameBits == 0x80001413 && kOneShotFrameBits == 0x80000013 && kReturnBits == 0x13);

// Receive with a time-out and the audit trailer.
inline constexpr mach_msg_option_t kReceiveOptions = MACH_RCV_MSG | MACH_RCV_TIMEOUT |
                                                     MACH_RCV_TRAILER_TYPE(MACH_MSG_TRAILER_FORMAT_0) |
                                                     MACH_RCV_TRAILER_ELEMENTS(MACH_RCV_TRAILER_AUDIT);
static_assert(kReceiveOptions == 0x03000102);

// Time-outs in milliseconds.
inline constexpr mach_msg_timeout_t kReceiveTimeoutMs = 1;
inline constexpr mach_msg_timeout_t kPublisherSendTimeoutMs = 10;
inline constexpr mach_msg_timeout_t kOneShotSendTimeoutMs = 50;

inline constexpr uint32_t kPixelFormatBGRA = 0x42475241;

struct NativeFrameMessage {
  mach_msg_header_t header;
  mach_msg_body_t body;
  mach_msg_port_descriptor_t surface;
  char token[kTokenFieldSize];
  uint64_t sequence;
  uint64_t generation;
  uint32_t topDown;
};
static_assert(offsetof(NativeFrameMessage, surface) == 28 && offsetof(NativeFrameMessage, token) == 40 &&
              offsetof(NativeFrameMessage, sequence) == 104 && offsetof(NativeFrameMessage, generation) == 112 &&
              offsetof(NativeFrameMessage, topDown) == 120);

struct NativeFrameReturn {
  mach_msg_header_t header;
  uint64_t sequence;
};
static_assert(sizeof(NativeFrameReturn) == kReturnMessageSize && offsetof(NativeFrameReturn, sequence) == 24);

// The fields a sender sets; everything else is zero.
struct FrameMessageFields {
  mach_msg_bits_t bits;
  mach_port_t servicePort;
  mach_port_t replyPort;  // MACH_PORT_NULL for a one-shot send
  mach_port_t surfacePort;
  std::string_view token;
  uint64_t sequence;
  uint64_t generation;
  bool topDown;
};
NativeFrameMessage BuildFrameMessage(const FrameMessageFields& fields);

// Sends a return for `sequence` to the reply right (time-out 0), then drops
// the right whatever the outcome.
void SendFrameReturn(mach_port_t replyPort, uint64_t sequence);

// Checks of a received frame message that need nothing but its bytes, in
// the order they are made; the first that fails names the refusal.
enum class MessageCheck {
  kValid,
  kWrongId,
  kWrongSize,
  kNotComplex,
  kDescriptorCount,
  kDescriptorType,
  kTrailerOutside,
  kTrailerType,
  kTrailerSize,
  kTokenUnterminated,
};
MessageCheck CheckFrameMessage(const uint8_t (&buffer)[kReceiveBufferSize]);

// What a received buffer that passed CheckFrameMessage holds.
struct ReceivedFields {
  std::string token;
  uint64_t sequence;
  uint64_t generation;
  bool topDown;
  mach_port_t replyPort;    // the received header's remote port
  mach_port_t surfacePort;  // the descriptor's name
  int32_t senderPid;        // from the audit trailer
  uint32_t senderVersion;   // the sender's start stamp, from the audit trailer
};
ReceivedFields ReadReceivedFields(const uint8_t (&buffer)[kReceiveBufferSize]);

// A surface the transport carries: 'BGRA', 1 to 16384 pixels each way.
bool SurfaceAcceptable(uint32_t pixelFormat, size_t width, size_t height);

bool TokenLengthValid(std::string_view token);

// FNV-1a over the token's bytes, from the transport's own start value.
uint64_t TokenHash(std::string_view token);

// "<vendor>.frames.<pid>.<UUID>" with a fresh upper-case UUID.
std::string MakeServiceName(int32_t pid);

}  // namespace FrameTransport
