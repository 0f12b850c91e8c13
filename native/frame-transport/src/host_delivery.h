// What the receive thread hands to the host's thread: frames for the host's
// onFrame, and notices of a native source's newest frame. The sink is the
// one way across (a bounded queue that never blocks the receive thread).
#pragma once
#include <frame_provider/transport_read_lease.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "native_source.h"

namespace FrameTransport {

struct ReceivedFrame {
  std::shared_ptr<OstrelTransportReadLease> lease;
  std::string token;
  uint64_t sequence = 0;
  uint64_t generation = 0;
  bool topDown = false;
  int32_t senderPid = 0;
  bool nativeNotice = false;
  // A flow-controlled frame that is dropped before the host sees it goes
  // back to its sender; delivery forgets this.
  PendingReturn undelivered;
};

struct NativeNotice {
  std::shared_ptr<NativeSource> source;
  std::string token;
  int32_t senderPid = 0;
};

using Delivery = std::variant<ReceivedFrame, NativeNotice>;

class DeliverySink {
 public:
  virtual ~DeliverySink() = default;
  // Queues without blocking; takes `delivery` only when it was queued.
  virtual bool TryQueue(std::unique_ptr<Delivery>& delivery) = 0;
  // The receive thread is done with the sink; later calls do nothing.
  virtual void Release() = 0;
};

// On the host's thread: a reader hold on the newest frame of the notice's
// source, as a frame for the host; none when the provider holds no frame.
std::optional<ReceivedFrame> FrameForNotice(NativeNotice& notice);

}  // namespace FrameTransport
