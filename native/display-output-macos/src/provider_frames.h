// Provider frames handed to the host: a reader hold behind each
// shared-texture frame, and a description of the current frame.
#pragma once
#include <frame_provider/frame_provider_state.h>

#include <memory>
#include <optional>

#include "native_result.h"

namespace OutputView {

// One reader hold on a provider frame; given back by Release (once) or when
// the lease goes. Used on the host's JavaScript thread only.
class SharedTextureReaderLease {
 public:
  SharedTextureReaderLease(std::shared_ptr<OstrelFrameProviderState> provider, IOSurfaceRef surface)
      : provider_(std::move(provider)), surface_(surface) {}
  ~SharedTextureReaderLease() { Release(); }
  SharedTextureReaderLease(const SharedTextureReaderLease&) = delete;
  SharedTextureReaderLease& operator=(const SharedTextureReaderLease&) = delete;

  IOSurfaceRef surface() const { return surface_; }
  void Release();

 private:
  std::shared_ptr<OstrelFrameProviderState> provider_;
  IOSurfaceRef surface_;  // the hold's retain, or null once given back
};

struct SharedTextureHold {
  std::shared_ptr<SharedTextureReaderLease> lease;
  uint64_t generation;
  uint32_t width, height;
  bool topDown;
};

// A hold on the frame after `afterGeneration` when given, else on the latest
// frame through the read budget; none when the provider is not live, holds
// nothing new, refuses, or holds a surface that is not 'BGRA'.
std::optional<SharedTextureHold> AcquireSharedTexture(std::shared_ptr<OstrelFrameProviderState> provider,
                                                      std::optional<uint64_t> afterGeneration);

// The current frame's IOSurface ID, size, generation and pixel format; the
// hold taken to read it is given back before the answer.
NativeResult DescribeIOSurfaceFrame(OstrelFrameProviderState* provider);

// The four characters of a FourCC pixel format.
std::string FourCharCode(uint32_t code);

}  // namespace OutputView
