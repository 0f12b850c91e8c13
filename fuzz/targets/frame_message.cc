// The receive-side checks of the frame transport over any 240 bytes a sender
// could leave in the receive buffer: a message that passes them must read
// back a terminated token of at most 63 bytes.
#include <stdlib.h>

#include <cstring>

#ifndef QRB_VENDOR_PREFIX
#define QRB_VENDOR_PREFIX "com.qrbstudio"
#endif
#include "../../native/frame-transport/src/transport_wire.cc"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace FrameTransport;
    alignas(8) uint8_t buffer[kReceiveBufferSize] = {};
    memcpy(buffer, data, size < sizeof buffer ? size : sizeof buffer);
    if (CheckFrameMessage(buffer) != MessageCheck::kValid)
        return 0;
    ReceivedFields fields = ReadReceivedFields(buffer);
    if (fields.token.size() > kMaxTokenBytes || fields.token.find('\0') != std::string::npos)
        abort();
    (void)TokenHash(fields.token);
    return 0;
}
