#include "borrowed_relay.h"

#include "frame_provider/frame_trace.h"

namespace FrameRelay {

namespace {
constexpr uint64_t kTraceBorrowedPublish = 30;
}

void BorrowedRelay::Publish(IOSurfaceRef surface, uint64_t generation, bool topDown) {
  provider_->PublishCompletedWrite(surface, static_cast<uint32_t>(IOSurfaceGetWidth(surface)),
                                   static_cast<uint32_t>(IOSurfaceGetHeight(surface)), IOSurfaceGetPixelFormat(surface),
                                   generation, topDown, kOstrelHistoryDepth);
  QrbTrace(kTraceBorrowedPublish, generation, IOSurfaceGetID(surface), QrbTraceIdentity(provider_.get()), 0, 0);
}

bool BorrowedRelay::Retire(IOSurfaceRef surface) { return provider_->RetireHistoricalSurface(surface); }

}  // namespace FrameRelay
