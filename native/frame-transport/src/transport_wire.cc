#include "transport_wire.h"

#include <CoreFoundation/CoreFoundation.h>
#include <bsm/libbsm.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace FrameTransport {

NativeFrameMessage BuildFrameMessage(const FrameMessageFields& fields) {
  NativeFrameMessage message;
  std::memset(&message, 0, sizeof message);
  message.header = {.msgh_bits = fields.bits,
                    .msgh_size = kFrameMessageSize,
                    .msgh_remote_port = fields.servicePort,
                    .msgh_local_port = fields.replyPort,
                    .msgh_voucher_port = MACH_PORT_NULL,
                    .msgh_id = kFrameMessageId};
  message.body.msgh_descriptor_count = 1;
  message.surface.name = fields.surfacePort;
  message.surface.disposition = MACH_MSG_TYPE_COPY_SEND;
  message.surface.type = MACH_MSG_PORT_DESCRIPTOR;
  std::memcpy(message.token, fields.token.data(), std::min(fields.token.size(), kMaxTokenBytes));
  message.sequence = fields.sequence;
  message.generation = fields.generation;
  message.topDown = fields.topDown ? 1 : 0;
  return message;
}

void SendFrameReturn(mach_port_t replyPort, uint64_t sequence) {
  if (!MACH_PORT_VALID(replyPort)) return;
  NativeFrameReturn message{.header = {.msgh_bits = kReturnBits,
                                       .msgh_size = kReturnMessageSize,
                                       .msgh_remote_port = replyPort,
                                       .msgh_local_port = MACH_PORT_NULL,
                                       .msgh_voucher_port = MACH_PORT_NULL,
                                       .msgh_id = kReturnMessageId},
                            .sequence = sequence};
  mach_msg(&message.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, kReturnMessageSize, 0, MACH_PORT_NULL, 0,
           MACH_PORT_NULL);
  mach_port_deallocate(mach_task_self(), replyPort);
}

namespace {

const NativeFrameMessage& AsFrameMessage(const uint8_t (&buffer)[kReceiveBufferSize]) {
  return *reinterpret_cast<const NativeFrameMessage*>(buffer);
}

}  // namespace

MessageCheck CheckFrameMessage(const uint8_t (&buffer)[kReceiveBufferSize]) {
  const NativeFrameMessage& m = AsFrameMessage(buffer);
  if (m.header.msgh_id != kFrameMessageId) return MessageCheck::kWrongId;
  if (m.header.msgh_size != kFrameMessageSize) return MessageCheck::kWrongSize;
  if (!(m.header.msgh_bits & MACH_MSGH_BITS_COMPLEX)) return MessageCheck::kNotComplex;
  if (m.body.msgh_descriptor_count != 1) return MessageCheck::kDescriptorCount;
  if (buffer[39] != MACH_MSG_PORT_DESCRIPTOR) return MessageCheck::kDescriptorType;
  const mach_msg_size_t aligned = (m.header.msgh_size + 3) & ~3u;
  if (aligned > kMaxAlignedMessageSize) return MessageCheck::kTrailerOutside;
  mach_msg_audit_trailer_t trailer;
  std::memcpy(&trailer, buffer + aligned, sizeof trailer);
  if (trailer.msgh_trailer_type != MACH_MSG_TRAILER_FORMAT_0) return MessageCheck::kTrailerType;
  if (trailer.msgh_trailer_size < sizeof(mach_msg_audit_trailer_t)) return MessageCheck::kTrailerSize;
  if (!std::memchr(m.token, 0, kTokenFieldSize)) return MessageCheck::kTokenUnterminated;
  return MessageCheck::kValid;
}

ReceivedFields ReadReceivedFields(const uint8_t (&buffer)[kReceiveBufferSize]) {
  const NativeFrameMessage& m = AsFrameMessage(buffer);
  mach_msg_audit_trailer_t trailer;
  std::memcpy(&trailer, buffer + ((m.header.msgh_size + 3) & ~3u), sizeof trailer);
  return ReceivedFields{.token = std::string(m.token, strnlen(m.token, kTokenFieldSize)),
                        .sequence = m.sequence,
                        .generation = m.generation,
                        .topDown = m.topDown != 0,
                        .replyPort = m.header.msgh_remote_port,
                        .surfacePort = m.surface.name,
                        .senderPid = static_cast<int32_t>(audit_token_to_pid(trailer.msgh_audit)),
                        .senderVersion = static_cast<uint32_t>(audit_token_to_pidversion(trailer.msgh_audit))};
}

bool SurfaceAcceptable(uint32_t pixelFormat, size_t width, size_t height) {
  return pixelFormat == kPixelFormatBGRA && width >= 1 && height >= 1 && width <= kMaxSurfaceDimension &&
         height <= kMaxSurfaceDimension;
}

bool TokenLengthValid(std::string_view token) { return !token.empty() && token.size() <= kMaxTokenBytes; }

uint64_t TokenHash(std::string_view token) {
  uint64_t hash = 0x14650FB0739D0383ull;
  for (char c : token) {
    if (c == 0) break;
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

std::string MakeServiceName(int32_t pid) {
  CFUUIDRef uuid = CFUUIDCreate(kCFAllocatorDefault);
  CFStringRef text = CFUUIDCreateString(kCFAllocatorDefault, uuid);
  char buffer[64] = {};
  CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
  CFRelease(text);
  CFRelease(uuid);
  std::string uuidText(buffer);
  std::transform(uuidText.begin(), uuidText.end(), uuidText.begin(), [](unsigned char c) { return std::toupper(c); });
  return std::string(QRB_VENDOR_PREFIX) + ".frames." + std::to_string(pid) + "." + uuidText;
}

}  // namespace FrameTransport
