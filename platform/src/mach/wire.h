// How a message travels on a port's socket: one packet holding a small
// header, a record per port descriptor and the message bytes; the rights go
// along as descriptors (the reply right first, then one per port descriptor).
#pragma once
#include <mach/message.h>
#include <sim/iosurface_descriptor.h>

#include <cstdint>

namespace qrb::mach::wire {

constexpr uint32_t kMagic = 0x514d5347;  // "QMSG"
constexpr uint32_t kHasReply = 1;
constexpr uint32_t kMaxDescriptors = 16;

struct Header {
  uint32_t magic;
  uint32_t flags;
  uint32_t size;               // message bytes that follow the records
  uint32_t descriptor_count;   // records that follow this header
};

struct DescriptorRecord {
  uint32_t kind;  // 0 send right, 1 IOSurface
  uint32_t reserved;
  qrb_iosurface_descriptor surface;
};

constexpr uint32_t kSendRecord = 0;
constexpr uint32_t kSurfaceRecord = 1;

// Where the descriptors of a complex message lie.
constexpr uint32_t kDescriptorsOffset = sizeof(mach_msg_header_t) + sizeof(mach_msg_body_t);
constexpr uint32_t kDescriptorSize = sizeof(mach_msg_port_descriptor_t);

}  // namespace qrb::mach::wire
