// The receiving half of mach_msg.
#pragma once
#include <mach/message.h>

#include <cstdint>

namespace qrb::mach {

// Waits on rcv_name until a message arrives or the deadline (monotonic
// milliseconds, -1 for none) passes, and delivers it into msg.
mach_msg_return_t Receive(mach_msg_header_t* msg, mach_msg_option_t option, mach_msg_size_t rcv_size,
                          mach_port_name_t rcv_name, int64_t deadline);

}  // namespace qrb::mach
