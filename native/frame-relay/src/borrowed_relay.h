// The borrowed relay: publishes the host's own surfaces into a provider
// without copying. The host draws into a surface again only after Retire
// answered true for it. Every change goes through the provider's own
// operations and mutex.
#pragma once
#include <IOSurface/IOSurface.h>

#include <cstdint>
#include <memory>

#include "frame_provider/frame_provider_state.h"

namespace FrameRelay {

class BorrowedRelay {
 public:
  BorrowedRelay() : provider_(OstrelFrameProviderState::Make()) {}

  std::shared_ptr<OstrelFrameProviderState> Provider() const { return provider_; }
  // Makes `surface` current with its own size and pixel format.
  void Publish(IOSurfaceRef surface, uint64_t generation, bool topDown);
  // False while the surface is current or read; else its history entries go.
  bool Retire(IOSurfaceRef surface);
  void Dispose() { provider_->Clear(); }

 private:
  const std::shared_ptr<OstrelFrameProviderState> provider_;
};

}  // namespace FrameRelay
