#include "host_delivery.h"

namespace FrameTransport {

std::optional<ReceivedFrame> FrameForNotice(NativeNotice& notice) {
  notice.source->ClearNoticePending();
  const auto& provider = notice.source->provider();
  uint64_t generation = 0;
  IOSurfaceRef surface = provider->AcquireSurface(&generation, nullptr, nullptr);
  if (!surface) return std::nullopt;
  return ReceivedFrame{.lease = OstrelTransportReadLease::Make(surface, provider),
                       .token = notice.token,
                       .sequence = 0,
                       .generation = generation,
                       .topDown = provider->TopDown(),
                       .senderPid = notice.senderPid,
                       .nativeNotice = true,
                       .undelivered = {}};
}

}  // namespace FrameTransport
